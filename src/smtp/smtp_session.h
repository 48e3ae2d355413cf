#pragma once

#include "platform/socket.h"
#include "smtp/envelope_watch.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace nettoria {

class Nettoria;
class SmtpRelay;

// One mail program's SMTP session: its connection relayed byte for byte to its own
// connection to the upstream server — the connected dial-up entry's server, or the default
// one. A session it cannot serve gets a 421 reply and is closed. Bytes the client sends before
// the upstream connection is open wait for it; neither side is read faster than the other
// can take. The session ends when either side closes; its relay then deletes it from the
// event loop.
class SmtpSession : public QObject {
public:
    // `place`: the session's place in the relay (1 to its limit).
    SmtpSession(SmtpRelay& relay, Nettoria& hub, int place);
    ~SmtpSession() override;

    // Takes the request from the listener and opens the upstream connection.
    void start(Socket& listener, qintptr requestID);
    // Closes both connections; the relay is told once. Harmless on a session that has ended.
    void end();
    bool ended() const { return m_ended; }
    int place() const { return m_place; }

    const Socket& client() const { return m_srv; }
    const Socket& server() const { return m_cln; }

private:
    void onClientData();
    void onClientClosed();
    void onServerConnected();
    void onServerData();
    void onServerClosed();
    void connectionFailed();
    // Sends `reply`, closes the client's connection and ends the session.
    void refuse(const QByteArray& reply);
    // Moves what has arrived from `from` to `to` while `to` has room for it, each piece
    // passed to the system at once; with `all`, every byte.
    void forward(Socket& from, Socket& to, bool all = false);
    // The end as the client's close brings it: logged, the panel let go, the status cleared.
    void finish();

    SmtpRelay& m_relay;
    Nettoria& m_hub;
    const int m_place;
    Socket m_srv; // the mail program
    Socket m_cln; // the upstream server
    bool m_connecting = false;
    bool m_forwarding = false;
    bool m_holdsPanel = false;
    bool m_ended = false;
    QString m_server;
    QTimer m_connectTimeout;
    EnvelopeWatch m_watch;
    bool m_watching = false; // the option was on when the session began
};

} // namespace nettoria

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace nettoria {

class Nettoria;
class Socket;

// The SMTP relay: the mail program's session on srvSmtp relayed byte for byte to the
// upstream server on clnSmtp — the connected dial-up entry's server, or the default one.
// A session it cannot serve gets a 421 reply and is closed. Bytes the client sends before
// the upstream connection is open wait for it; neither side is read faster than the other
// can take.
class SmtpRelay : public QObject {
    Q_OBJECT
public:
    // What each direction may queue on its outgoing socket before reading pauses.
    static constexpr qint64 kMaxQueued = 256 * 1024;

    explicit SmtpRelay(Nettoria& hub);
    ~SmtpRelay() override;

    // Called by Resetta.
    void onReset();

private:
    Socket& srv();
    Socket& cln();

    void onConnectionRequest(qintptr requestID);
    void onClientData();
    void onClientClosed();
    void onServerConnected();
    void onServerData();
    void onServerClosed();
    void onServerError();
    void connectionFailed();
    // Sends `reply`, closes the client's connection and ends the session as its close does.
    void refuse(const QByteArray& reply);
    // Moves bytes from `from` to `to` while `to` has room for them; with `all`, every byte.
    void forward(Socket& from, Socket& to, bool all = false);

    Nettoria& m_hub;
    bool m_session = false;
    bool m_connecting = false;
    QString m_server;
    QTimer m_connectTimeout;
};

} // namespace nettoria

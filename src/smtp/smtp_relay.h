#pragma once

#include "smtp/envelope_watch.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace nettoria {

class Nettoria;
class Socket;

// The SMTP relay: the mail program's session on srvSmtp relayed byte for byte to the
// upstream server on clnSmtp — the connected dial-up entry's server, or the default one.
// A session it cannot serve gets a 421 reply and is closed. Bytes the client sends before
// the upstream connection is open wait for it; neither side is read faster than the other
// can take. With the option chkSentFriends, the recipients of each message the server
// accepts become friends at once; the user file gets them in batches (saveFriends).
class SmtpRelay : public QObject {
    Q_OBJECT
public:
    // What each direction may queue on its outgoing socket before reading pauses.
    static constexpr qint64 kMaxQueued = 256 * 1024;
    // A message to more recipients than this is a circular, not a letter to friends: none of
    // its recipients is added.
    static constexpr int kMaxSentFriends = 10;
    // How long new friends wait to be written: those of every session in that time go in
    // one rewrite of the user file. (A rewrite at each session's end would make many short
    // sessions slower as the list grows.)
    static constexpr int kSaveFriendsMs = 2000;

    explicit SmtpRelay(Nettoria& hub);
    ~SmtpRelay() override;

    // Called by Resetta.
    void onReset();
    // Writes the friends added since the last write, with one rewrite of the user file. Runs
    // kSaveFriendsMs after an addition, and at the program's close.
    void saveFriends();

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
    // A message the server accepted: its new recipients join the friends list.
    void onEnvelope(const EnvelopeWatch::Envelope& envelope);

    Nettoria& m_hub;
    bool m_session = false;
    bool m_connecting = false;
    QString m_server;
    QTimer m_connectTimeout;
    EnvelopeWatch m_watch;
    bool m_watching = false; // the option was on when the session began
    // The user's own addresses: every envelope sender seen since start-up, in lower case.
    QSet<QString> m_ownAddresses;
    QStringList m_unsavedFriends; // in the friends list, not yet in the user file
    QTimer m_saveFriendsTimer;
};

} // namespace nettoria

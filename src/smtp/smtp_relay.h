#pragma once

#include "platform/session_listener.h"
#include "smtp/envelope_watch.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace nettoria {

class Nettoria;
class SmtpSession;

// The SMTP relay: the listener of the mail programs and their sessions, up to kMaxSessions at
// once, each relayed to the upstream server on a connection of its own (SmtpSession). A
// further connection waits in the listener's queue and is heard once a place frees. With the
// option chkSentFriends, the recipients of each message the server accepts become friends at
// once; the user file gets them in batches (saveFriends).
class SmtpRelay : public QObject {
public:
    static constexpr int kMaxSessions = 4;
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

    // Listens on `port`; a listener already listening there stays as it is. False with the
    // system's reason in `error`.
    bool Listen(quint16 port, QString* error);
    void CloseListener();
    const Socket& listener() const { return m_listener.socket(); }

    // Ends every session.
    void endAll();
    QList<const SmtpSession*> sessions() const;
    // Writes the friends added since the last write, with one rewrite of the user file. Runs
    // kSaveFriendsMs after an addition, and at the program's close.
    void saveFriends();

private:
    friend class SmtpSession;
    void onConnectionRequest(qintptr requestID);
    void sessionEnded(SmtpSession& session);
    // A message the server accepted: its new recipients join the friends list.
    void onEnvelope(const EnvelopeWatch::Envelope& envelope);

    Nettoria& m_hub;
    SessionListener m_listener{kMaxSessions};
    QList<SmtpSession*> m_sessions;
    // The user's own addresses: every envelope sender seen since start-up, in lower case.
    QSet<QString> m_ownAddresses;
    QStringList m_unsavedFriends; // in the friends list, not yet in the user file
    QTimer m_saveFriendsTimer;
};

} // namespace nettoria

#pragma once

#include "platform/session_listener.h"
#include "pop3/uidl_memory.h"

#include <QList>
#include <QObject>
#include <QString>

namespace nettoria {

class Nettoria;
class Pop3Session;

// The POP3 filtering proxy: the listener of the mail programs and their sessions, up to
// kMaxSessions at once, each with its own server connection, scan and relay (Pop3Session).
// A further connection waits in the listener's queue and is greeted once a place frees.
class Pop3Proxy : public QObject {
public:
    static constexpr int kMaxSessions = 8;
    // How long a scan may take from the client's password to its answer, and how long a
    // client may send nothing; tests shorten them.
    struct Limits {
        int scanBudgetSeconds = 45;
        int inactivityMs = 10 * 60 * 1000; // the POP3 standard's autologout
    };
    static Limits& limits();

    explicit Pop3Proxy(Nettoria& hub);
    ~Pop3Proxy() override;

    // Listens on `port`; a listener already listening there stays as it is, with the
    // connections waiting in its queue. False with the system's reason in `error`.
    bool Listen(quint16 port, QString* error);
    void CloseListener();
    const Socket& listener() const { return m_listener.socket(); }

    // Ends every session.
    void endAll();
    // The sessions running now, in the order they began.
    QList<const Pop3Session*> sessions() const;

private:
    friend class Pop3Session;
    UidlMemory& memory() { return m_memory; }
    void onConnectionRequest(qintptr requestID);
    // Called once by a session that has ended: its place frees and it is deleted from the
    // event loop.
    void sessionEnded(Pop3Session& session);

    Nettoria& m_hub;
    SessionListener m_listener{kMaxSessions};
    QList<Pop3Session*> m_sessions;
    UidlMemory m_memory;
};

} // namespace nettoria

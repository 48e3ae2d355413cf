#pragma once

#include "platform/socket.h"

#include <QList>
#include <QString>

namespace nettoria {

// A listener for a bounded number of sessions at once, each in a numbered place. Once every
// place is taken it stops accepting: the connections that come meanwhile wait in order, and
// are heard as soon as a place frees.
class SessionListener {
public:
    explicit SessionListener(int maxSessions) : m_maxSessions(maxSessions) {}

    // Listens on `port`; a listener already listening there stays as it is, with the
    // connections waiting in its queue. False with the system's reason in `error`.
    bool Listen(quint16 port, QString* error);
    void Close() { m_socket.Close(); }
    Socket& socket() { return m_socket; }
    const Socket& socket() const { return m_socket; }

    // The place (1 to the maximum, the lowest free) taken for the session a request starts.
    // 0 for a request from another machine when only this one is served, which is refused
    // while the listener goes on serving this machine, or when every place is taken.
    int admit(qintptr requestID, bool localOnly);
    // The place of a session that has ended is free again.
    void freePlace(int place);

private:
    const int m_maxSessions;
    Socket m_socket;
    QList<int> m_taken;
};

} // namespace nettoria

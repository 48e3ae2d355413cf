/*
 * Admits sessions into numbered places, at most m_maxSessions at once, and pauses the socket's
 * accepting whenever every place is taken. Listen, admit and freePlace share the list of taken
 * places, which only admit fills and freePlace empties.
 */
#include "platform/session_listener.h"

namespace nettoria {

bool SessionListener::Listen(quint16 port, QString* error) {
    if (m_socket.State() == Socket::sckListening && m_socket.LocalPort() == port)
        return true;
    m_socket.Close();
    m_socket.setLocalPort(port);
    if (!m_socket.Listen(error))
        return false;
    // Socket::Close clears the pause, so a listener opened again while every place is still taken
    // must pause again here.
    if (m_taken.size() >= m_maxSessions)
        m_socket.PauseAccepting();
    return true;
}

int SessionListener::admit(qintptr requestID, bool localOnly) {
    if (localOnly && !Socket::IsLoopback(m_socket.RemoteHostIP(requestID))) {
        m_socket.Reject(requestID);
        return 0;
    }
    // The listener pauses once every place is taken, so one is normally free.
    int place = 1;
    // The lowest free place is chosen: with places 1 and 3 taken, the next session gets 2.
    while (m_taken.contains(place))
        ++place;
    // A request turned down here is neither accepted nor rejected, so the socket closes it once
    // its handler returns.
    if (place > m_maxSessions)
        return 0;
    m_taken.append(place);
    if (m_taken.size() >= m_maxSessions)
        m_socket.PauseAccepting();
    return place;
}

void SessionListener::freePlace(int place) {
    m_taken.removeOne(place);
    m_socket.ResumeAccepting();
}

} // namespace nettoria

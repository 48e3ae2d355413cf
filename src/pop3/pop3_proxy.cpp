#include "pop3/pop3_proxy.h"

#include "dialup/dialup.h"
#include "hub/nettoria.h"
#include "pop3/pop3_session.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nettoria {

Pop3Proxy::Limits& Pop3Proxy::limits() {
    static Limits limits;
    return limits;
}

Pop3Proxy::Pop3Proxy(Nettoria& hub)
    : QObject(&hub), m_hub(hub), m_memory(hub.folder() + u"/uidl.txt"_s) {
    connect(&m_listener, &Socket::ConnectionRequest, this, &Pop3Proxy::onConnectionRequest);
}

Pop3Proxy::~Pop3Proxy() {
    // The sessions go while the proxy they report to is whole.
    qDeleteAll(findChildren<Pop3Session*>(Qt::FindDirectChildrenOnly));
}

bool Pop3Proxy::Listen(quint16 port, QString* error) {
    if (m_listener.State() == Socket::sckListening && m_listener.LocalPort() == port)
        return true;
    m_listener.Close();
    m_listener.setLocalPort(port);
    if (!m_listener.Listen(error))
        return false;
    if (m_sessions.size() >= kMaxSessions)
        m_listener.PauseAccepting();
    return true;
}

void Pop3Proxy::CloseListener() {
    m_listener.Close();
}

void Pop3Proxy::endAll() {
    for (Pop3Session* session : QList(m_sessions))
        session->end();
}

QList<const Pop3Session*> Pop3Proxy::sessions() const {
    return {m_sessions.begin(), m_sessions.end()};
}

void Pop3Proxy::onConnectionRequest(qintptr requestID) {
    // A stranger is turned away alone; the listener keeps serving this machine.
    if (m_hub.options().chkLocalIP() && !Socket::IsLoopback(m_listener.RemoteHostIP(requestID))) {
        m_listener.Reject(requestID);
        return;
    }
    m_hub.dialup().refreshActiveEntry();
    // The lowest free place; there is one, as the listener pauses once all are taken.
    int place = 1;
    while (std::any_of(m_sessions.begin(), m_sessions.end(),
                       [place](const Pop3Session* s) { return s->place() == place; }))
        ++place;
    if (place > kMaxSessions)
        return;
    auto* session = new Pop3Session(*this, m_hub, place);
    m_sessions.append(session);
    if (m_sessions.size() >= kMaxSessions)
        m_listener.PauseAccepting();
    session->start(m_listener, requestID);
}

void Pop3Proxy::sessionEnded(Pop3Session& session) {
    m_sessions.removeOne(&session);
    m_listener.ResumeAccepting();
    session.deleteLater();
    m_hub.sessionEnded(Nettoria::SessionKind::Pop3);
}

} // namespace nettoria

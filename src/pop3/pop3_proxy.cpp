/*
 * Accepts mail-program connections into a fixed number of places and keeps one Pop3Session for
 * each accepted connection. A connection request asks the listener for a place. A session is then
 * created with it, listed and started. When the session ends it calls sessionEnded, which frees
 * the place and schedules the deletion. All sessions share one UIDL memory kept in the hub's
 * folder.
 */
#include "pop3/pop3_proxy.h"

#include "dialup/dialup.h"
#include "hub/nettoria.h"
#include "pop3/pop3_session.h"

using namespace Qt::StringLiterals;

namespace nettoria {

// This is a function-local static, so every proxy and every test shares one set, which a test can
// change before sessions read it.
Pop3Proxy::Limits& Pop3Proxy::limits() {
    static Limits limits;
    return limits;
}

Pop3Proxy::Pop3Proxy(Nettoria& hub)
    : QObject(&hub), m_hub(hub), m_memory(hub.folder() + u"/uidl.txt"_s) {
    connect(&m_listener.socket(), &Socket::ConnectionRequest, this,
            &Pop3Proxy::onConnectionRequest);
}

Pop3Proxy::~Pop3Proxy() {
    // The sessions go while the proxy they report to is whole.
    qDeleteAll(findChildren<Pop3Session*>(Qt::FindDirectChildrenOnly));
}

bool Pop3Proxy::Listen(quint16 port, QString* error) {
    return m_listener.Listen(port, error);
}

void Pop3Proxy::CloseListener() {
    m_listener.Close();
}

// The loop runs over a copy because each end() reaches sessionEnded, which removes that session
// from m_sessions.
void Pop3Proxy::endAll() {
    for (Pop3Session* session : QList(m_sessions))
        session->end();
}

QList<const Pop3Session*> Pop3Proxy::sessions() const {
    return {m_sessions.begin(), m_sessions.end()};
}

void Pop3Proxy::onConnectionRequest(qintptr requestID) {
    const int place = m_listener.admit(requestID, m_hub.options().chkLocalIP());
    // A place of 0 means the listener gave none, so no session is made.
    if (place == 0)
        return;
    m_hub.dialup().refreshActiveEntry();
    auto* session = new Pop3Session(*this, m_hub, place);
    m_sessions.append(session);
    session->start(m_listener.socket(), requestID);
}

void Pop3Proxy::sessionEnded(Pop3Session& session) {
    m_sessions.removeOne(&session);
    m_listener.freePlace(session.place());
    // deleteLater is used rather than delete because this runs inside the session's own end(),
    // which is still on the stack.
    session.deleteLater();
    m_hub.sessionEnded(Nettoria::SessionKind::Pop3);
}

} // namespace nettoria

/*
 * Accepts mail-program connections through a SessionListener, makes one SmtpSession per admitted
 * request and keeps it in m_sessions until the session reports its end. Envelopes the server
 * accepted arrive in onEnvelope, which records each sender as one of the user's own addresses and
 * adds the other recipients to the friends list. New names gather in m_unsavedFriends until the
 * single-shot timer runs saveFriends, which writes them in one batch.
 */
#include "smtp/smtp_relay.h"

#include "core/activity_log.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "smtp/smtp_session.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace nettoria {

SmtpRelay::SmtpRelay(Nettoria& hub) : QObject(&hub), m_hub(hub) {
    m_saveFriendsTimer.setSingleShot(true);
    m_saveFriendsTimer.setInterval(kSaveFriendsMs);
    connect(&m_saveFriendsTimer, &QTimer::timeout, this, &SmtpRelay::saveFriends);
    connect(&m_listener.socket(), &Socket::ConnectionRequest, this,
            &SmtpRelay::onConnectionRequest);
}

SmtpRelay::~SmtpRelay() {
    // The sessions go while the relay they report to is whole.
    qDeleteAll(findChildren<SmtpSession*>(Qt::FindDirectChildrenOnly));
}

bool SmtpRelay::Listen(quint16 port, QString* error) {
    return m_listener.Listen(port, error);
}

void SmtpRelay::CloseListener() {
    m_listener.Close();
}

void SmtpRelay::endAll() {
    // Iterates over a copy, because each end() reaches sessionEnded, which removes the session
    // from m_sessions.
    for (SmtpSession* session : QList(m_sessions))
        session->end();
}

QList<const SmtpSession*> SmtpRelay::sessions() const {
    return {m_sessions.begin(), m_sessions.end()};
}

void SmtpRelay::onConnectionRequest(qintptr requestID) {
    const int place = m_listener.admit(requestID, m_hub.options().chkLocalIP());
    // A place of 0 makes no session.
    if (place == 0)
        return;
    auto* session = new SmtpSession(*this, m_hub, place);
    m_sessions.append(session);
    session->start(m_listener.socket(), requestID);
}

void SmtpRelay::sessionEnded(SmtpSession& session) {
    m_sessions.removeOne(&session);
    m_listener.freePlace(session.place());
    // Deleted later, because this runs from within the session's own end().
    session.deleteLater();
    m_hub.sessionEnded(Nettoria::SessionKind::Smtp);
}

void SmtpRelay::onEnvelope(const EnvelopeWatch::Envelope& envelope) {
    if (!envelope.from.isEmpty())
        m_ownAddresses.insert(envelope.from.toLower());
    // A bounce, a read receipt or an automatic reply goes to whoever wrote to the user, a
    // spammer as likely as a friend.
    if (envelope.nullSender || !m_hub.options().chkSentFriends() ||
        envelope.accepted > kMaxSentFriends)
        return;
    for (const QString& address : envelope.rcpt) {
        // A recipient seen earlier as a sender is the user's own address, not a friend.
        if (m_ownAddresses.contains(address.toLower()))
            continue;
        // Only names that AddFriend reports as added are queued for the file.
        if (AddFriend(address, m_hub.rules().lstFriends)) {
            m_unsavedFriends.append(address);
            ScriviLog(2, u"Aggiunto agli amici: "_s + address +
                             u" (destinatario di un messaggio inviato)"_s);
        }
    }
    // A running timer is not restarted, so a batch is written at most kSaveFriendsMs after its
    // first addition.
    if (!m_unsavedFriends.isEmpty() && !m_saveFriendsTimer.isActive())
        m_saveFriendsTimer.start();
}

void SmtpRelay::saveFriends() {
    // Stopped so that a direct call, such as the one at close, does not leave a pending run
    // behind.
    m_saveFriendsTimer.stop();
    if (m_unsavedFriends.isEmpty())
        return;
    StoreFriends(std::exchange(m_unsavedFriends, {}), m_hub.rules().lstFriends, m_hub.ruleFiles());
}

} // namespace nettoria

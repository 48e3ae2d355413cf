/*
 * Keeps a count of deletions the person has not yet seen and turns it into the tray tip. The hub's
 * signals bring each new tip and each deletion; a deletion adds to the count and stamps the time,
 * and seen() clears the count. Every change emits the tip again. When a notifications object is
 * given, each deletion also raises a desktop notification, and clicking it asks for the
 * deleted-mail window.
 */
#include "hub/deleted_mail_notice.h"

#include "hub/nettoria.h"
#include "platform/desktop_notifications.h"

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Exactly one takes the singular; any other n, zero included, takes the plural.
QString count(int n) {
    return n == 1 ? u"1 messaggio eliminato"_s : QString::number(n) + u" messaggi eliminati"_s;
}

} // namespace

DeletedMailNotice::DeletedMailNotice(Nettoria& hub, DesktopNotifications* notifications,
                                     QObject* parent)
    : QObject(parent), m_hubTip(u"Nettoria"_s), m_notifications(notifications) {
    connect(&hub, &Nettoria::trayTipChanged, this, [this](const QString& tip) {
        m_hubTip = tip;
        emit tipChanged(this->tip());
    });
    connect(&hub, &Nettoria::mailDeleted, this, &DeletedMailNotice::deleted);
    if (m_notifications)
        connect(m_notifications, &DesktopNotifications::clicked, this,
                &DeletedMailNotice::windowRequested);
}

QString DeletedMailNotice::tip() const {
    // While a session runs, its own activity is the tip.
    if (m_unseen == 0 || m_hubTip != u"Nettoria")
        return m_hubTip;
    // For example, 3 unseen with the last at 14:05 gives "Nettoria: 3 messaggi eliminati alle
    // 14:05 (Posta eliminata)".
    return m_hubTip + u": "_s + count(m_unseen) + u" alle " + m_last.toString(u"HH:mm"_s) +
           u" (Posta eliminata)";
}

void DeletedMailNotice::seen() {
    // With nothing unseen, no tip is emitted, so reopening the window sends no repeat.
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    emit tipChanged(tip());
}

void DeletedMailNotice::deleted(int n) {
    m_unseen += n;
    m_last = QTime::currentTime();
    emit tipChanged(tip());
    // The notification names only this batch's n, while the tip carries the total.
    if (m_notifications)
        m_notifications->notify(u"Nettoria: "_s + count(n),
                                u"Una copia di ciascuno è in \"Posta eliminata\": da lì puoi "
                                u"ripristinare nella posta in arrivo un messaggio eliminato "
                                u"per errore."_s,
                                u"Apri Posta eliminata"_s);
}

} // namespace nettoria

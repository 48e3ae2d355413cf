/*
 * Shows desktop notifications over D-Bus and reports clicks on them. notify() calls Notify without
 * waiting, passing the last notification's id as the one to replace, and stores the id that the
 * reply returns. ActionInvoked is passed on as clicked only for that id and the "default" action.
 */
#include "platform/desktop_notifications.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;

} // namespace

NotificationsInterface::NotificationsInterface(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(kService, kPath, "org.freedesktop.Notifications", bus, parent) {}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_service(bus) {
    connect(&m_service, &NotificationsInterface::ActionInvoked, this,
            [this](uint id, const QString& action) {
                // An m_id of 0 means no reply has arrived yet, so no click is matched. Other
                // notifications' ids are ignored.
                if (m_id != 0 && id == m_id && action == u"default")
                    emit clicked();
            });
}

void DesktopNotifications::notify(const QString& summary, const QString& body,
                                  const QString& action) {
    // Arguments follow Notify's order: program name, id to replace, icon, summary, body, actions
    // as key/label pairs, hints, and -1 for the server's default timeout.
    if (!m_service.connection().isConnected())
        return;
    // The program's icon by its theme name; the desktop entry lets the desktop group and
    // name the notification. Asked without waiting: a slow or missing service never holds
    // the program up.
    const QDBusPendingCall pending = m_service.asyncCall(
        u"Notify"_s, u"Nettoria"_s, m_id, u"nettoria"_s, summary, body,
        QStringList{u"default"_s, action}, QVariantMap{{u"desktop-entry"_s, u"nettoria"_s}}, -1);
    // The watcher is owned by this object and deleted after the reply is handled. An error reply
    // leaves the previous id in place.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid())
                    m_id = reply.value();
                finished->deleteLater();
            });
}

} // namespace nettoria

#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace nettoria {

// org.freedesktop.Notifications as Qt sees it: its signal of a clicked notification.
class NotificationsInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    explicit NotificationsInterface(const QDBusConnection& bus, QObject* parent = nullptr);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
};

// The desktop's notifications (org.freedesktop.Notifications on the session bus): one
// notification at a time, each replacing the one before, clickable.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    // Shows `summary` and `body`; a click on it (its default action, named `action`) emits
    // `clicked`. Without a notification service nothing is shown and nothing is said.
    void notify(const QString& summary, const QString& body, const QString& action);

signals:
    // The person clicked the notification shown last.
    void clicked();

private:
    NotificationsInterface m_service;
    uint m_id = 0; // the notification shown last; 0 before the service has answered
};

} // namespace nettoria

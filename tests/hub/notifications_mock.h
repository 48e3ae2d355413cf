#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QVariantList>

namespace nettoria::test {

// A desktop's notification service on a private bus: a dbus-daemon of our own and
// python3-dbusmock's notification_daemon template on it.
class NotificationsMock {
public:
    NotificationsMock();
    ~NotificationsMock();

    // Both processes run and the service is on the bus.
    bool ok() const { return m_ok; }
    QDBusConnection bus() const;

    // The arguments of every Notify call so far, oldest first.
    QList<QVariantList> notifications() const;
    // The person clicks notification `id` (its default action).
    void click(uint id);

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_connectionName;
    bool m_ok = false;
};

} // namespace nettoria::test

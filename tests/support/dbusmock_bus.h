#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QVariantList>

namespace nettoria::test {

// A python3-dbusmock template on a private bus of its own: a dbus-daemon started here, which
// the template takes for its session or its system bus, whichever it serves.
class DbusmockBus {
public:
    // Starts both and waits until `service` is on the bus.
    DbusmockBus(const QString& templateName, const QString& service);
    ~DbusmockBus();

    bool ok() const { return m_ok; }
    // The bus address, for the bus variable of a program under test.
    QString address() const { return m_address; }
    // This test's connection to the bus.
    QDBusConnection bus() const;
    // A method of the mock's own interface (org.freedesktop.DBus.Mock) on `path`.
    QDBusMessage callMock(const QString& path, const QString& method,
                          const QVariantList& arguments) const;

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_service;
    QString m_address;
    QString m_connectionName;
    bool m_ok = false;
};

} // namespace nettoria::test

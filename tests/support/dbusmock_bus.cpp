/*
 * Starts a private dbus-daemon, takes its address from the first line the daemon prints, then runs
 * python3 dbusmock with the given template, with both bus variables pointing at that address. The
 * constructor then opens a named Qt connection to the bus and polls until `service` is registered.
 * m_ok becomes true only after every step succeeds, so any early return leaves it false. The
 * destructor drops the connection first, then stops the mock and then the daemon.
 */
#include "support/dbusmock_bus.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

using namespace Qt::StringLiterals;

namespace nettoria::test {

namespace {

// Qt keeps named connections for the whole process, so each instance takes a new number, giving
// "dbusmock-1", "dbusmock-2" and so on.
int g_busCount = 0;

// Asks the process to end and waits up to 5 s; if it is still running, kills it and waits up to 5
// s more.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

DbusmockBus::DbusmockBus(const QString& templateName, const QString& service)
    : m_service(service), m_connectionName(u"dbusmock-"_s + QString::number(++g_busCount)) {
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
        return;
    // --print-address=1 makes the daemon write its address to standard output, so the first line
    // read is the address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables get the same address, so a template for either bus connects to this daemon.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_address);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.start(u"/usr/bin/python3"_s, {u"-m"_s, u"dbusmock"_s, u"--template"_s, templateName});
    if (!m_mock.waitForStarted(5000))
        return;

    const QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!connection.isConnected())
        return;
    const QDeadlineTimer deadline(20000);
    // Polls every 50 ms for up to 20 s, and gives up early if the mock process has exited.
    while (!connection.interface()->isServiceRegistered(service).value()) {
        if (deadline.hasExpired() || m_mock.state() != QProcess::Running)
            return;
        QThread::msleep(50);
    }
    m_ok = true;
}

DbusmockBus::~DbusmockBus() {
    QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_mock);
    stop(m_daemon);
}

QDBusConnection DbusmockBus::bus() const {
    return QDBusConnection(m_connectionName);
}

QDBusMessage DbusmockBus::callMock(const QString& path, const QString& method,
                                   const QVariantList& arguments) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service, path, u"org.freedesktop.DBus.Mock"_s, method);
    message.setArguments(arguments);
    return bus().call(message);
}

} // namespace nettoria::test

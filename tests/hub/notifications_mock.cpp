#include "hub/notifications_mock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

using namespace Qt::StringLiterals;

namespace nettoria::test {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
int g_busCount = 0;

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QDBusMessage callMock(const QDBusConnection& bus, const QString& method,
                      const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, u"org.freedesktop.DBus.Mock"_s, method);
    message.setArguments(arguments);
    return bus.call(message);
}

} // namespace

NotificationsMock::NotificationsMock()
    : m_connectionName(u"notifications-mock-"_s + QString::number(++g_busCount)) {
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
        return;
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (address.isEmpty())
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.start(u"/usr/bin/python3"_s,
                 {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"notification_daemon"_s});
    if (!m_mock.waitForStarted(5000))
        return;
    const QDBusConnection connection = QDBusConnection::connectToBus(address, m_connectionName);
    if (!connection.isConnected())
        return;
    const QDeadlineTimer deadline(20000);
    while (!connection.interface()->isServiceRegistered(kService).value()) {
        if (deadline.hasExpired() || m_mock.state() != QProcess::Running)
            return;
        QThread::msleep(50);
    }
    m_ok = true;
}

NotificationsMock::~NotificationsMock() {
    QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_mock);
    stop(m_daemon);
}

QDBusConnection NotificationsMock::bus() const {
    return QDBusConnection(m_connectionName);
}

QList<QVariantList> NotificationsMock::notifications() const {
    QList<QVariantList> calls;
    const QDBusMessage reply = callMock(bus(), u"GetMethodCalls"_s, {u"Notify"_s});
    // a(tav): the time and the arguments of each call.
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        list.beginStructure();
        list >> time;
        list.beginArray();
        while (!list.atEnd()) {
            QDBusVariant argument;
            list >> argument;
            arguments << argument.variant();
        }
        list.endArray();
        list.endStructure();
        calls << arguments;
    }
    list.endArray();
    return calls;
}

void NotificationsMock::click(uint id) {
    callMock(bus(), u"EmitSignal"_s,
             {u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s, u"us"_s,
              QVariantList{id, u"default"_s}});
}

} // namespace nettoria::test

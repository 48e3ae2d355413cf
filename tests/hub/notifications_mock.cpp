/*
 * Wraps a notification daemon that python3-dbusmock serves on a private bus, reached through
 * DbusmockBus. notifications() asks the mock for the Notify calls it recorded, and click() makes
 * it emit ActionInvoked as if the notification's default action were chosen. The test can then
 * check what the hub showed and drive its reaction to a click.
 */
#include "hub/notifications_mock.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace nettoria::test {

namespace {

const QString kPath = u"/org/freedesktop/Notifications"_s;

} // namespace

NotificationsMock::NotificationsMock()
    : m_bus(u"notification_daemon"_s, u"org.freedesktop.Notifications"_s) {}

QList<QVariantList> NotificationsMock::notifications() const {
    QList<QVariantList> calls;
    const QDBusMessage reply = m_bus.callMock(kPath, u"GetMethodCalls"_s, {u"Notify"_s});
    // a(tav): the time and the arguments of each call.
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    // Each recorded call is a structure of a timestamp and an array of variants. The timestamp is
    // read only to move past it, and each argument is unwrapped from its QDBusVariant so callers
    // get plain values.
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
    // The mock's EmitSignal takes the interface, the signal name, its signature ("us": the uint id
    // and the string action key) and the arguments.
    m_bus.callMock(kPath, u"EmitSignal"_s,
                   {u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s, u"us"_s,
                    QVariantList{id, u"default"_s}});
}

} // namespace nettoria::test

/*
 * Drives python3-dbusmock's NetworkManager template over the test's private bus. The constructor
 * registers the settings-map D-Bus type and adds one mock Ethernet device, and sets ok only when
 * the bus started and that call was answered. Profiles are created and deleted through
 * NetworkManager's own Settings interface. Active connections are added and removed through the
 * mock's control methods on the manager object, and removal needs the stored device path. clear
 * deactivates every active connection first, then deletes every listed profile.
 */
#include "nm_mock.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace nettoria::test {

namespace {

using namespace Qt::StringLiterals;
using SettingsMap = QMap<QString, QVariantMap>;

const QString kService = u"org.freedesktop.NetworkManager"_s;
const QString kManager = u"/org/freedesktop/NetworkManager"_s;
const QString kSettings = u"/org/freedesktop/NetworkManager/Settings"_s;

// A path list read back over D-Bus may arrive already converted or still as a QDBusArgument; both
// shapes are turned into the same list.
QList<QDBusObjectPath> paths(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>())
        return value.value<QList<QDBusObjectPath>>();
    QList<QDBusObjectPath> result;
    value.value<QDBusArgument>() >> result;
    return result;
}

} // namespace

NmMock::NmMock() : m_bus(u"networkmanager"_s, kService) {
    // Registering the map type lets the nested settings map be marshalled as AddConnection's
    // argument.
    qDBusRegisterMetaType<SettingsMap>();
    if (!m_bus.ok())
        return;
    // The device's object path is kept because RemoveActiveConnection takes it. If there is no
    // reply, m_ok stays false and tests assert on that.
    const QDBusMessage device =
        callMock(u"AddEthernetDevice"_s, {u"mock_Ethernet1"_s, u"eth0"_s, 0});
    if (device.type() != QDBusMessage::ReplyMessage)
        return;
    m_device = device.arguments().value(0).toString();
    m_ok = true;
}

NmMock::~NmMock() = default;

QDBusMessage NmMock::callMock(const QString& method, const QVariantList& arguments) const {
    return m_bus.callMock(kManager, method, arguments);
}

QString NmMock::addProfile(const QString& id, const QString& type) {
    SettingsMap settings;
    // Each profile gets a fresh UUID, so two profiles with the same id are still distinct objects.
    settings[u"connection"_s] =
        QVariantMap{{u"id"_s, id},
                    {u"type"_s, type},
                    {u"uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kSettings, u"org.freedesktop.NetworkManager.Settings"_s, u"AddConnection"_s);
    message.setArguments({QVariant::fromValue(settings)});
    const QDBusMessage reply = bus().call(message);
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

QString NmMock::activate(const QString& profilePath) {
    // The counter gives each activation a distinct name, mock1, mock2 and so on, for the life of
    // this NmMock.
    const QDBusMessage reply =
        callMock(u"AddActiveConnection"_s,
                 {QStringList(), profilePath, u"/"_s,
                  QVariant(u"mock"_s + QString::number(++m_activeCount)), QVariant(2u)});
    // An error reply has no string argument, so the path comes back empty.
    return reply.arguments().value(0).toString();
}

void NmMock::deactivate(const QString& activePath) {
    callMock(u"RemoveActiveConnection"_s, {m_device, activePath});
}

QStringList NmMock::activeConnections() const {
    // ActiveConnections is read as a property; the reply wraps the path list in a variant that
    // paths unpacks.
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kManager, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    message.setArguments({kService, u"ActiveConnections"_s});
    const QDBusMessage reply = bus().call(message);
    QStringList result;
    for (const QDBusObjectPath& path :
         paths(reply.arguments().value(0).value<QDBusVariant>().variant()))
        result << path.path();
    return result;
}

void NmMock::clear() {
    for (const QString& active : activeConnections())
        deactivate(active);
    QDBusMessage list = QDBusMessage::createMethodCall(
        kService, kSettings, u"org.freedesktop.NetworkManager.Settings"_s, u"ListConnections"_s);
    const QDBusMessage reply = bus().call(list);
    for (const QDBusObjectPath& path : paths(reply.arguments().value(0))) {
        bus().call(QDBusMessage::createMethodCall(
            kService, path.path(), u"org.freedesktop.NetworkManager.Settings.Connection"_s,
            u"Delete"_s));
    }
}

} // namespace nettoria::test

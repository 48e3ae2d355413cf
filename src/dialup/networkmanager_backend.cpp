/*
 * Implements the dial-up backend over NetworkManager's D-Bus API on the system bus. Every request
 * goes through one blocking call helper that waits at most five seconds. Entries are the ids of
 * saved connection profiles, read with one GetSettings call per profile. Active connections come
 * from the manager's ActiveConnections property and from each connection's own properties.
 * Loopback profiles and connections are left out, so they never appear as entries or count as
 * connected. Dialling activates a profile found by id, and hanging up deactivates an active
 * connection by its object path.
 */
#include "dialup/networkmanager_backend.h"

#include "core/text.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

const QString kService = u"org.freedesktop.NetworkManager"_s;
const QString kManagerPath = u"/org/freedesktop/NetworkManager"_s;
const QString kSettingsPath = u"/org/freedesktop/NetworkManager/Settings"_s;
const QString kSettings = u"org.freedesktop.NetworkManager.Settings"_s;
const QString kConnection = u"org.freedesktop.NetworkManager.Settings.Connection"_s;
const QString kActive = u"org.freedesktop.NetworkManager.Connection.Active"_s;
// The loopback device's profile leads nowhere: it is no connection to the Internet.
const QString kLoopback = u"loopback"_s;

// The system answers at once or not at all: never hold the program's one thread long.
constexpr int kCallTimeoutMs = 5000;

using SettingsMap = QMap<QString, QVariantMap>;

// The variant of a Get reply may hold the path list already demarshalled or still as a
// QDBusArgument. Both forms are read, and any other type gives an empty list.
QList<QDBusObjectPath> objectPaths(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>())
        return value.value<QList<QDBusObjectPath>>();
    QList<QDBusObjectPath> paths;
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> paths;
    return paths;
}

} // namespace

NetworkManagerBackend::NetworkManagerBackend(const QDBusConnection& bus) : m_bus(bus) {
    // GetSettings answers with a map of sections to property maps, and the type must be registered
    // before a QDBusArgument can be streamed into it.
    qDBusRegisterMetaType<SettingsMap>();
}

bool NetworkManagerBackend::available(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    // An error or timeout in the check counts as not available.
    return registered.isValid() && registered.value();
}

QDBusMessage NetworkManagerBackend::call(const QString& path, const QString& interface,
                                         const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // Blocks until the reply or the timeout; a failure comes back as an error message, which
    // callers detect by its type.
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs);
}

QVariant NetworkManagerBackend::property(const QString& path, const QString& interface,
                                         const QString& name) {
    const QDBusMessage reply =
        call(path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Get returns a single D-Bus variant, unwrapped here to the value inside.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<NetworkManagerBackend::Profile> NetworkManagerBackend::profiles() {
    QList<Profile> result;
    const QDBusMessage reply = call(kSettingsPath, kSettings, u"ListConnections"_s);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    for (const QDBusObjectPath& path : objectPaths(reply.arguments().constFirst())) {
        const QDBusMessage settings = call(path.path(), kConnection, u"GetSettings"_s);
        if (settings.type() != QDBusMessage::ReplyMessage || settings.arguments().isEmpty())
            continue;
        SettingsMap map;
        settings.arguments().constFirst().value<QDBusArgument>() >> map;
        const QVariantMap connection = map.value(u"connection"_s);
        const QString id = connection.value(u"id"_s).toString();
        // Profiles without an id or of type loopback are skipped; the rest keep the order
        // ListConnections gave.
        if (!id.isEmpty() && connection.value(u"type"_s).toString() != kLoopback)
            result.append({path.path(), id});
    }
    return result;
}

QStringList NetworkManagerBackend::entries() {
    QStringList names;
    for (const Profile& profile : profiles())
        names.append(profile.id);
    return names;
}

QList<DialupBackend::ActiveConnection> NetworkManagerBackend::activeConnections() {
    QList<ActiveConnection> result;
    // The manager's interface has the same name as the service, so kService serves as both.
    const QVariant paths = property(kManagerPath, kService, u"ActiveConnections"_s);
    for (const QDBusObjectPath& path : objectPaths(paths)) {
        // A connection that has gone between the two calls is simply not listed.
        const QDBusMessage reply =
            call(path.path(), u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s, {kActive});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QVariantMap properties;
        reply.arguments().constFirst().value<QDBusArgument>() >> properties;
        // The handle is the active connection's object path, which DeactivateConnection takes
        // back.
        if (properties.value(u"Type"_s).toString() != kLoopback)
            result.append({path.path(), properties.value(u"Id"_s).toString()});
    }
    return result;
}

bool NetworkManagerBackend::hangUp(const QString& handle, QString& error) {
    const QDBusMessage reply = call(kManagerPath, kService, u"DeactivateConnection"_s,
                                    {QVariant::fromValue(QDBusObjectPath(handle))});
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    error = reply.errorMessage();
    return false;
}

bool NetworkManagerBackend::dial(const QString& entryName, QString& error) {
    // All profiles are listed again on each dial, and the first with the exact id is activated.
    for (const Profile& profile : profiles()) {
        if (profile.id != entryName)
            continue;
        // The root path, passed as device and as specific object, names neither.
        const QDBusObjectPath none(u"/"_s);
        const QDBusMessage reply = call(kManagerPath, kService, u"ActivateConnection"_s,
                                        {QVariant::fromValue(QDBusObjectPath(profile.path)),
                                         QVariant::fromValue(none), QVariant::fromValue(none)});
        // Success means the request was accepted; the connection may still be coming up.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        error = reply.errorMessage();
        return false;
    }
    error = u"profilo non trovato"_s;
    return false;
}

} // namespace nettoria

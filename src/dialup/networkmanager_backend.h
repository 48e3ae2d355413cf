#pragma once

#include "dialup/dialup_backend.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace nettoria {

// NetworkManager as the phone book: its connection profiles are the entries (named by
// their id), its active connections the connections (the object path is the handle);
// deactivating is the hang-up and activating a profile the dialer. The loopback profile
// is neither.
class NetworkManagerBackend : public DialupBackend {
public:
    // `bus` is normally the system bus.
    explicit NetworkManagerBackend(const QDBusConnection& bus);

    // True when NetworkManager answers on `bus`.
    static bool available(const QDBusConnection& bus);

    QStringList entries() override;
    QList<ActiveConnection> activeConnections() override;
    bool hangUp(const QString& handle, QString& error) override;
    bool dial(const QString& entryName, QString& error) override;

private:
    struct Profile {
        QString path;
        QString id;
    };
    QList<Profile> profiles();
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    QVariant property(const QString& path, const QString& interface, const QString& name);

    QDBusConnection m_bus;
};

} // namespace nettoria

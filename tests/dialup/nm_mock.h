#pragma once

#include "support/dbusmock_bus.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace nettoria::test {

// NetworkManager on a private bus: a dbus-daemon of our own and python3-dbusmock's
// NetworkManager template on it, with one wired device. Profiles and active connections are
// added and removed through the mock's own interface.
class NmMock {
public:
    NmMock();
    ~NmMock();

    // Both processes run and NetworkManager is on the bus.
    bool ok() const { return m_ok; }
    // The bus address, for DBUS_SYSTEM_BUS_ADDRESS of a program under test.
    QString address() const { return m_bus.address(); }
    QDBusConnection bus() const { return m_bus.bus(); }

    // A new connection profile named `id`; its object path.
    QString addProfile(const QString& id, const QString& type = QStringLiteral("ppp"));
    // The profile comes up; the active connection's object path.
    QString activate(const QString& profilePath);
    void deactivate(const QString& activePath);
    // The active connections' object paths in NetworkManager's order.
    QStringList activeConnections() const;
    // No profiles and no active connections.
    void clear();

private:
    QDBusMessage callMock(const QString& method, const QVariantList& arguments) const;

    DbusmockBus m_bus;
    QString m_device;
    int m_activeCount = 0;
    bool m_ok = false;
};

// A test suite whose tests share one NmMock, started before the first and stopped after the
// last.
template <class Base = ::testing::Test> class NmMockSuite : public Base {
protected:
    static inline NmMock* nm = nullptr;
    static void SetUpTestSuite() { nm = new NmMock; }
    static void TearDownTestSuite() {
        delete nm;
        nm = nullptr;
    }
};

} // namespace nettoria::test

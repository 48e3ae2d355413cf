// The NetworkManager backend against python3-dbusmock's NetworkManager on a private bus.
#include "dialup/networkmanager_backend.h"
#include "nm_mock.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// The mock is shared by all tests of the suite, so each test first clears profiles and connections
// left by the one before.
class NetworkManagerBackendTest : public NmMockSuite<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
        nm->clear();
    }
};

// Reduces the backend's connections to their entry names for comparison.
QStringList names(const QList<DialupBackend::ActiveConnection>& connections) {
    QStringList result;
    for (const auto& connection : connections)
        result << connection.entryName;
    return result;
}

} // namespace

// Entries are profile ids in creation order, including ids holding commas and ids that differ only
// in case. A loopback profile is left out of both lists even while active.
TEST_F(NetworkManagerBackendTest, ProfilesAreTheEntriesInOrder) {
    NetworkManagerBackend backend(nm->bus());
    EXPECT_TRUE(NetworkManagerBackend::available(nm->bus()));
    EXPECT_TRUE(backend.entries().isEmpty());
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio, piano 2"_s);
    nm->addProfile(u"casa"_s);
    nm->activate(nm->addProfile(u"lo"_s, u"loopback"_s)); // leads nowhere: no entry
    EXPECT_EQ(backend.entries(), (QStringList{u"Casa"_s, u"Ufficio, piano 2"_s, u"casa"_s}));
    EXPECT_TRUE(backend.activeConnections().isEmpty());
}

// activeConnections follows activation order, not profile order, and each handle is the object
// path that activate returned.
TEST_F(NetworkManagerBackendTest, ActiveConnectionsInOrderWithTheirHandles) {
    NetworkManagerBackend backend(nm->bus());
    const QString casa = nm->addProfile(u"Casa"_s);
    const QString ufficio = nm->addProfile(u"Ufficio"_s);
    EXPECT_TRUE(backend.activeConnections().isEmpty());
    const QString first = nm->activate(ufficio);
    const QString second = nm->activate(casa);
    const auto connections = backend.activeConnections();
    EXPECT_EQ(names(connections), (QStringList{u"Ufficio"_s, u"Casa"_s}));
    ASSERT_EQ(connections.size(), 2);
    EXPECT_EQ(connections[0].handle, first);
    EXPECT_EQ(connections[1].handle, second);
}

// hangUp takes an active connection's handle and dial takes a profile id; both report success as a
// bool and fill error on failure.
TEST_F(NetworkManagerBackendTest, HangUpAndDial) {
    NetworkManagerBackend backend(nm->bus());
    const QString casa = nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    const QString active = nm->activate(casa);

    QString error;
    EXPECT_TRUE(backend.hangUp(active, error)) << error.toStdString();
    EXPECT_TRUE(backend.activeConnections().isEmpty());

    EXPECT_TRUE(backend.dial(u"Ufficio"_s, error)) << error.toStdString();
    EXPECT_EQ(names(backend.activeConnections()), QStringList{u"Ufficio"_s});

    EXPECT_FALSE(backend.dial(u"ufficio"_s, error)); // names are case-sensitive
    EXPECT_FALSE(error.isEmpty());
}

// A connection to a bus address with no daemon behind it: available is false and both lists come
// back empty.
TEST(NetworkManagerAbsent, NoServiceOnTheBus) {
    QDBusConnection nowhere = QDBusConnection::connectToBus(u"unix:path=/nonexistent"_s, u"none"_s);
    EXPECT_FALSE(NetworkManagerBackend::available(nowhere));
    NetworkManagerBackend backend(nowhere);
    EXPECT_TRUE(backend.entries().isEmpty());
    EXPECT_TRUE(backend.activeConnections().isEmpty());
}

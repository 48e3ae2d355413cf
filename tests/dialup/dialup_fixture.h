#pragma once

#include "dialup/networkmanager_backend.h"
#include "nm_mock.h"
#include "support/started_hub.h"

#include <memory>

namespace nettoria::test {

// A hub whose phone book is NetworkManager (dbusmock on a private bus, one per test
// program), with the full log.
class DialupFixture : public NmMockSuite<StartedHub> {
protected:
    void SetUp() override {
        ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
        nm->clear();
        set(QStringLiteral("Log"), QStringLiteral("2"));
    }

    // The stored value of the dial-up entry `entry`.
    void store(const QString& entry, const QString& value) {
        set(entry, value, QStringLiteral("RAS"));
    }
    void start() { StartedHub::start(std::make_unique<NetworkManagerBackend>(nm->bus())); }
    // The log's texts written since `from` lines.
    QStringList logSince(qsizetype from) const { return logTexts().mid(from); }
};

} // namespace nettoria::test

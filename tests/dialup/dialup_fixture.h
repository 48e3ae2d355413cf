#pragma once

#include "core/ini_file.h"
#include "dialup/networkmanager_backend.h"
#include "hub/nettoria.h"
#include "nm_mock.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace nettoria::test {

// A started hub whose phone book is NetworkManager (dbusmock on a private bus, one per test
// program), with free ports and the full log.
class DialupFixture : public NmMockSuite<> {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    quint16 pop3Port = freePort();
    quint16 smtpPort = freePort();
    std::unique_ptr<Nettoria> hub;

    void SetUp() override {
        ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
        nm->clear();
        test::writeSettings(ini(), {{QStringLiteral("Pop3"), QString::number(pop3Port)},
                                    {QStringLiteral("Smtp"), QString::number(smtpPort)},
                                    {QStringLiteral("Log"), QStringLiteral("2")},
                                    {QStringLiteral("Wizard"), QStringLiteral("1")},
                                    {QStringLiteral("Splash"), QStringLiteral("0")},
                                    {QStringLiteral("About"), QStringLiteral("0")}});
    }
    void TearDown() override { hub.reset(); }

    QString ini() const { return sandbox.path(QStringLiteral("nettoria.ini")); }
    void store(const QString& entry, const QString& value) {
        ScriviIni(QStringLiteral("RAS"), entry, value, ini());
    }
    void start() {
        hub = std::make_unique<Nettoria>(sandbox.folder(), ui,
                                         std::make_unique<NetworkManagerBackend>(nm->bus()));
        ASSERT_TRUE(hub->start(QString()));
    }
    QStringList logTexts() const {
        return test::logTexts(sandbox.path(QStringLiteral("Nettoria.log")));
    }
    // The log's texts written since `from` lines.
    QStringList logSince(qsizetype from) const { return logTexts().mid(from); }
};

} // namespace nettoria::test

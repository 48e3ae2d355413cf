// The SMTP relay in-process, for the corner a real peer cannot reach on demand: an upstream
// connection still open when the next client arrives.
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

TEST(SmtpReconnectTest, BytesSentWhileTheOldUpstreamClosesAreKept) {
    Sandbox sandbox;
    FakeUiPort ui;
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost));
    const quint16 smtpPort = freePort();
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    for (const auto& [key, value] :
         {std::pair{u"Pop3"_s, QString::number(freePort())},
          std::pair{u"Smtp"_s, QString::number(smtpPort)}, std::pair{u"Wizard"_s, u"1"_s},
          std::pair{u"Splash"_s, u"0"_s}, std::pair{u"About"_s, u"0"_s},
          std::pair{u"RAS"_s, u"0"_s}, std::pair{u"Eventi"_s, u"0"_s},
          std::pair{u"DefaultSMTP"_s,
                    QString(u"127.0.0.1:"_s + QString::number(upstream.serverPort()))}})
        ScriviIni(u"Nettoria"_s, key, value, ini);
    Nettoria hub(sandbox.folder(), ui, std::make_unique<NoDialupBackend>());
    ASSERT_TRUE(hub.start(QString()));

    // An upstream connection left open: the relay closes it and waits a second first.
    hub.clnSmtp().Connect(u"127.0.0.1"_s, upstream.serverPort());
    ASSERT_TRUE(pumpUntil([&] { return upstream.hasPendingConnections(); }));
    QTcpSocket* old = upstream.nextPendingConnection();

    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, smtpPort);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("EHLO client.test\r\n");
    client.flush();

    ASSERT_TRUE(pumpUntil([&] { return upstream.hasPendingConnections(); }));
    QTcpSocket* fresh = upstream.nextPendingConnection();
    QByteArray got;
    pumpUntil([&] {
        got += fresh->readAll();
        return got.contains("\r\n");
    });
    EXPECT_EQ(got, "EHLO client.test\r\n");
    EXPECT_TRUE(old->waitForDisconnected(1000) ||
                old->state() == QAbstractSocket::UnconnectedState);
}

} // namespace

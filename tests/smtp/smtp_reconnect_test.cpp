// The SMTP relay in-process, for the corner a real peer cannot reach on demand: an upstream
// connection still open when the next client arrives.
#include "support/started_hub.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

class SmtpReconnectTest : public StartedHub {};

TEST_F(SmtpReconnectTest, BytesSentWhileTheOldUpstreamClosesAreKept) {
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost));
    set(u"RAS"_s, u"0"_s);
    set(u"Eventi"_s, u"0"_s);
    set(u"DefaultSMTP"_s, u"127.0.0.1:"_s + QString::number(upstream.serverPort()));
    start();

    // An upstream connection left open: the relay closes it and waits a second first.
    hub->clnSmtp().Connect(u"127.0.0.1"_s, upstream.serverPort());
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

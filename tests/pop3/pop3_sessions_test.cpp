// Several POP3 sessions at once in-process, against scripted servers: none holds another up,
// a session's end and failures are its own, the places are bounded and idle clients let go.
#include "proxy_fixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

// Distinct ham, so that a message in the wrong mailbox shows.
QList<QByteArray> hams(const QByteArray& who, int count) {
    QList<QByteArray> mailbox;
    for (int n = 1; n <= count; ++n)
        mailbox << "From: " + who + " <" + who +
                       "@example.it>\r\nTo: mario@example.it\r\n"
                       "Subject: messaggio " +
                       QByteArray::number(n) + "\r\n\r\ntesto\r\n";
    return mailbox;
}

// Answers every command `ms` later, in order, as a server far away does; `silentAt` is never
// answered.
void answerAfter(FakePop3Server& server, int ms, const QByteArray& silentAt = {}) {
    server.script = [&server, ms, silentAt](const QByteArray& line, QTcpSocket& peer) {
        if (line == silentAt)
            return true;
        QTimer::singleShot(ms, &peer, [&server, line, &peer] { server.answer(line, peer); });
        return true;
    };
}

class Pop3SessionsTest : public Pop3ProxyTest {
protected:
    Pop3Proxy::Limits saved = Pop3Proxy::limits();
    void TearDown() override {
        Pop3Proxy::limits() = saved;
        Pop3ProxyTest::TearDown();
    }
    // A client of its own: its own greeting read, its own bytes.
    struct Client {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray received;
        bool has(const QByteArray& bytes) {
            received += socket->readAll();
            return received.contains(bytes);
        }
    };
    Client connectClient(bool greeted = true) {
        Client c;
        c.socket->connectToHost(u"127.0.0.1"_s, pop3Port);
        if (greeted) {
            EXPECT_TRUE(pumpUntil([&] { return c.has("\r\n"); }));
        }
        return c;
    }
};

// Two sessions whose servers answer at different speeds, the slow one started first: the
// fast one has its answer first, and the slow one's own, unhurried.
TEST_F(Pop3SessionsTest, TheFastSessionFinishesFirst) {
    start();
    FakePop3Server slowServer, fastServer;
    slowServer.mailbox = hams("lenta", 6);
    fastServer.mailbox = hams("veloce", 3);
    answerAfter(slowServer, 300);
    QElapsedTimer clock;
    clock.start();
    Client slow = connectClient();
    slow.socket->write("USER mario#" + slowServer.address() + "\r\nPASS pw\r\n");
    ASSERT_TRUE(pumpUntil([&] { return slowServer.commands.contains("PASS pw"); }));
    Client fast = connectClient();
    fast.socket->write("USER mario#" + fastServer.address() + "\r\nPASS pw\r\n");
    qint64 fastDone = -1, slowDone = -1;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (fastDone < 0 && fast.has("+OK\r\n+OK\r\n"))
                fastDone = clock.elapsed();
            if (slowDone < 0 && slow.has("+OK\r\n+OK\r\n"))
                slowDone = clock.elapsed();
            return fastDone >= 0 && slowDone >= 0;
        },
        30000));
    EXPECT_LT(fastDone, slowDone);
    // Each relays its own mailbox.
    for (auto* c : {&slow, &fast}) {
        const qsizetype at = c->received.size();
        c->socket->write("RETR 1\r\n");
        EXPECT_TRUE(pumpUntil([&] {
            c->has("");
            return c->received.indexOf("\r\n.\r\n", at) > 0;
        }));
    }
    EXPECT_TRUE(slow.received.contains("From: lenta"));
    EXPECT_FALSE(slow.received.contains("From: veloce"));
    EXPECT_TRUE(fast.received.contains("From: veloce"));
    EXPECT_FALSE(fast.received.contains("From: lenta"));
}

// A session whose server falls silent fails on the wall clock, while another session keeps
// scanning all the while: its timeout is neither held up by the other's waits nor ended by
// them, and its failure ends nothing of the other.
TEST_F(Pop3SessionsTest, ASessionsTimeoutRunsOnTheWallClockWhileAnotherWorks) {
    start();
    FakePop3Server silentServer, busyServer;
    silentServer.mailbox = hams("muta", 4);
    busyServer.mailbox = hams("operosa", 100);
    answerAfter(busyServer, 20);
    QElapsedTimer clock;
    clock.start();
    qint64 silentSince = -1;
    silentServer.script = [&](const QByteArray& line, QTcpSocket&) {
        if (line != "TOP 2 0")
            return false;
        silentSince = clock.elapsed();
        return true;
    };
    Client silent = connectClient();
    silent.socket->write("USER mario#" + silentServer.address() + "\r\nPASS pw\r\n");
    ASSERT_TRUE(pumpUntil([&] { return silentSince >= 0; }));
    Client busy = connectClient();
    busy.socket->write("USER mario#" + busyServer.address() + "\r\nPASS pw\r\n");

    qint64 failed = -1;
    ASSERT_TRUE(pumpUntil([&] { return silent.has("-ERR"); }, 30000));
    failed = clock.elapsed();
    EXPECT_TRUE(silent.received.endsWith(QByteArray(
        "-ERR Timeout while receiving message headers from " + silentServer.address() + "\r\n")));
    // "Timeout" 2: a whole-second deadline ends one to two seconds after the command.
    EXPECT_GE(failed - silentSince, 900);
    EXPECT_LE(failed - silentSince, 2600);
    EXPECT_FALSE(busy.has("+OK\r\n+OK\r\n")) << "the other scan is still at work";
    EXPECT_TRUE(pumpUntil([&] { return busy.has("+OK\r\n+OK\r\n"); }, 30000));
    EXPECT_EQ(silent.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(hub->pop3().sessions().size(), 2);
}

// Eight sessions at once; a ninth connection waits in the listener's queue, unanswered, and
// is greeted as soon as one of the eight ends.
TEST_F(Pop3SessionsTest, TheNinthConnectionIsGreetedWhenAPlaceFrees) {
    start();
    std::vector<Client> eight;
    for (int i = 0; i < Pop3Proxy::kMaxSessions; ++i)
        eight.push_back(connectClient());
    EXPECT_EQ(hub->pop3().sessions().size(), 8);
    EXPECT_EQ(hub->sessions(Nettoria::SessionKind::Pop3), 8);
    Client ninth = connectClient(false);
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(ninth.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(ninth.has("\r\n"));

    eight[3].socket->write("QUIT\r\n");
    EXPECT_TRUE(pumpUntil([&] { return ninth.has("\r\n"); }));
    EXPECT_TRUE(ninth.received.startsWith("+OK Nettoria"));
    EXPECT_EQ(hub->pop3().sessions().size(), 8);
    // The others were never disturbed.
    eight[0].socket->write("NOOP\r\n");
    EXPECT_TRUE(pumpUntil([&] { return eight[0].has("-ERR Command 'NOOP'"); }));
}

// A client that sends nothing for the inactivity limit is let go, before its login and while
// it relays; one that keeps talking stays.
TEST_F(Pop3SessionsTest, AnIdleClientIsClosedAfterTheInactivityLimit) {
    Pop3Proxy::limits().inactivityMs = 1500;
    start();
    server.mailbox = hams("anna", 1);
    Client idle = connectClient();
    Client relaying = connectClient();
    relaying.socket->write(login() + "PASS pw\r\n");
    ASSERT_TRUE(pumpUntil([&] { return relaying.has("+OK\r\n+OK\r\n"); }));
    Client talking = connectClient();
    QTimer noop;
    QObject::connect(&noop, &QTimer::timeout, talking.socket.get(),
                     [&] { talking.socket->write("NOOP\r\n"); });
    noop.start(400);

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(pumpUntil(
        [&] {
            idle.has("");
            relaying.has("");
            return idle.socket->state() == QAbstractSocket::UnconnectedState &&
                   relaying.socket->state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(talking.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(log.count(u"Programma di posta inattivo: sessione chiusa"_s), 2);
    EXPECT_EQ(hub->pop3().sessions().size(), 1);
}

} // namespace

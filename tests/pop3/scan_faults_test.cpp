// A server that announces PIPELINING or not and then misbehaves: the scan must never
// delete a message the classifier keeps, and what the mail program and the log are told
// must be what happened.
#include "proxy_fixture.h"

#include <QTimer>
#include <functional>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

// Odd messages are ham, even ones spam (no sender); every one is unlike the others.
QList<QByteArray> alternating(int count) {
    QList<QByteArray> mailbox;
    for (int j = 1; j <= count; ++j) {
        const QByteArray n = QByteArray::number(j);
        const QByteArray id = "\r\nMessage-ID: <" + n + "@example.it>\r\n\r\n";
        if (j % 2)
            mailbox << "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\nSubject: ciao " +
                           n + id + "riga\r\n";
        else
            mailbox << "To: mario@example.it\r\nSubject: offerta " + n + id + "compra\r\n";
    }
    return mailbox;
}

class ScanFaultTest : public Pop3ScanTest {
protected:
    QList<QByteArray> original = alternating(8);
    QByteArray reply; // what the mail program got for its PASS

    void SetUp() override {
        Pop3ScanTest::SetUp();
        start();
        server.mailbox = original;
    }
    void scan() {
        auto c = client();
        ASSERT_EQ(exchange(*c, login()), "+OK\r\n");
        reply = exchange(*c, "PASS pw\r\n", 1, 60000);
        c->disconnectFromHost();
        idle();
        // Every message the server lost is one the classifier judges spam.
        for (const QByteArray& message : server.removed)
            EXPECT_TRUE(spam(message)) << "ham deleted: " << message.constData();
        EXPECT_EQ(hub->contatori().Spam, server.removed.size());
        for (int j = 1; j <= original.size(); ++j) {
            const bool gone = server.removed.contains(original[j - 1]);
            EXPECT_EQ(loggedStart(u"Msg#%1: SPAM"_s.arg(j)), gone) << "Msg#" << j;
        }
    }
    QList<QByteArray> spamOf(const QList<int>& numbers) const {
        QList<QByteArray> messages;
        for (int j : numbers)
            messages << original[j - 1];
        return messages;
    }
    // Pipelined, the scan leaves the connection that lost step and goes on one command at a
    // time on a new one, where the server behaves: every spam goes. One command at a time a
    // lost step ends the scan, and nothing is deleted.
    void expectRecoveryOrFailure(const QByteArray& failure, const QString& logLine) {
        EXPECT_TRUE(logged(logLine)) << log.join(u'\n').toStdString();
        if (pipelined()) {
            EXPECT_EQ(reply, "+OK\r\n");
            EXPECT_EQ(server.removed, spamOf({2, 4, 6, 8}));
            EXPECT_TRUE(logged(u"Attenzione: connessione con il server non affidabile, chiusa "
                               u"senza QUIT: si continua un comando alla volta"_s));
            EXPECT_EQ(server.connections, 3); // the scan's, the one after the loss, the relay's
            EXPECT_EQ(hub->contatori().Messaggi, 8);
        } else {
            EXPECT_EQ(reply, failure + server.address() + "\r\n");
            EXPECT_TRUE(server.removed.isEmpty());
            EXPECT_FALSE(server.commands.contains("QUIT"));
            EXPECT_EQ(server.connections, 1);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(BothWays, ScanFaultTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Pipelined" : "OneAtATime");
});

TEST_P(ScanFaultTest, NoReplyToOneTop) {
    bool dropped = false;
    server.script = [&](const QByteArray& l, QTcpSocket&) {
        return l == "TOP 3 0" && !std::exchange(dropped, true);
    };
    scan();
    if (pipelined())
        expectRecoveryOrFailure({}, u"ERRORE: risposta non valida dal server per il messaggio 2"_s);
    else
        expectRecoveryOrFailure("-ERR Timeout while receiving message headers from ",
                                u"ERRORE: timeout durante la ricezione del messaggio 3"_s);
}

// Message 5's first reply is message 6's and the other way round: same shape, wrong message.
TEST_P(ScanFaultTest, TwoRepliesSwapped) {
    QList<QByteArray> swapped;
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        if ((l == "TOP 5 0" || l == "TOP 6 0") && !swapped.contains(l)) {
            swapped << l;
            p.write(server.reply(l == "TOP 5 0" ? "TOP 6 0" : "TOP 5 0", p));
            return true;
        }
        return false;
    };
    scan();
    expectRecoveryOrFailure("-ERR Invalid reply while receiving message headers from ",
                            u"ERRORE: risposta non valida dal server per il messaggio 5"_s);
}

// The reply to the third TOP stops after its first lines for longer than "Timeout"; then it
// and everything after it trickle in.
TEST_P(ScanFaultTest, AReplyStallsThenTrickles) {
    QByteArray held;
    bool stalled = false, done = false;
    QTimer trickle;
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        if (done || server.connections > 1)
            return false;
        if (stalled) {
            held += server.reply(l, p);
            return true;
        }
        if (l != "TOP 3 0")
            return false;
        held = server.reply(l, p);
        p.write(held.left(10));
        held.remove(0, 10);
        stalled = true;
        QObject::connect(&trickle, &QTimer::timeout, &p, [&, peer = &p] {
            peer->write(held.left(16));
            held.remove(0, 16);
            if (held.isEmpty()) {
                trickle.stop();
                stalled = false;
                done = true;
            }
        });
        QTimer::singleShot(3000, &p, [&] { trickle.start(20); });
        return true;
    };
    scan();
    expectRecoveryOrFailure("-ERR Timeout while receiving message headers from ",
                            u"ERRORE: timeout durante la ricezione del messaggio 3"_s);
}

TEST_P(ScanFaultTest, ARefusedDeleIsNoDeletion) {
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        return l == "DELE 4" && p.write("-ERR [IN-USE] message locked\r\n");
    };
    scan();
    EXPECT_EQ(reply, "+OK\r\n");
    EXPECT_EQ(server.removed, spamOf({2, 6, 8}));
    EXPECT_TRUE(logged(u"Attenzione: cancellazione del messaggio 4 rifiutata dal server"_s));
    EXPECT_TRUE(loggedStart(u"8 msg, 3 spam, "_s)) << log.join(u'\n').toStdString();
    EXPECT_EQ(counter(u"Spam"_s), u"3");
}

// The server answers a DELE with a multi-line reply: the stream has lost step, as the reply
// read next shows (pipelined, that of the confirmation of message 6).
TEST_P(ScanFaultTest, ADeleAnsweredWithManyLines) {
    bool answered = false;
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        if (l != "DELE 4" || std::exchange(answered, true))
            return false;
        server.reply(l, p);
        p.write("+OK\r\nFrom: someone@example.it\r\n.\r\n");
        return true;
    };
    scan();
    expectRecoveryOrFailure("-ERR Invalid reply while receiving message headers from ",
                            u"ERRORE: risposta non valida dal server per il messaggio "_s +
                                (pipelined() ? u'6' : u'5'));
}

} // namespace

// The relay with restored messages, as exchanges between a mail program and a server: byte
// for byte with nothing restored; restored messages counted, listed, fetched and deleted
// after the server's; commands sent ahead answered in order whatever way the server's
// replies are cut; RSET; QUIT confirmed or not; the same UIDL in every session; a server
// whose STAT fails.
#include "pop3/restored_mail_filter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria::pop3 {
namespace {

// Restored messages: the first has lines that begin with a dot and a last line without its
// line end, the second is plain.
const QByteArray kFirst = "From: fatture@acme.example\r\n"
                          "Subject: Fattura\r\n"
                          "\r\n"
                          ".riga col punto\r\n"
                          "..due punti\r\n"
                          ".\r\n"
                          "fine senza a capo";
const QByteArray kSecond = "From: amico@example.it\r\n"
                           "Subject: Ciao\r\n"
                           "\r\n"
                           "uno\r\n"
                           "due\r\n"
                           "tre\r\n";
const QList<QueuedMessage> kRestored = {{u"250312-093005-00a1"_s, kFirst},
                                        {u"250312-101500-b2c3"_s, kSecond}};
// The first as the mail program has it: a line end added to its last line.
const QByteArray kFirstSent = kFirst + "\r\n";

const QByteArray kServerList = "+OK 2 messages (300 octets)\r\n1 100\r\n2 200\r\n.\r\n";
const QByteArray kServerUidl = "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n";
const QByteArray kServerRetr = "+OK 100 octets\r\nSubject: uno\r\n\r\n..punto del server\r\n.\r\n";

// What a mail program reads from a multi-line reply's lines: dot-stuffing undone.
QByteArray unstuffed(QByteArray lines) {
    QByteArray out;
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        out += (line.startsWith('.') ? line.mid(1) : line) + '\n';
    }
    return out;
}

class RestoredMailFilterTest : public ::testing::Test {
protected:
    RestoredMailFilter filter{kRestored};
    QByteArray toClient;
    QByteArray toServer;

    // The relay has started and the server owns two messages.
    void SetUp() override {
        ASSERT_EQ(filter.start(), "STAT\r\n");
        fromServer("+OK 2 300\r\n");
        ASSERT_TRUE(toClient.isEmpty());
        ASSERT_FALSE(filter.transparent());
    }
    void fromClient(const QByteArray& bytes) {
        const auto out = filter.fromClient(bytes);
        toClient += out.toClient;
        toServer += out.toServer;
    }
    void fromServer(const QByteArray& bytes) {
        const auto out = filter.fromServer(bytes);
        toClient += out.toClient;
        toServer += out.toServer;
    }
    // One command and the server's answer (none when the filter answers itself): what
    // reached the server and what reached the mail program.
    std::pair<QByteArray, QByteArray> exchange(const QByteArray& command,
                                               const QByteArray& serverReply = {}) {
        toClient.clear();
        toServer.clear();
        fromClient(command);
        if (!serverReply.isEmpty())
            fromServer(serverReply);
        return {toServer, toClient};
    }
};

TEST(RestoredMailFilterAlone, WithNothingRestoredEveryByteGoesThrough) {
    RestoredMailFilter filter({});
    EXPECT_TRUE(filter.start().isEmpty());
    EXPECT_TRUE(filter.transparent());
    const QByteArray client = "STAT\r\nLIST 3\r\nRETR 1\nx-anything\r\n";
    const QByteArray server = "+OK 2 300\r\n-ERR no\r\n+OK\r\n..\r\n.\r\n\x01\xff";
    EXPECT_EQ(filter.fromClient(client).toServer, client);
    EXPECT_EQ(filter.fromServer(server).toClient, server);
    EXPECT_TRUE(filter.fromClient(client).toClient.isEmpty());
    EXPECT_TRUE(filter.fromServer(server).toServer.isEmpty());
}

TEST_F(RestoredMailFilterTest, EachCommandCountsTheRestoredMessagesAfterTheServers) {
    const QByteArray first = QByteArray::number(kFirstSent.size());
    const QByteArray second = QByteArray::number(kSecond.size());
    const QByteArray total = QByteArray::number(300 + kFirstSent.size() + kSecond.size());
    const struct {
        QByteArray command;
        QByteArray serverReply; // empty: the server is not asked
        QByteArray client;
    } cases[] = {
        {"STAT\r\n", "+OK 2 300\r\n", "+OK 4 " + total + "\r\n"},
        {"list\r\n", kServerList,
         "+OK 2 messages (300 octets)\r\n1 100\r\n2 200\r\n3 " + first + "\r\n4 " + second +
             "\r\n.\r\n"},
        {"UIDL\r\n", kServerUidl,
         "+OK\r\n1 aaa\r\n2 bbb\r\n3 nettoria-250312-093005-00a1\r\n"
         "4 nettoria-250312-101500-b2c3\r\n.\r\n"},
        {"LIST 3\r\n", {}, "+OK 3 " + first + "\r\n"},
        {"UIDL 4\r\n", {}, "+OK 4 nettoria-250312-101500-b2c3\r\n"},
        {"TOP 4 2\r\n",
         {},
         "+OK\r\nFrom: amico@example.it\r\nSubject: Ciao\r\n\r\nuno\r\ndue\r\n.\r\n"},
        {"TOP 3 0\r\n", {}, "+OK\r\nFrom: fatture@acme.example\r\nSubject: Fattura\r\n\r\n.\r\n"},
        {"TOP 3\r\n", {}, "-ERR invalid arguments\r\n"},
        // The server's own messages and numbers beyond ours are the server's business.
        {"RETR 1\r\n", kServerRetr, kServerRetr},
        {"LIST 5\r\n", "-ERR no such message\r\n", "-ERR no such message\r\n"},
        {"RETR x\r\n", "-ERR syntax\r\n", "-ERR syntax\r\n"},
        {"NOOP\r\n", "+OK\r\n", "+OK\r\n"},
        {"CAPA\r\n", "+OK\r\nTOP\r\nUIDL\r\n.\r\n", "+OK\r\nTOP\r\nUIDL\r\n.\r\n"},
        {"RETR 1\r\n", "-ERR locked\r\n", "-ERR locked\r\n"},
    };
    for (const auto& c : cases) {
        const auto [server, client] = exchange(c.command, c.serverReply);
        EXPECT_EQ(server, c.serverReply.isEmpty() ? QByteArray() : c.command)
            << c.command.constData();
        EXPECT_EQ(client, c.client) << c.command.constData();
    }
}

TEST_F(RestoredMailFilterTest, ARestoredMessageArrivesByteForByte) {
    const auto [server, client] = exchange("RETR 3\r\n");
    EXPECT_TRUE(server.isEmpty());
    const QByteArray head = "+OK " + QByteArray::number(kFirstSent.size()) + " octets\r\n";
    ASSERT_TRUE(client.startsWith(head));
    ASSERT_TRUE(client.endsWith("\r\n.\r\n"));
    const QByteArray lines = client.mid(head.size(), client.size() - head.size() - 3);
    EXPECT_TRUE(lines.contains("\r\n..riga col punto\r\n...due punti\r\n..\r\n"));
    EXPECT_EQ(unstuffed(lines).replace("\r\n", "\n"), QByteArray(kFirstSent).replace("\r\n", "\n"));
    EXPECT_EQ(exchange("RETR 4\r\n").second,
              "+OK " + QByteArray::number(kSecond.size()) + " octets\r\n" + kSecond + ".\r\n");
}

// Commands sent ahead: the replies leave in the commands' order, however the server's
// bytes are cut (here one byte at a time, so every line end and "." line is split).
TEST_F(RestoredMailFilterTest, PipelinedCommandsAreAnsweredInOrder) {
    const QByteArray commands = "RETR 1\r\nLIST 3\r\nLIST\r\nDELE 3\r\nSTAT\r\nUIDL 3\r\n"
                                "RETR 4\r\nNOOP\r\n";
    toServer.clear();
    fromClient(commands);
    EXPECT_EQ(toServer, "RETR 1\r\nLIST\r\nSTAT\r\nNOOP\r\n");
    EXPECT_TRUE(toClient.isEmpty()); // LIST 3 waits for the reply to RETR 1
    const QByteArray replies = kServerRetr + kServerList + "+OK 2 300\r\n+OK\r\n";
    for (const char c : replies)
        fromServer(QByteArray(1, c));
    const QByteArray size3 = QByteArray::number(kFirstSent.size());
    const QByteArray size4 = QByteArray::number(kSecond.size());
    EXPECT_EQ(toClient, kServerRetr + "+OK 3 " + size3 + "\r\n" +
                            "+OK 2 messages (300 octets)\r\n1 100\r\n2 200\r\n3 " + size3 +
                            "\r\n4 " + size4 + "\r\n.\r\n" + "+OK message 3 deleted\r\n" +
                            "+OK 3 " + QByteArray::number(300 + kSecond.size()) + "\r\n" +
                            "-ERR message 3 already deleted\r\n" + "+OK " + size4 + " octets\r\n" +
                            kSecond + ".\r\n" + "+OK\r\n");
}

TEST_F(RestoredMailFilterTest, RsetBringsDeletedMessagesBack) {
    EXPECT_EQ(exchange("DELE 4\r\n").second, "+OK message 4 deleted\r\n");
    EXPECT_EQ(exchange("LIST 4\r\n").second, "-ERR message 4 already deleted\r\n");
    EXPECT_EQ(exchange("LIST\r\n", kServerList).second,
              "+OK 2 messages (300 octets)\r\n1 100\r\n2 200\r\n3 " +
                  QByteArray::number(kFirstSent.size()) + "\r\n.\r\n");
    // A refused RSET changes nothing; an accepted one undoes the deletion.
    EXPECT_EQ(exchange("RSET\r\n", "-ERR no\r\n").second, "-ERR no\r\n");
    EXPECT_EQ(exchange("RETR 4\r\n").second, "-ERR message 4 already deleted\r\n");
    // The command after RSET is answered once the server has accepted it.
    toClient.clear();
    fromClient("RSET\r\nLIST 4\r\n");
    EXPECT_TRUE(toClient.isEmpty());
    fromServer("+OK maildrop has 2 messages\r\n");
    EXPECT_EQ(toClient, "+OK maildrop has 2 messages\r\n+OK 4 " +
                            QByteArray::number(kSecond.size()) + "\r\n");
}

TEST_F(RestoredMailFilterTest, OnlyAQuitTheServerAcceptsReportsTheDeletions) {
    exchange("DELE 3\r\n");
    exchange("DELE 1\r\n", "+OK\r\n");
    EXPECT_TRUE(filter.deletedIds().isEmpty());
    EXPECT_EQ(exchange("QUIT\r\n", "+OK bye\r\n"),
              std::make_pair(QByteArray("QUIT\r\n"), QByteArray("+OK bye\r\n")));
    EXPECT_TRUE(filter.quitConfirmed());
    EXPECT_EQ(filter.deletedIds(), QStringList{u"250312-093005-00a1"_s});
}

TEST(RestoredMailFilterAlone, AQuitRefusedOrUnansweredDeletesNothing) {
    for (const QByteArray& reply :
         {QByteArray("-ERR some deleted messages not removed\r\n"), QByteArray()}) {
        RestoredMailFilter filter(kRestored);
        filter.start();
        filter.fromServer("+OK 0 0\r\n");
        EXPECT_EQ(filter.fromClient("DELE 1\r\n").toClient, "+OK message 1 deleted\r\n");
        filter.fromClient("QUIT\r\n");
        EXPECT_EQ(filter.fromServer(reply).toClient, reply);
        EXPECT_FALSE(filter.quitConfirmed());
        EXPECT_TRUE(filter.deletedIds().isEmpty());
    }
}

// A mail program that leaves its mail on the server sees each restored message under the
// same UIDL session after session, and nothing leaves the queue.
TEST(RestoredMailFilterAlone, TheUidlIsTheSameInEverySession) {
    QByteArrayList seen;
    for (const qint64 serverCount : {2, 5}) {
        RestoredMailFilter filter(kRestored);
        filter.start();
        filter.fromServer("+OK " + QByteArray::number(serverCount) + " 300\r\n");
        const QByteArray number = QByteArray::number(serverCount + 1);
        seen << filter.fromClient("UIDL " + number + "\r\n").toClient;
        seen.last().remove(0, 4 + number.size());
        filter.fromClient("QUIT\r\n");
        filter.fromServer("+OK\r\n");
        EXPECT_TRUE(filter.quitConfirmed());
        EXPECT_TRUE(filter.deletedIds().isEmpty());
    }
    EXPECT_EQ(seen.at(0), " nettoria-250312-093005-00a1\r\n");
    EXPECT_EQ(seen.at(0), seen.at(1));
}

// The server does not tell its count: nothing restored is offered, and the mail program's
// commands, held meanwhile, go through as they are.
TEST(RestoredMailFilterAlone, AFailedStatLeavesTheSessionAsItWas) {
    RestoredMailFilter filter(kRestored);
    EXPECT_EQ(filter.start(), "STAT\r\n");
    auto out = filter.fromClient("LIST 3\r\n");
    EXPECT_TRUE(out.toServer.isEmpty());
    out = filter.fromServer("-ERR not now\r\n");
    EXPECT_TRUE(out.toClient.isEmpty());
    EXPECT_EQ(out.toServer, "LIST 3\r\n");
    EXPECT_TRUE(filter.transparent());
    EXPECT_EQ(filter.fromServer("-ERR no such message\r\n").toClient, "-ERR no such message\r\n");
}

TEST_F(RestoredMailFilterTest, OddBytesStillKeepStep) {
    // A line too long for a command goes to the server, which answers it.
    const QByteArray longLine = QByteArray(100 * 1024, 'A') + "\r\n";
    EXPECT_EQ(exchange(longLine, "-ERR line too long\r\n"),
              std::make_pair(longLine, QByteArray("-ERR line too long\r\n")));
    EXPECT_EQ(exchange("LIST 3\r\n").second.left(6), "+OK 3 ");
    // The server may answer it before its end has come.
    EXPECT_EQ(exchange(QByteArray(100 * 1024, 'A'), "-ERR line too long\r\n").second,
              "-ERR line too long\r\n");
    EXPECT_EQ(exchange("\r\nLIST 3\r\n").second.left(6), "+OK 3 ");
    // Something the server says unasked (before it hangs up) reaches the mail program.
    EXPECT_EQ(exchange({}, "-ERR autologout\r\n").second, "-ERR autologout\r\n");
    // Bare line feeds end lines as well.
    EXPECT_EQ(exchange("STAT\n", "+OK 2 300\n").second,
              "+OK 4 " + QByteArray::number(300 + kFirstSent.size() + kSecond.size()) + "\r\n");
}

// After a scan that ran out of time, the messages it did not judge (here the server's third
// and fourth) are out of the mail program's sight: counted, listed and fetched as if the
// mailbox ended with the second; restored messages follow the messages shown.
TEST(RestoredMailFilterAlone, MessagesNotJudgedAreHidden) {
    const QByteArray ownList = "+OK 4 messages\r\n1 100\r\n2 200\r\n3 300\r\n4 400\r\n.\r\n";
    for (const bool withRestored : {false, true}) {
        SCOPED_TRACE(withRestored ? "with restored messages" : "alone");
        RestoredMailFilter filter(withRestored ? kRestored : QList<QueuedMessage>{}, 2);
        ASSERT_EQ(filter.start(), "LIST\r\n");
        QByteArray toClient, toServer;
        const auto run = [&](const QByteArray& client, const QByteArray& server = {}) {
            toClient.clear();
            toServer.clear();
            for (const auto& out : {filter.fromClient(client), filter.fromServer(server)}) {
                toClient += out.toClient;
                toServer += out.toServer;
            }
        };
        // A command sent before the count is known waits for it.
        run("STAT\r\n", ownList.left(20));
        EXPECT_TRUE(toServer.isEmpty());
        run({}, ownList.mid(20));
        EXPECT_EQ(toServer, "STAT\r\n");
        run({}, "+OK 4 1000\r\n");
        const qint64 extra = withRestored ? 2 : 0;
        const qint64 extraOctets = withRestored ? kFirstSent.size() + kSecond.size() : 0;
        EXPECT_EQ(toClient, "+OK " + QByteArray::number(2 + extra) + ' ' +
                                QByteArray::number(300 + extraOctets) + "\r\n");

        run("UIDL\r\n", "+OK\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n4 ddd\r\n.\r\n");
        QByteArray uidl = "+OK\r\n1 aaa\r\n2 bbb\r\n";
        if (withRestored)
            uidl += "3 " + RestoredMailFilter::Uidl(kRestored[0].id) + "\r\n4 " +
                    RestoredMailFilter::Uidl(kRestored[1].id) + "\r\n";
        EXPECT_EQ(toClient, uidl + ".\r\n");

        // A message shown goes to the server; a hidden one is no message at all.
        run("RETR 2\r\n", "+OK\r\nx\r\n.\r\n");
        EXPECT_EQ(toServer, "RETR 2\r\n");
        EXPECT_EQ(toClient, "+OK\r\nx\r\n.\r\n");
        for (const QByteArray command : {"RETR 5\r\n", "DELE 6\r\n", "TOP 5 0\r\n", "LIST 7\r\n"}) {
            run(command);
            EXPECT_TRUE(toServer.isEmpty()) << command.constData();
            EXPECT_EQ(toClient, "-ERR no such message\r\n") << command.constData();
        }
        run("LIST 3\r\n");
        if (withRestored) {
            EXPECT_TRUE(toServer.isEmpty());
            EXPECT_EQ(toClient, "+OK 3 " + QByteArray::number(kFirstSent.size()) + "\r\n");
        } else {
            EXPECT_EQ(toClient, "-ERR no such message\r\n");
        }
    }
}

// A mailbox that holds no more than the messages shown hides nothing: every byte goes
// through once the count is known.
TEST(RestoredMailFilterAlone, NothingToHideLeavesTheRelayTransparent) {
    RestoredMailFilter filter({}, 5);
    ASSERT_EQ(filter.start(), "LIST\r\n");
    EXPECT_TRUE(filter.fromClient("STAT\r\n").toServer.isEmpty());
    const auto out = filter.fromServer("+OK\r\n1 100\r\n2 200\r\n.\r\n");
    EXPECT_EQ(out.toServer, "STAT\r\n");
    EXPECT_TRUE(out.toClient.isEmpty());
    EXPECT_TRUE(filter.transparent());
    EXPECT_EQ(filter.fromServer("+OK 2 300\r\n").toClient, "+OK 2 300\r\n");
}

} // namespace
} // namespace nettoria::pop3

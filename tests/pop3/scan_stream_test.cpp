// The scan's stream against a simulated server on a clock of its own, which drops, delays,
// duplicates and swaps replies at random: whatever it does, a message the classifier keeps
// is never deleted.
#include "pop3/scan_stream.h"
#include "proxy_fixture.h"

#include <QRandomGenerator>
#include <deque>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

// A POP3 server that answers TOP, RETR, DELE and STAT in order, but with faults: a reply may be
// dropped, sent twice, sent after the next one, or held back for a while (some of them
// longer than the scan's timeout, some of them halfway).
class FaultyServer : public pop3::ScanWire {
public:
    FaultyServer(QList<QByteArray> mailbox, quint32 seed, int faultPercent)
        : mailbox(std::move(mailbox)), m_random(seed), m_faultPercent(faultPercent) {}

    QList<QByteArray> mailbox;
    QList<int> deleted; // by DELE on the current connection
    int connections = 1;

    void send(const QByteArray& commands) override {
        for (const QByteArray& line : commands.split('\n')) {
            if (!line.isEmpty())
                answer(line.chopped(1));
        }
    }
    int startDeadline(int seconds) override {
        m_deadlines.push_back(m_clock + seconds);
        return int(m_deadlines.size()) - 1;
    }
    void endDeadline(int deadline) override { m_deadlines.resize(deadline); }
    bool expired(int deadline) override { return m_clock >= m_deadlines[deadline]; }
    Task<Got> nextLine(int deadline, QByteArray& line) override {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 2);
                co_return Got::Line;
            }
            if (m_incoming.empty() || m_incoming.front().at > m_deadlines[deadline]) {
                m_clock = std::max(m_clock, m_deadlines[deadline]);
                co_return Got::Timeout;
            }
            m_clock = std::max(m_clock, m_incoming.front().at);
            m_buffer += m_incoming.front().bytes;
            m_incoming.pop_front();
        }
    }
    Task<pop3::Listing> reconnect() override {
        ++connections;
        deleted.clear();
        m_incoming.clear();
        m_buffer.clear();
        m_held.clear();
        co_return pop3::Listing{qint32(mailbox.size()), {}, {}};
    }

private:
    struct Chunk {
        double at;
        QByteArray bytes;
    };

    QByteArray reply(const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        const int j = words.value(1).toInt();
        const bool exists = j >= 1 && j <= mailbox.size() && !deleted.contains(j);
        if (words[0] == "TOP" && exists) {
            const QByteArray& message = mailbox[j - 1];
            return "+OK\r\n" + message.left(message.indexOf("\r\n\r\n") + 4) + ".\r\n";
        }
        if (words[0] == "RETR" && exists) {
            QByteArray stuffed = mailbox[j - 1];
            stuffed.replace("\r\n.", "\r\n..");
            return "+OK\r\n" + stuffed + ".\r\n";
        }
        if (words[0] == "DELE" && exists) {
            deleted << j;
            return "+OK\r\n";
        }
        if (words[0] == "STAT")
            return "+OK " + QByteArray::number(mailbox.size() - deleted.size()) + " 0\r\n";
        return "-ERR\r\n";
    }
    void queue(const QByteArray& bytes, double delay) {
        const double after = m_incoming.empty() ? m_clock : m_incoming.back().at;
        m_incoming.push_back({std::max(after, m_clock + 0.01 + delay), bytes});
    }
    void answer(const QByteArray& line) {
        QByteArray bytes = reply(line);
        const int roll = int(m_random.bounded(100));
        const int fault = roll < m_faultPercent ? int(m_random.bounded(5)) : -1;
        if (fault == 0)
            return; // dropped
        if (fault == 1) {
            m_held = bytes; // goes after the next reply
            return;
        }
        // Most delays are shorter than the timeout; one in four is longer.
        const double delay =
            fault == 2 ? (m_random.bounded(4) == 0 ? 3.0 : m_random.bounded(1.5)) : 0.0;
        if (fault == 3) {
            // Halfway, then the rest after a while.
            const qsizetype half = bytes.size() / 2;
            queue(bytes.left(half), 0);
            queue(bytes.mid(half), m_random.bounded(4) == 0 ? 3.0 : m_random.bounded(1.5));
        } else {
            queue(bytes, delay);
        }
        if (fault == 4)
            queue(bytes, 0); // sent twice
        if (!m_held.isEmpty())
            queue(std::exchange(m_held, {}), 0);
    }

    QRandomGenerator m_random;
    int m_faultPercent;
    double m_clock = 0;
    std::vector<double> m_deadlines;
    std::deque<Chunk> m_incoming;
    QByteArray m_buffer;
    QByteArray m_held;
};

// Ham and spam at random, every message unlike the others.
QList<QByteArray> mailboxFor(QRandomGenerator& random, int run) {
    QList<QByteArray> mailbox;
    const int count = 4 + int(random.bounded(12));
    for (int j = 1; j <= count; ++j) {
        const QByteArray id = "Message-ID: <" + QByteArray::number(run) + '.' +
                              QByteArray::number(j) + "@example.it>\r\n";
        if (random.bounded(2))
            mailbox << "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\nSubject: ciao\r\n" +
                           id + "\r\ncorpo\r\n";
        else
            mailbox << "To: mario@example.it\r\nSubject: offerta\r\n" + id + "\r\ncompra\r\n";
    }
    return mailbox;
}

// The simulated server never waits in the event loop: the scan runs to its end at once.
Task<> scanOnce(pop3::ScanStream& stream, const pop3::Listing& listing, bool pipelining,
                pop3::ScanStream::End& end) {
    end = co_await stream.run(listing, pipelining);
}

pop3::ScanStream::End runToTheEnd(pop3::ScanStream& stream, const pop3::Listing& listing,
                                  bool pipelining) {
    pop3::ScanStream::End end = pop3::ScanStream::End::Gone;
    Task<> task = scanOnce(stream, listing, pipelining, end);
    task.start();
    EXPECT_TRUE(task.done());
    return end;
}

class ScanStreamTest : public Pop3ProxyTest {};

TEST_F(ScanStreamTest, ARandomlyFaultyServerNeverLosesAMessageTheClassifierKeeps) {
    start();
    pop3::ScanStream::Settings settings;
    settings.timeout = 2;
    settings.readLines = "0";
    int done = 0, reconnected = 0;
    for (quint32 run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        QRandomGenerator random(run);
        FaultyServer server(mailboxFor(random, int(run)), run, int(random.bounded(4)) * 5);
        const bool pipelining = random.bounded(4) != 0;
        pop3::ScanStream stream(*hub, server, settings, sandbox.path(u"mail.tmp"_s));
        const qint32 messages = hub->contatori().Messaggi;
        const pop3::ScanStream::End end =
            runToTheEnd(stream, {qint32(server.mailbox.size()), {}, {}}, pipelining);
        reconnected += server.connections - 1;
        if (end != pop3::ScanStream::End::Done)
            continue;
        ++done;
        QList<int> committed;
        for (const pop3::ScanStream::Deletion& deletion : stream.deletions())
            committed << deletion.message;
        EXPECT_EQ(committed, server.deleted);
        // A wrong reply that went unnoticed can only have kept a spam; every message was
        // judged and counted once.
        QList<int> spamming;
        for (int j = 1; j <= server.mailbox.size(); ++j)
            if (spam(server.mailbox[j - 1]))
                spamming << j;
        for (int j : server.deleted)
            EXPECT_TRUE(spamming.contains(j)) << "ham deleted: " << j;
        EXPECT_EQ(hub->contatori().Messaggi - messages, server.mailbox.size());
    }
    // The faults were such that both ends happened, and connections were left.
    EXPECT_GT(done, 50);
    EXPECT_LT(done, 200);
    EXPECT_GT(reconnected, 10);
}

// Once the time allowed has passed no further message is fetched; the next scan skips the
// messages judged legitimate and judges the rest, so that every message is fetched for
// judging once, and a mailbox that did not change costs no fetch at all.
TEST_F(ScanStreamTest, ATimedScanLeavesTheRestAndTheNextSkipsWhatItKnows) {
    start();
    QRandomGenerator random(7);
    QList<QByteArray> original;
    while (original.size() < 300)
        original += mailboxFor(random, int(original.size()));

    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "one at a time");
        QList<QByteArray> mailbox = original, uids;
        for (int j = 1; j <= mailbox.size(); ++j)
            uids << "uid-" + QByteArray::number(j);
        pop3::ScanStream::Settings settings;
        settings.timeout = 2;
        settings.readLines = "0";
        settings.budget = 1; // a reply takes 10 ms of the simulated server's clock
        int fetched = 0, checks = 0;
        for (bool more = true; more && checks < 40; ++checks) {
            FaultyServer server(mailbox, 0, 0);
            pop3::ScanStream stream(*hub, server, settings, sandbox.path(u"mail.tmp"_s));
            const qint32 messages = hub->contatori().Messaggi;
            ASSERT_EQ(runToTheEnd(stream, {qint32(mailbox.size()), uids, {}}, pipelining),
                      pop3::ScanStream::End::Done);
            fetched += hub->contatori().Messaggi - messages;
            more = stream.postponed() > 0;
            // QUIT takes the deleted messages away.
            QList<qint32> deleted;
            for (const pop3::ScanStream::Deletion& deletion : stream.deletions())
                deleted.prepend(deletion.message);
            for (const qint32 j : deleted) {
                EXPECT_TRUE(spam(mailbox[j - 1]));
                mailbox.removeAt(j - 1);
                uids.removeAt(j - 1);
            }
            settings.knownHams = stream.hams();
        }
        // Ahead of their replies this server answers at once: one check does it all.
        if (!pipelining) {
            EXPECT_GT(checks, 2) << "the time allowed is no limit";
        }
        EXPECT_EQ(fetched, original.size());
        EXPECT_EQ(settings.knownHams, QSet<QByteArray>(uids.begin(), uids.end()));
        for (const QByteArray& message : mailbox)
            EXPECT_FALSE(spam(message));

        FaultyServer server(mailbox, 0, 0);
        pop3::ScanStream stream(*hub, server, settings, sandbox.path(u"mail.tmp"_s));
        const qint32 messages = hub->contatori().Messaggi;
        runToTheEnd(stream, {qint32(mailbox.size()), uids, {}}, pipelining);
        EXPECT_EQ(hub->contatori().Messaggi, messages);
        EXPECT_EQ(stream.hams(), settings.knownHams);
    }
}

// With the deleted mail kept, whatever the server's faults, the store holds exactly the
// messages that the QUIT deletes, byte for byte, dot-stuffing undone, and nothing of a
// connection left without QUIT or of a scan that failed.
TEST_F(ScanStreamTest, KeptCopiesAreExactlyTheMessagesThatLeaveTheServer) {
    start();
    DeletedMailStore store(sandbox.path(u"folder"_s));
    pop3::ScanStream::Settings settings;
    settings.timeout = 2;
    settings.readLines = "0";
    settings.keep = &store;
    settings.account = u"mario#pop.example.it"_s;
    int kept = 0;
    for (quint32 run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        QRandomGenerator random(run);
        QList<QByteArray> mailbox = mailboxFor(random, int(run));
        for (QByteArray& message : mailbox)
            message.replace("\r\ncompra\r\n", "\r\ncompra\r\n.punto\r\n..due\r\n.\r\n");
        FaultyServer server(mailbox, run, int(random.bounded(4)) * 5);
        QList<QByteArray> expected;
        {
            pop3::ScanStream stream(*hub, server, settings, sandbox.path(u"mail.tmp"_s));
            const pop3::ScanStream::End end = runToTheEnd(
                stream, {qint32(server.mailbox.size()), {}, {}}, random.bounded(4) != 0);
            if (end == pop3::ScanStream::End::Done) {
                stream.quitSent();
                EXPECT_EQ(stream.keepCopies(), stream.deletions().size());
                for (const pop3::ScanStream::Deletion& deletion : stream.deletions()) {
                    EXPECT_FALSE(deletion.tooLarge);
                    expected << mailbox[deletion.message - 1];
                }
            }
        }
        QList<QByteArray> stored;
        for (const DeletedMessage& message : store.list()) {
            stored << store.read(message.id).value_or(QByteArray());
            EXPECT_EQ(message.account, settings.account);
            EXPECT_FALSE(message.reasons.isEmpty());
            store.withdraw(message.id);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, expected);
        kept += int(stored.size());
    }
    EXPECT_GT(kept, 100);
}

} // namespace

// Several mail sessions at once through the proxy in this process, against real dovecot
// servers (behind a relay of ours that slows them down where a test needs time) and real mail
// programs (Python's poplib, swaks): each session has its own mail, counters and archive
// stay exact, a scan fits its time, verdicts are remembered, and no session ends another.
#include "core/ini_file.h"
#include "dovecot_server.h"
#include "pop3/pop3_proxy.h"
#include "support/port_holder.h"
#include "support/started_hub.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// Each user's mail is its own: a message in the wrong mailbox shows by its sender.
QByteArray ham(const QByteArray& user, int n) {
    return "From: Amico di " + user + " <amico." + user + "@example.it>\r\nTo: " + user +
           "@example.it\r\nSubject: per " + user + " numero " + QByteArray::number(n) +
           "\r\nMessage-ID: <h" + QByteArray::number(n) + '.' + user + "@example.it>\r\n\r\n" +
           "caro " + user + ",\r\nriga due\r\n";
}
// No sender: spam by the built-in tests.
QByteArray spam(const QByteArray& user, int n) {
    return "To: " + user + "@example.it\r\nSubject: offerta " + QByteArray::number(n) + " per " +
           user + "\r\nMessage-ID: <s" + QByteArray::number(n) + '.' + user +
           "@example.it>\r\n\r\ncompra ora\r\n";
}
// A message of 8 MB, more than the sockets' buffers hold.
QByteArray largeHam(const QByteArray& user) {
    QByteArray big = ham(user, 1);
    for (int n = 0; big.size() < 8 * 1024 * 1024; ++n)
        big += "riga " + QByteArray::number(n) + ' ' + QByteArray(70, 'x') + "\r\n";
    return big;
}
// `count` messages, every `spamEvery`th spam (none with 0).
QList<QByteArray> mailbox(const QByteArray& user, int count, int spamEvery) {
    QList<QByteArray> messages;
    for (int n = 1; n <= count; ++n)
        messages << (spamEvery > 0 && n % spamEvery == 0 ? spam(user, n) : ham(user, n));
    return messages;
}
QList<QByteArray> hamOf(const QList<QByteArray>& messages, bool ham = true) {
    QList<QByteArray> kept;
    for (const QByteArray& m : messages)
        if (m.startsWith("From: ") == ham)
            kept << m;
    return kept;
}
QList<QByteArray> spamOf(const QList<QByteArray>& messages) {
    return hamOf(messages, false);
}

class DovecotSessionsTest : public StartedHub {
protected:
    QStringList log;
    QTemporaryDir work;
    std::vector<std::unique_ptr<QProcess>> relays;
    Pop3Proxy::Limits saved = Pop3Proxy::limits();

    void SetUp() override {
        if (!QFileInfo::exists(u"/usr/sbin/dovecot"_s))
            NETTORIA_MISSING_PEER("dovecot is not installed");
        setPop3Only(20);
        set(u"SaveHeaders"_s, u"1"_s);
    }
    void TearDown() override {
        Pop3Proxy::limits() = saved;
        for (auto& relay : relays) {
            relay->kill();
            relay->waitForFinished(5000);
        }
        StartedHub::TearDown();
    }
    void startHub() {
        hub = makeHub();
        QObject::connect(&hub->log(), &ActivityLog::lineWritten, hub.get(),
                         [this](const QString& line) { log << line.mid(20); });
        start();
    }
    // A relay in front of `serverPort` that hands every byte on `delayMs` later (a server
    // far away), optionally hiding PIPELINING; its port.
    quint16 slowed(quint16 serverPort, int delayMs, bool pipelining) {
        const quint16 port = freePort();
        auto relay = std::make_unique<QProcess>();
        QStringList args = {sourceDir() + u"/tests/integration/capa_filter.py",
                            QString::number(port), QString::number(serverPort), u"--delay-ms"_s,
                            QString::number(delayMs)};
        if (pipelining)
            args << u"--keep-pipelining"_s;
        relay->start(u"/usr/bin/python3"_s, args);
        EXPECT_TRUE(relay->waitForReadyRead(10000));
        relays.push_back(std::move(relay));
        return port;
    }
    // A mail program (poplib) checking `user`'s mail through the proxy: STAT, RETR of each,
    // QUIT; it runs while the test pumps events.
    struct MailProgram {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QString folder;
        QList<QByteArray> messages() const {
            QList<QByteArray> all;
            for (int n = 1; QFileInfo::exists(folder + u'/' + QString::number(n) + u".eml"); ++n)
                all << readFile(folder + u'/' + QString::number(n) + u".eml");
            return all;
        }
    };
    MailProgram check(const QByteArray& user, quint16 serverPort,
                      const QByteArray& password = "segreta") {
        static int n = 0;
        MailProgram program;
        program.folder = work.path() + u"/check" + QString::number(++n);
        QDir().mkpath(program.folder);
        program.process->setProcessChannelMode(QProcess::MergedChannels);
        program.process->start(
            u"/usr/bin/python3"_s,
            {sourceDir() + u"/tests/integration/pop3_client.py", u"127.0.0.1"_s,
             QString::number(pop3Port),
             QString::fromUtf8(user) + u"#127.0.0.1:" + QString::number(serverPort),
             QString::fromUtf8(password), program.folder});
        EXPECT_TRUE(program.process->waitForStarted(5000));
        return program;
    }
    bool finished(MailProgram& program, int ms = 120000) {
        return pumpUntil([&] { return program.process->state() == QProcess::NotRunning; }, ms);
    }
    qsizetype logged(const QString& start) const {
        return std::count_if(log.begin(), log.end(),
                             [&](const QString& line) { return line.startsWith(start); });
    }
    QString archivePath() const {
        return sandbox.path(u"spam"_s + QDate::currentDate().toString(u"yyMMdd"_s) + u".txt");
    }
    // Each archive record whole: its header, its reasons, and exactly the header lines of one
    // of `spam`.
    void expectWholeRecords(const QList<QByteArray>& spamMessages) {
        const QByteArray separator = QByteArray(70, '=') + "\r\n";
        const QByteArray archive = readFile(archivePath());
        QList<QByteArray> seen;
        qsizetype at = 0;
        while ((at = archive.indexOf(separator, at)) >= 0) {
            const qsizetype next = archive.indexOf(separator, at + separator.size());
            const QByteArray record =
                archive.mid(at, next < 0 ? -1 : next - at).mid(separator.size());
            at += separator.size();
            EXPECT_TRUE(record.startsWith("Cancellato il: ")) << record.constData();
            const QByteArray rule = "\r\n" + QByteArray(70, '-') + "\r\n";
            const qsizetype body = record.indexOf(rule);
            ASSERT_GT(body, 0) << record.constData();
            EXPECT_TRUE(record.left(body).contains(" Motivo:\r\nMittente non specificato"));
            const QByteArray lines = record.mid(body + rule.size());
            const auto match =
                std::find_if(spamMessages.begin(), spamMessages.end(), [&](const QByteArray& m) {
                    return lines == m.left(m.indexOf("\r\n\r\n") + 4) + "\r\n";
                });
            EXPECT_NE(match, spamMessages.end()) << "a record not whole: " << lines.constData();
            if (match != spamMessages.end())
                seen << *match;
        }
        EXPECT_EQ(seen.size(), spamMessages.size());
        for (const QByteArray& m : spamMessages)
            EXPECT_EQ(seen.count(m), 1) << m.constData();
    }
    // A client of its own on the proxy, with its greeting read.
    struct Raw {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray received;
        bool has(const QByteArray& bytes, qsizetype from = 0) {
            received += socket->readAll();
            return received.indexOf(bytes, from) >= 0;
        }
    };
    Raw connectRaw() {
        Raw c;
        c.socket->connectToHost(u"127.0.0.1"_s, pop3Port);
        EXPECT_TRUE(pumpUntil([&] { return c.has("\r\n"); }));
        return c;
    }
    // Logs `user` in directly on `serverPort` and starts downloading its first message, as a
    // mail program that takes its time: the download stalls with most of it on its way. Where
    // the reply begins in what `c` received.
    qsizetype stallDownload(Raw& c, const QByteArray& user, quint16 serverPort) {
        c.socket->write("USER " + user + "#127.0.0.1:" + QByteArray::number(serverPort) +
                        "\r\nPASS segreta\r\n");
        EXPECT_TRUE(pumpUntil([&] { return c.has("+OK\r\n+OK\r\n"); }, 30000));
        const qsizetype start = c.received.size();
        c.socket->setReadBufferSize(64 * 1024);
        c.socket->write("RETR 1\r\n");
        EXPECT_TRUE(pumpUntil([&] { return c.socket->bytesAvailable() >= 64 * 1024; }));
        return start;
    }
    // Reads on to the end of the stalled download: exactly `message`.
    void expectWholeDownload(Raw& c, qsizetype start, const QByteArray& message) {
        c.socket->setReadBufferSize(0);
        ASSERT_TRUE(pumpUntil([&] { return c.has("\r\n.\r\n", start); }, 60000));
        const QByteArray reply = c.received.mid(start);
        EXPECT_TRUE(reply.startsWith("+OK"));
        EXPECT_TRUE(reply.mid(reply.indexOf("\r\n") + 2) == message + ".\r\n")
            << "the download is not whole";
    }
};

// Two accounts on two servers checked at the same moment: each mail program gets exactly its
// own mail. A third connection during them is greeted, and its failed login (a wrong password)
// is its own: the two go on.
TEST_F(DovecotSessionsTest, TwoAccountsOnTwoServersAtOnce) {
    DovecotServer first, second;
    const QList<QByteArray> alice = mailbox("alice", 12, 4), bob = mailbox("bob", 12, 3);
    first.addUser(u"alice"_s, u"segreta"_s, alice);
    second.addUser(u"bob"_s, u"segreta"_s, bob);
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    startHub();
    const quint16 farFirst = slowed(first.port(), 40, true);
    const quint16 farSecond = slowed(second.port(), 40, false);

    MailProgram a = check("alice", farFirst);
    MailProgram b = check("bob", farSecond);
    ASSERT_TRUE(pumpUntil([&] { return hub->sessions(Nettoria::SessionKind::Pop3) == 2; }));
    Raw third = connectRaw();
    EXPECT_TRUE(third.received.startsWith("+OK Nettoria"));
    third.socket->write("USER alice#127.0.0.1:" + QByteArray::number(first.port()) +
                        "\r\nPASS sbagliata\r\n");
    EXPECT_TRUE(pumpUntil([&] { return third.has("-ERR [AUTH]"); }, 30000));
    EXPECT_EQ(hub->sessions(Nettoria::SessionKind::Pop3), 3) << "all three at work";

    ASSERT_TRUE(finished(a));
    ASSERT_TRUE(finished(b));
    EXPECT_EQ(a.process->readAll().trimmed(), "count 9");
    EXPECT_EQ(b.process->readAll().trimmed(), "count 8");
    EXPECT_EQ(a.messages(), hamOf(alice));
    EXPECT_EQ(b.messages(), hamOf(bob));
    EXPECT_EQ(first.messages(u"alice"_s), 9);
    EXPECT_EQ(second.messages(u"bob"_s), 8);
    EXPECT_EQ(third.socket->state(), QAbstractSocket::ConnectedState);

    pumpUntil([&] { return logged(u"Nettoria pronto"_s) == 2; });
    EXPECT_EQ(hub->contatori().Sessioni, 2);
    EXPECT_EQ(hub->contatori().Messaggi, 24);
    EXPECT_EQ(hub->contatori().Spam, 7);
    EXPECT_EQ(logged(u"Msg#"_s), 7);
    EXPECT_EQ(logged(u"Cancellazioni confermate per 'alice' su '127.0.0.1:"_s), 1);
    EXPECT_EQ(logged(u"Cancellazioni confermate per 'bob' su '127.0.0.1:"_s), 1);
    expectWholeRecords(spamOf(alice) + spamOf(bob));
}

// Eight mail programs at once, each on its own account: no mail mixed, the counters exact,
// every archive record whole.
TEST_F(DovecotSessionsTest, EightSessionsAtOnce) {
    DovecotServer dovecot;
    QList<QList<QByteArray>> boxes;
    for (int i = 1; i <= Pop3Proxy::kMaxSessions; ++i) {
        const QByteArray user = "utente" + QByteArray::number(i);
        boxes << mailbox(user, 10, 3);
        dovecot.addUser(QString::fromUtf8(user), u"segreta"_s, boxes.last());
    }
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    startHub();
    const quint16 far = slowed(dovecot.port(), 25, true);

    std::vector<MailProgram> programs;
    for (int i = 1; i <= Pop3Proxy::kMaxSessions; ++i)
        programs.push_back(check("utente" + QByteArray::number(i), far));
    int most = 0;
    for (MailProgram& program : programs)
        ASSERT_TRUE(pumpUntil(
            [&] {
                most = std::max(most, hub->sessions(Nettoria::SessionKind::Pop3));
                return program.process->state() == QProcess::NotRunning;
            },
            120000));
    EXPECT_GE(most, 6) << "the sessions ran at once";
    QList<QByteArray> spamMessages;
    for (int i = 0; i < Pop3Proxy::kMaxSessions; ++i) {
        EXPECT_EQ(programs[i].process->readAll().trimmed(), "count 7") << i;
        EXPECT_EQ(programs[i].messages(), hamOf(boxes[i])) << i;
        EXPECT_EQ(dovecot.messages(u"utente"_s + QString::number(i + 1)), 7) << i;
        spamMessages += spamOf(boxes[i]);
    }
    pumpUntil([&] { return logged(u"Nettoria pronto"_s) == Pop3Proxy::kMaxSessions; });
    EXPECT_EQ(hub->contatori().Sessioni, 8);
    EXPECT_EQ(hub->contatori().Messaggi, 80);
    EXPECT_EQ(hub->contatori().Spam, 24);
    EXPECT_EQ(LeggiIni(u"Contatori"_s, u"Spam"_s, QString(), ini()), u"24");
    EXPECT_EQ(logged(u"Msg#"_s), 24);
    expectWholeRecords(spamMessages);
    // Each session's message file went with it.
    EXPECT_TRUE(QDir(sandbox.folder()).entryList({u"mail*.tmp"_s}, QDir::Files).isEmpty());
}

// A large mailbox behind a slow server that takes one command at a time: each check answers
// the password within its time, deleting the spam it found; the next checks go on where the
// last stopped, and together they finish the mailbox. What the log and the counters claim is
// what the server confirmed.
TEST_F(DovecotSessionsTest, AScanFitsItsTimeAndTheNextChecksFinishTheMailbox) {
    Pop3Proxy::limits().scanBudgetSeconds = 3;
    DovecotServer dovecot;
    const QList<QByteArray> messages = mailbox("alice", 80, 5);
    dovecot.addUser(u"alice"_s, u"segreta"_s, messages);
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    startHub();
    const quint16 far = slowed(dovecot.port(), 25, false);

    int checks = 0;
    for (bool more = true; more; ++checks) {
        ASSERT_LT(checks, 8) << "the checks do not finish the mailbox";
        log.clear();
        Raw c = connectRaw();
        QElapsedTimer clock;
        clock.start();
        c.socket->write("USER alice#127.0.0.1:" + QByteArray::number(far) + "\r\nPASS segreta\r\n");
        ASSERT_TRUE(pumpUntil([&] { return c.has("+OK\r\n+OK\r\n"); }, 60000));
        // The time allowed, then what was decided committed: QUIT, its pause, a new login.
        EXPECT_LT(clock.elapsed(), 3000 + 6000) << "check " << checks;
        // The mail program sees only the messages judged so far and kept, never one the scan
        // had no time for: those wait on the server for the next check.
        const qsizetype from = c.received.size();
        c.socket->write("STAT\r\n");
        ASSERT_TRUE(pumpUntil([&] { return c.has("\r\n", from); }));
        const QByteArray stat = c.received.mid(from).trimmed();
        EXPECT_EQ(stat.split(' ').value(1).toLongLong(),
                  hub->contatori().Messaggi - hub->contatori().Spam)
            << stat.constData();
        c.socket->write("QUIT\r\n");
        ASSERT_TRUE(pumpUntil([&] { return logged(u"Nettoria pronto"_s) == 1; }));
        more = logged(u"Tempo del controllo esaurito"_s) > 0;
    }
    EXPECT_GE(checks, 2);
    EXPECT_EQ(dovecot.messages(u"alice"_s), 64);
    EXPECT_EQ(hub->contatori().Messaggi, 80) << "each message judged once";
    EXPECT_EQ(hub->contatori().Spam, 16);
    EXPECT_EQ(LeggiIni(u"Contatori"_s, u"Spam"_s, QString(), ini()), u"16");

    // A mailbox that did not change costs one listing: nothing is fetched.
    log.clear();
    MailProgram program = check("alice", far);
    ASSERT_TRUE(finished(program));
    EXPECT_EQ(program.messages(), hamOf(messages));
    EXPECT_EQ(hub->contatori().Messaggi, 80);
    EXPECT_EQ(logged(u"64 msg, 0 spam, "_s), 1) << log.join(u'\n').toStdString();
}

// A message judged legitimate is fetched once while it stays on the server; its verdict is
// forgotten when it leaves, and a new message is judged.
TEST_F(DovecotSessionsTest, VerdictsAreRememberedByUidlUntilTheMessageLeaves) {
    DovecotServer dovecot;
    const QList<QByteArray> messages = mailbox("alice", 4, 4);
    dovecot.addUser(u"alice"_s, u"segreta"_s, messages);
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    startHub();
    const QString memory = sandbox.path(u"uidl.txt"_s);
    const QByteArray account = "alice#127.0.0.1:" + QByteArray::number(dovecot.port());
    const auto remembered = [&] { return readFile(memory).count(QByteArray(account + '\t')); };

    MailProgram first = check("alice", dovecot.port());
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.messages(), hamOf(messages));
    EXPECT_EQ(hub->contatori().Messaggi, 4);
    EXPECT_EQ(remembered(), 3);
    EXPECT_EQ(QFileInfo(memory).permissions() & 0x00ff, QFileDevice::Permissions());

    // The mail program deletes the first message: no message is fetched by the scan.
    Raw c = connectRaw();
    c.socket->write("USER " + account + "\r\nPASS segreta\r\n");
    ASSERT_TRUE(pumpUntil([&] { return c.has("+OK\r\n+OK\r\n"); }, 30000));
    c.socket->write("DELE 1\r\nQUIT\r\n");
    ASSERT_TRUE(pumpUntil([&] { return c.socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(hub->contatori().Messaggi, 4);
    EXPECT_EQ(dovecot.messages(u"alice"_s), 2);

    // Its verdict goes; a new message is judged, and remembered.
    dovecot.deliver(u"alice"_s, ham("alice", 99));
    MailProgram third = check("alice", dovecot.port());
    ASSERT_TRUE(finished(third));
    EXPECT_EQ(third.messages().size(), 3);
    EXPECT_EQ(hub->contatori().Messaggi, 5);
    EXPECT_EQ(remembered(), 3);
}

// A mail program that gives up during the scan: the deletions decided by then are committed
// with QUIT, and the log and the counters say exactly what left the server.
TEST_F(DovecotSessionsTest, AClientLeavingDuringTheScanCommitsTheDecidedDeletions) {
    DovecotServer dovecot;
    const QList<QByteArray> messages = mailbox("alice", 60, 2);
    dovecot.addUser(u"alice"_s, u"segreta"_s, messages);
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    startHub();
    const quint16 far = slowed(dovecot.port(), 25, false);

    Raw c = connectRaw();
    c.socket->write("USER alice#127.0.0.1:" + QByteArray::number(far) + "\r\nPASS segreta\r\n");
    ASSERT_TRUE(pumpUntil([&] { return hub->contatori().Messaggi >= 8; }, 30000));
    c.socket->abort();
    ASSERT_TRUE(pumpUntil([&] { return logged(u"Nettoria pronto"_s) == 1; }, 30000));
    const qsizetype deleted = logged(u"Msg#"_s);
    EXPECT_GE(deleted, 4);
    EXPECT_EQ(dovecot.messages(u"alice"_s), 60 - deleted);
    EXPECT_EQ(hub->contatori().Spam, deleted);
    EXPECT_LT(hub->contatori().Messaggi, 60) << "the scan stopped judging";
    EXPECT_EQ(logged(u"Riconnessione ok."_s), 0);
    EXPECT_EQ(logged(u"60 msg, "_s + QString::number(deleted) + u" spam, "), 1)
        << log.join(u'\n').toStdString();
}

// A mail is sent, and its SMTP session ends, in the middle of a large download: the
// download goes on and arrives whole.
TEST_F(DovecotSessionsTest, AnSmtpSessionEndingDuringARetrLeavesTheDownloadWhole) {
    const QByteArray big = largeHam("alice");
    DovecotServer dovecot;
    dovecot.addUser(u"alice"_s, u"segreta"_s, {big});
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    const quint16 sinkPort = freePort();
    QTemporaryDir sent;
    QProcess sink;
    sink.start(u"/usr/bin/python3"_s, {sourceDir() + u"/tests/integration/smtp_sink.py",
                                       QString::number(sinkPort), sent.path()});
    ASSERT_TRUE(sink.waitForReadyRead(20000));
    set(u"Smtp"_s, QString::number(smtpPort));
    set(u"DefaultSMTP"_s, u"127.0.0.1:"_s + QString::number(sinkPort));
    startHub();

    Raw c = connectRaw();
    const qsizetype start = stallDownload(c, "alice", dovecot.port());

    writeFile(work.path() + u"/mail.eml", ham("bruno", 1));
    QProcess swaks;
    swaks.start(u"swaks"_s,
                {u"--server"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(smtpPort), u"--from"_s,
                 u"alice@example.it"_s, u"--to"_s, u"bruno@example.it"_s, u"--data"_s,
                 u'@' + work.path() + u"/mail.eml", u"--timeout"_s, u"30"_s});
    ASSERT_TRUE(pumpUntil([&] { return swaks.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(swaks.exitCode(), 0) << swaks.readAll().constData();
    ASSERT_TRUE(pumpUntil([&] { return logged(u"Sessione SMTP locale terminata"_s) == 1; }));
    EXPECT_EQ(hub->sessions(Nettoria::SessionKind::Pop3), 1);

    expectWholeDownload(c, start, big);
    EXPECT_TRUE(QFileInfo::exists(sent.filePath(u"1.eml"_s)));
    sink.closeWriteChannel();
    sink.kill();
    sink.waitForFinished(5000);
}

// A session whose server goes away in the middle of its scan ends its own work only: its mail
// program is told and stays connected until it quits, nothing is logged or counted as
// deleted, and another session's download, under way all the while, arrives whole.
TEST_F(DovecotSessionsTest, AnUpstreamFailureResetsItsOwnSessionOnly) {
    const QByteArray big = largeHam("alice");
    const QList<QByteArray> bobs = mailbox("bob", 200, 2);
    DovecotServer dovecot;
    dovecot.addUser(u"alice"_s, u"segreta"_s, {big});
    dovecot.addUser(u"bob"_s, u"segreta"_s, bobs);
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    startHub();
    const quint16 far = slowed(dovecot.port(), 25, false);

    Raw a = connectRaw();
    const qsizetype start = stallDownload(a, "alice", dovecot.port());
    Raw b = connectRaw();
    b.socket->write("USER bob#127.0.0.1:" + QByteArray::number(far) + "\r\nPASS segreta\r\n");
    ASSERT_TRUE(pumpUntil([&] { return hub->contatori().Messaggi >= 4; }, 30000));
    // The far server's link goes down.
    relays.back()->kill();
    ASSERT_TRUE(pumpUntil([&] { return b.has("-ERR"); }, 30000));
    const QByteArray told =
        "-ERR Connection closed by 127.0.0.1:" + QByteArray::number(far) + "\r\n";
    EXPECT_TRUE(b.received.endsWith(told)) << b.received.constData();
    EXPECT_EQ(logged(u"Msg#"_s), 0);
    EXPECT_EQ(hub->contatori().Spam, 0);
    EXPECT_EQ(dovecot.messages(u"bob"_s), 200);
    EXPECT_EQ(hub->sessions(Nettoria::SessionKind::Pop3), 2);

    expectWholeDownload(a, start, big);
    b.socket->write("QUIT\r\n");
    EXPECT_TRUE(pumpUntil([&] { return b.socket->state() == QAbstractSocket::UnconnectedState; }));
    a.socket->write("QUIT\r\n");
    EXPECT_TRUE(pumpUntil([&] { return logged(u"Nettoria pronto"_s) == 2; }));
    EXPECT_EQ(dovecot.messages(u"alice"_s), 1);
}

} // namespace

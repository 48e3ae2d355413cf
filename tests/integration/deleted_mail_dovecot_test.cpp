// The deleted mail joined to real sessions, through the proxy in this process, against a
// real dovecot and a real mail program (Python's poplib): every spam that leaves the server
// is kept byte for byte, a copy that cannot be stored deletes nothing, and a restored message
// is offered to its own account only, under the same UIDL, until the mail program deletes it.
#include "deleted/deleted_mail_store.h"
#include "dovecot_server.h"
#include "pop3/restored_mail_filter.h"
#include "support/started_hub.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray ham(int n) {
    return "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\nSubject: lettera " +
           QByteArray::number(n) + "\r\nMessage-ID: <h" + QByteArray::number(n) +
           "@example.it>\r\n\r\ncaro Mario,\r\nriga due\r\n";
}
// No sender: spam by the built-in tests. Its body has lines that begin with a dot, and
// `padding` lines more.
QByteArray spam(int n, int padding = 0) {
    QByteArray message = "To: mario@example.it\r\nSubject: offerta " + QByteArray::number(n) +
                         "\r\nMessage-ID: <s" + QByteArray::number(n) +
                         "@example.it>\r\n\r\ncompra ora\r\n.punto\r\n..due punti\r\n.\r\n";
    for (int line = 0; line < padding; ++line)
        message += "riga di riempimento " + QByteArray::number(line) + "\r\n";
    return message + "fine\r\n";
}

class DeletedMailDovecotTest : public StartedHub, public ::testing::WithParamInterface<bool> {
protected:
    QTemporaryDir work;
    DovecotServer dovecot;
    std::unique_ptr<QProcess> relay;
    QList<int> deletedSignals;

    void SetUp() override {
        if (!QFileInfo::exists(u"/usr/sbin/dovecot"_s))
            NETTORIA_MISSING_PEER("dovecot is not installed");
        setPop3Only(20);
    }
    void TearDown() override {
        if (relay) {
            relay->kill();
            relay->waitForFinished(5000);
        }
        StartedHub::TearDown();
    }
    bool pipelined() const { return GetParam(); }
    // Starts dovecot with `mail` for mario and luigi's, and the hub; one command at a time,
    // the server is reached through a relay that hides PIPELINING.
    void startAll(const QList<QByteArray>& mario, const QList<QByteArray>& luigi = {ham(99)}) {
        dovecot.addUser(u"mario"_s, u"segreta"_s, mario);
        dovecot.addUser(u"luigi"_s, u"segreta"_s, luigi);
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
        serverPort = dovecot.port();
        if (!pipelined()) {
            serverPort = freePort();
            relay = std::make_unique<QProcess>();
            relay->start(u"/usr/bin/python3"_s,
                         {sourceDir() + u"/tests/integration/capa_filter.py",
                          QString::number(serverPort), QString::number(dovecot.port())});
            ASSERT_TRUE(relay->waitForReadyRead(10000));
        }
        hub = makeHub();
        QObject::connect(hub.get(), &Nettoria::mailDeleted, hub.get(),
                         [this](int count) { deletedSignals << count; });
        start();
    }
    quint16 serverPort = 0;

    struct Check {
        int exitCode = -1;
        QList<QByteArray> messages;
        QList<QByteArray> uidls; // the unique ids, in order
    };
    // One session of the mail program for `user`, to its end; `mode` as pop3_client.py takes.
    // With a `fileLimit`, this process (not the mail program) writes no file beyond it
    // meanwhile, as on a full disk.
    Check check(const QByteArray& user, const QString& mode = {}, rlim_t fileLimit = 0) {
        static int n = 0;
        const QString folder = work.path() + u"/check" + QString::number(++n);
        QDir().mkpath(folder);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args = {sourceDir() + u"/tests/integration/pop3_client.py",
                            u"127.0.0.1"_s,
                            QString::number(pop3Port),
                            QString::fromUtf8(user) + u"#127.0.0.1:" + QString::number(serverPort),
                            u"segreta"_s,
                            folder};
        if (!mode.isEmpty())
            args << mode;
        process.start(u"/usr/bin/python3"_s, args);
        EXPECT_TRUE(process.waitForStarted(5000));
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (fileLimit > 0) {
            struct rlimit limit = saved;
            limit.rlim_cur = fileLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        EXPECT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 120000));
        // The session ends on the proxy's side too (a restored message leaves the queue then).
        pumpUntil([&] { return hub->sessions(Nettoria::SessionKind::Pop3) == 0; }, 10000);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        Check result;
        result.exitCode = process.exitCode();
        for (int m = 1; QFileInfo::exists(folder + u'/' + QString::number(m) + u".eml"); ++m)
            result.messages << readFile(folder + u'/' + QString::number(m) + u".eml");
        for (const QByteArray& line : readFile(folder + u"/uidl.txt").split('\n'))
            if (!line.isEmpty())
                result.uidls << line.mid(line.indexOf(' ') + 1);
        EXPECT_EQ(result.exitCode, 0) << process.readAll().constData();
        return result;
    }
    DeletedMailStore store() const { return DeletedMailStore(sandbox.folder()); }
    QList<QByteArray> kept() const {
        QList<QByteArray> messages;
        for (const DeletedMessage& message : store().list())
            messages << store().read(message.id).value_or(QByteArray());
        std::sort(messages.begin(), messages.end());
        return messages;
    }
    static QList<QByteArray> sorted(QList<QByteArray> messages) {
        std::sort(messages.begin(), messages.end());
        return messages;
    }
};

// Every spam that left the server is in the store byte for byte, under its account and its
// reasons, and the hub hears how many; the mail program gets the rest.
TEST_P(DeletedMailDovecotTest, EverySpamThatLeavesTheServerIsKeptWhole) {
    const QList<QByteArray> spams = {spam(1), spam(2, 20000), spam(3)};
    startAll({ham(1), spams[0], ham(2), spams[1], spams[2], ham(3)});
    const Check first = check("mario");
    EXPECT_EQ(first.messages, QList<QByteArray>({ham(1), ham(2), ham(3)}));
    EXPECT_EQ(dovecot.messages(u"mario"_s), 3);
    EXPECT_EQ(kept(), sorted(spams));
    for (const DeletedMessage& message : store().list()) {
        EXPECT_EQ(message.account, u"mario#127.0.0.1:"_s + QString::number(serverPort));
        EXPECT_EQ(message.reasons, QStringList({u"Mittente non specificato o non valido"_s}))
            << message.reasons.join(u'|').toStdString();
    }
    EXPECT_EQ(deletedSignals, QList<int>({3}));
}

// A copy that cannot be written whole (here the file size limit of a full disk) deletes
// nothing: the message stays on the server, and one that could be kept goes.
TEST_P(DeletedMailDovecotTest, ACopyThatCannotBeStoredDeletesNothing) {
    const QByteArray large = spam(2, 20000); // about 600 KB
    startAll({spam(1), large, ham(1)});
    const Check first = check("mario", {}, 256 * 1024);
    EXPECT_EQ(first.messages, QList<QByteArray>({large, ham(1)}));
    EXPECT_EQ(dovecot.messages(u"mario"_s), 2);
    EXPECT_EQ(kept(), QList<QByteArray>({spam(1)}));
    const QStringList lines = logTexts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(u"impossibile conservare il messaggio 2"_s) &&
               line.contains(u"lasciato sul server"_s);
    })) << lines.join(u'\n').toStdString();
}

// A restored message waits for its own account: a mail program that leaves mail on the
// server sees it under the same UIDL session after session (and so fetches it once), RSET
// brings back its deletion, another account never sees it, and once the mail program has
// deleted it and ended with QUIT, the next session no longer offers it.
TEST_P(DeletedMailDovecotTest, ARestoredMessageIsOfferedToItsAccountUntilDeleted) {
    startAll({ham(1), spam(1), spam(2)}, {ham(7)});
    check("mario");
    EXPECT_EQ(check("luigi").messages, QList<QByteArray>({ham(7)}));
    ASSERT_EQ(store().list().size(), 2);
    const QString id = store().list().constFirst().id;
    const QByteArray restored = *store().read(id);
    ASSERT_EQ(store().restore(id), DeletedMailStore::Result::Done);

    const Check leaves = check("mario");
    EXPECT_EQ(leaves.messages, QList<QByteArray>({ham(1), restored}));
    ASSERT_EQ(leaves.uidls.size(), 2);
    EXPECT_EQ(leaves.uidls[1], pop3::RestoredMailFilter::Uidl(id));
    EXPECT_EQ(check("mario").uidls, leaves.uidls);
    EXPECT_EQ(check("luigi").messages, QList<QByteArray>({ham(7)}));
    EXPECT_EQ(check("mario", u"--delete-then-rset"_s).messages,
              QList<QByteArray>({ham(1), restored}));

    EXPECT_EQ(check("mario", u"--delete"_s).messages, QList<QByteArray>({ham(1), restored}));
    EXPECT_EQ(dovecot.messages(u"mario"_s), 0);
    const Check after = check("mario");
    EXPECT_TRUE(after.messages.isEmpty());
    EXPECT_TRUE(after.uidls.isEmpty());
    EXPECT_TRUE(store().queue(u"mario#127.0.0.1:"_s + QString::number(serverPort)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothWays, DeletedMailDovecotTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pipelined" : "OneAtATime"; });

} // namespace

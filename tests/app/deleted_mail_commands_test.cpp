// The commands over the deleted mail, run as nettoriad: the list, a message byte for byte, a
// restore (logged, with its sender made a friend on request), an unknown id refused with
// status 2; and all of it beside a running copy of the program on the same folder.
#include "core/ini_file.h"
#include "deleted/deleted_mail_store.h"
#include "filter/learned_filter.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::Sandbox;

// The account form is name#host. The second account below also carries a port, as in ":995".
const QString kAccount = u"mario#pop.example.it"_s;
// The subject is MIME-encoded and the list must show it decoded. One body line starts with a dot.
const QByteArray kInvoice = "From: Acme Fatture <fatture@acme.example>\r\n"
                            "Subject: =?utf-8?Q?Fattura_n=C2=B0_12?=\r\n"
                            "\r\n"
                            ".riga col punto\r\n"
                            "bytes \xa4\xff\x00 e LF nudo\n"
                            "fine\r\n";
// This message has no From header, so its sender column is empty and --friend has nobody to add.
const QByteArray kNoSender = "Subject: senza mittente\r\n\r\ntesto\r\n";

class DeletedMailCommandsTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    // The store is opened on the same folder the subprocess gets, so the test can seed messages
    // and then see what the commands changed.
    DeletedMailStore store{sandbox.folder()};
    QString invoice;
    QString noSender;

    // add returns each message's id through its last argument. The second message is dated 60 s
    // later, which fixes the list order and times, 09:30:05 then 09:31:05. The reasons are given
    // as a list.
    void SetUp() override {
        const QDateTime when(QDate(2025, 3, 12), QTime(9, 30, 5));
        ASSERT_TRUE(store.add(kAccount, {u"Destinatario vuoto o invalido"_s, u"Oggetto: x"_s},
                              kInvoice, when, &invoice));
        ASSERT_TRUE(store.add(u"luigi#pop.altro.it:995"_s, {u"Mittente vuoto"_s}, kNoSender,
                              when.addSecs(60), &noSender));
    }

    struct Run {
        int status = -1;
        QByteArray out;
        QString err;
    };
    // --folder with the sandbox always comes first. stdout stays raw bytes so --deleted-show can
    // be compared byte for byte.
    Run run(const QStringList& args) const {
        QProcess process;
        process.start(test::binDir() + u"/nettoriad",
                      QStringList{u"--folder"_s, sandbox.folder()} + args);
        Run result;
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "still running: " << args.join(u' ').toStdString();
            return result;
        }
        result.status = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    QString friendsSection() const {
        // An empty string means no friend was added. In the friend test, the section's text is
        // each name followed by a NUL character.
        return LeggiSezione(sandbox.path(u"user.ini"_s), u"Friends"_s);
    }
};

TEST_F(DeletedMailCommandsTest, ListsOneTabSeparatedLinePerMessage) {
    // Restoring the second message first sets its state column to "ripristinato", while the
    // invoice's last column stays empty. The columns are id, date and time, account, sender,
    // decoded subject, the reasons joined by " | ", and state.
    ASSERT_EQ(store.restore(noSender), DeletedMailStore::Result::Done);
    const Run result = run({u"--deleted"_s});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.out),
              invoice +
                  u"\t2025-03-12 09:30:05\tmario#pop.example.it\tAcme Fatture "
                  u"<fatture@acme.example>\tFattura n° 12\tDestinatario vuoto o invalido | "
                  u"Oggetto: x\t\n"_s +
                  noSender +
                  u"\t2025-03-12 09:31:05\tluigi#pop.altro.it:995\t\tsenza mittente\tMittente "
                  u"vuoto\tripristinato\n"_s);
}

TEST_F(DeletedMailCommandsTest, ShowsTheMessageByteForByte) {
    const Run result = run({u"--deleted-show"_s, invoice});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, kInvoice);
    EXPECT_TRUE(result.err.isEmpty());
}

TEST_F(DeletedMailCommandsTest, AnUnknownOrMissingIdIsRefusedWithStatusTwo) {
    const struct {
        QStringList args;
        QString error;
    } cases[] = {
        {{u"--deleted-show"_s, u"250101-000000-0000"_s},
         u"nessun messaggio eliminato ha l'ID '250101-000000-0000'"_s},
        {{u"--deleted-show"_s, u"../nettoria.ini"_s}, u"nessun messaggio eliminato ha l'ID"_s},
        {{u"--restore"_s, u"250101-000000-0000"_s, u"--friend"_s},
         u"nessun messaggio eliminato ha l'ID"_s},
        {{u"--deleted-show"_s}, u"vuole l'ID di un messaggio eliminato"_s},
        {{u"--restore"_s, invoice, noSender}, u"vuole l'ID di un messaggio eliminato"_s},
        {{u"--restore"_s, invoice, u"--amico"_s}, u"opzione sconosciuta"_s},
    };
    for (const auto& c : cases) {
        const Run result = run(c.args);
        const std::string args = c.args.join(u' ').toStdString();
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_TRUE(result.out.isEmpty()) << args;
        EXPECT_TRUE(result.err.contains(c.error)) << args << ": " << result.err.toStdString();
    }
    // None of the refused commands queued a message or added a friend.
    EXPECT_TRUE(store.queue(kAccount).isEmpty());
    EXPECT_TRUE(friendsSection().isEmpty());
}

TEST_F(DeletedMailCommandsTest, RestoreQueuesTheMessageAndLogsIt) {
    const Run result = run({u"--restore"_s, invoice});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("mario#pop.example.it")) << result.out.constData();
    // The host is cased differently here, yet the queue is still found.
    const QList<QueuedMessage> queue = store.queue(u"mario#POP.example.it"_s);
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.first().bytes, kInvoice);
    EXPECT_TRUE(friendsSection().isEmpty());
    EXPECT_TRUE(test::logTexts(sandbox.path(u"Nettoria.log"_s))
                    .contains(u"Messaggio ripristinato: Acme Fatture <fatture@acme.example> per "
                              u"mario#pop.example.it"_s));
    // The learned filter of the folder knows it as legitimate mail.
    LearnedFilter learned;
    // Restore also trains the folder's learned filter. It is reopened from disk after the
    // subprocess has ended.
    ASSERT_TRUE(learned.open(sandbox.folder(), true));
    EXPECT_EQ(learned.store().learnedAs(LearnedFilter::digest(kInvoice)), 0);
    EXPECT_EQ(learned.store().hamMessages(), 1);
}

TEST_F(DeletedMailCommandsTest, RestoreWithFriendAddsTheSenderOnce) {
    Run result = run({u"--restore"_s, invoice, u"--friend"_s});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("Mittente fatture@acme.example aggiunto agli Amici."));
    EXPECT_EQ(
        LeggiIni(u"Friends"_s, u"fatture@acme.example"_s, QString(), sandbox.path(u"user.ini"_s)),
        u"1"_s);
    // A second restore with --friend still succeeds, and it reports that the sender is already a
    // friend instead of adding it again.
    result = run({u"--restore"_s, invoice, u"--friend"_s});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.contains("è già tra gli Amici")) << result.out.constData();
    // Restored, but there is nobody to befriend.
    result = run({u"--restore"_s, noSender, u"--friend"_s});
    // Status 1: the message was restored, as the queue below shows, but the friend part failed.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(u"non ha un indirizzo"_s));
    EXPECT_EQ(store.queue(u"luigi#pop.altro.it:995"_s).size(), 1);
    // Only one name is in the section, so the repeated --friend added no duplicate.
    EXPECT_EQ(friendsSection(), u"fatture@acme.example"_s + QChar(0));
}

// The commands take no lock of the program: they work while a copy of it serves the folder.
TEST_F(DeletedMailCommandsTest, WorkBesideARunningCopy) {
    // Both ports are free ones, so the running copy cannot clash with another process.
    test::writeSettings(sandbox.path(u"nettoria.ini"_s),
                        {{u"Pop3"_s, QString::number(test::freePort())},
                         {u"Smtp"_s, QString::number(test::freePort())},
                         {u"Wizard"_s, u"1"_s},
                         // The messages of the fixture are old: the start's expiry spares them.
                         {u"KeepDays"_s, u"36500"_s}});
    QProcess running;
    running.start(test::binDir() + u"/nettoriad", {u"--folder"_s, sandbox.folder()});
    ASSERT_TRUE(running.waitForStarted(5000));
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    // stdout is polled in 200 ms steps until the copy reports "attivato", or until 20 s have
    // passed.
    while (!out.contains("attivato") && !deadline.hasExpired()) {
        running.waitForReadyRead(200);
        out += running.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("attivato")) << out.constData();

    // One line for each of the two seeded messages.
    EXPECT_EQ(run({u"--deleted"_s}).out.count('\n'), 2);
    EXPECT_EQ(run({u"--restore"_s, invoice}).status, 0);
    EXPECT_EQ(store.queue(kAccount).size(), 1);
    EXPECT_EQ(running.state(), QProcess::Running);
    // The copy is stopped and waited for, so it does not outlive the test's sandbox.
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(10000));
}

} // namespace
} // namespace nettoria

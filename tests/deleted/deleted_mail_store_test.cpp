// The store of deleted messages: a message kept byte for byte with what recognises it,
// whole or not at all (a size limit, a full disk), restored into its account's queue and out
// of it, deleted for good, expired by age and by size, and written by several processes at
// once.
#include "core/activity_log.h"
#include "core/options.h"
#include "deleted/deleted_mail_store.h"
#include "deleted/expiry_schedule.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::Sandbox;

const QString kAccount = u"mario#pop.example.it"_s;
const QDateTime kMorning(QDate(2025, 3, 12), QTime(9, 30, 5));

// A message with what the store reads (an encoded sender and subject) and what it must keep
// as it is: a line that begins with a dot, a bare LF, bytes that are no UTF-8.
QByteArray message(const QByteArray& subject = "=?utf-8?Q?Fattura_n=C2=B0_12?=",
                   qsizetype bodyBytes = 0) {
    QByteArray bytes = "Received: from relay.example.it\r\n"
                       "From: =?iso-8859-1?Q?Societ=E0?= Acme <fatture@acme.example>\r\n"
                       "To: mario@example.it\r\n"
                       "Subject: " +
                       subject +
                       "\r\n"
                       "\r\n"
                       "Gentile cliente,\r\n"
                       ".una riga che inizia con il punto\r\n"
                       "LF nudo\nprezzo: 10 \xa4\r\n";
    bytes += QByteArray(bodyBytes, 'x');
    return bytes;
}

int mode(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The names in the store's folder, lock file apart.
QStringList files(const DeletedMailStore& store) {
    QStringList names =
        QDir(store.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(u".lock"_s);
    return names;
}

// Runs `child` in a forked process; true when it ended with status 0.
template <class F> bool inChild(F child) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DeletedMailStoreTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    ActivityLog log;
    DeletedMailStore store{sandbox.folder()};

    void SetUp() override {
        log.setFile(sandbox.path(u"Nettoria.log"_s));
        log.setLevel(2);
    }
    QString add(const QString& account = kAccount, const QDateTime& when = kMorning,
                const QByteArray& bytes = message()) {
        QString id;
        EXPECT_TRUE(store.add(account, {u"Destinatario vuoto o invalido"_s}, bytes, when, &id));
        return id;
    }
};

TEST_F(DeletedMailStoreTest, KeepsTheBytesAndWhatRecognisesTheMessage) {
    const QString id = add();
    ASSERT_TRUE(DeletedMailStore::IsId(id)) << id.toStdString();
    EXPECT_TRUE(id.startsWith(u"250312-093005-"_s));
    EXPECT_EQ(store.read(id).value_or(QByteArray()), message());

    const QList<DeletedMessage> list = store.list();
    ASSERT_EQ(list.size(), 1);
    const DeletedMessage& kept = list.first();
    EXPECT_EQ(kept.id, id);
    EXPECT_EQ(kept.account, kAccount);
    EXPECT_EQ(kept.deletedAt, kMorning);
    EXPECT_EQ(kept.sender, u"Società Acme <fatture@acme.example>"_s);
    EXPECT_EQ(kept.subject, u"Fattura n° 12"_s);
    EXPECT_EQ(kept.reasons, QStringList{u"Destinatario vuoto o invalido"_s});
    EXPECT_EQ(kept.size, message().size());
    EXPECT_FALSE(kept.restored());

    // The person's alone, whatever the umask.
    EXPECT_EQ(mode(store.folder()), 0700);
    for (const QString& name : files(store))
        EXPECT_EQ(mode(store.folder() + u'/' + name), 0600) << name.toStdString();
}

// A spam's header may carry control characters: what recognises it is plain text on one
// line, so a terminal that lists it is not driven by it.
TEST_F(DeletedMailStoreTest, WhatRecognisesItIsPlainText) {
    const QString id = add(kAccount, kMorning, message("=?utf-8?Q?a=1B]0;titolo=07b=0D=0Ac=09d?="));
    EXPECT_EQ(store.find(id)->subject, u"a ]0;titolo b  c d"_s);
}

TEST_F(DeletedMailStoreTest, AMessageTooLargeOrNeverCommittedLeavesNothing) {
    {
        DeletedMailStore::Writer writer = store.begin(kAccount, {});
        EXPECT_TRUE(writer.write(message()));
        EXPECT_FALSE(writer.write(QByteArray(DeletedMailStore::kMaxMessageSize, 'x')));
        EXPECT_FALSE(writer.commit());
        EXPECT_TRUE(writer.error().contains(u"MB"_s)) << writer.error().toStdString();
    }
    {
        DeletedMailStore::Writer writer = store.begin(kAccount, {});
        EXPECT_TRUE(writer.write(message()));
    }
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_TRUE(files(store).isEmpty()) << files(store).join(u' ').toStdString();
}

// A full disk: the file size limit makes the message's write fail as a full disk does.
TEST_F(DeletedMailStoreTest, AFullDiskKeepsNothingAndSaysSo) {
    ASSERT_TRUE(inChild([this] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        const bool kept =
            store.add(kAccount, {}, message("Grande", 64 * 1024), kMorning, nullptr, &error);
        // A small message still fits.
        return !kept && !error.isEmpty() && store.add(kAccount, {}, message(), kMorning);
    }));
    const QList<DeletedMessage> list = store.list();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(store.read(list.first().id).value_or(QByteArray()), message());
    EXPECT_EQ(files(store).size(), 2) << files(store).join(u' ').toStdString();
}

TEST_F(DeletedMailStoreTest, ARestoredMessageWaitsForItsAccountOnly) {
    const QString id = add();
    const QString other = add(u"luigi#pop.example.it"_s);
    const QDateTime restoredAt = kMorning.addDays(1);
    ASSERT_EQ(store.restore(id, restoredAt), DeletedMailStore::Result::Done);

    // The same mailbox however the login names the server.
    for (const QString& login :
         {kAccount, u"mario#POP.Example.IT"_s, u"mario#pop.example.it:110"_s}) {
        const QList<QueuedMessage> queue = store.queue(login, restoredAt.addSecs(60));
        ASSERT_EQ(queue.size(), 1) << login.toStdString();
        EXPECT_EQ(queue.first().id, id);
        EXPECT_EQ(queue.first().bytes, message());
    }
    for (const QString& login : {u"luigi#pop.example.it"_s, u"Mario#pop.example.it"_s,
                                 u"mario#pop.example.it:995"_s, u"mario#pop.altro.it"_s})
        EXPECT_TRUE(store.queue(login, restoredAt).isEmpty()) << login.toStdString();
    EXPECT_TRUE(store.find(id)->restored());
    EXPECT_FALSE(store.find(other)->restored());
    EXPECT_TRUE(
        test::logTexts(sandbox.path(u"Nettoria.log"_s))
            .contains(u"Messaggio ripristinato: Società Acme <fatture@acme.example> per "_s +
                      kAccount));

    // Offered for two weeks at most.
    EXPECT_EQ(store.queue(kAccount, restoredAt.addDays(14).addSecs(-1)).size(), 1);
    EXPECT_TRUE(store.queue(kAccount, restoredAt.addDays(14)).isEmpty());

    // Deleted by the mail program: out of the queue, until it is restored again.
    store.leaveQueue({id});
    EXPECT_TRUE(store.queue(kAccount, restoredAt).isEmpty());
    EXPECT_TRUE(store.find(id)->delivered);
    ASSERT_EQ(store.restore(id, restoredAt), DeletedMailStore::Result::Done);
    EXPECT_EQ(store.queue(kAccount, restoredAt).size(), 1);
}

TEST_F(DeletedMailStoreTest, UnknownOrMalformedIdsTouchNothing) {
    const QString id = add();
    for (const QString& bad : QStringList{u"250312-093005-ffff"_s, u"../nettoria"_s, u"x"_s,
                                          QString(), id + u".info"_s, u"250312-093005-../"_s}) {
        EXPECT_EQ(store.restore(bad), DeletedMailStore::Result::UnknownId) << bad.toStdString();
        EXPECT_EQ(store.remove(bad), DeletedMailStore::Result::UnknownId) << bad.toStdString();
        EXPECT_FALSE(store.read(bad).has_value()) << bad.toStdString();
    }
    EXPECT_EQ(store.list().size(), 1);
}

TEST_F(DeletedMailStoreTest, DeletedForGoodLeavesNoFile) {
    const QString id = add();
    const QString kept = add();
    ASSERT_EQ(store.restore(id), DeletedMailStore::Result::Done);
    ASSERT_EQ(store.remove(id), DeletedMailStore::Result::Done);
    EXPECT_EQ(store.remove(id), DeletedMailStore::Result::UnknownId);
    EXPECT_FALSE(store.find(id).has_value());
    EXPECT_TRUE(store.queue(kAccount).isEmpty());
    for (const QString& name : files(store))
        EXPECT_TRUE(name.startsWith(kept)) << name.toStdString();
    EXPECT_TRUE(test::logTexts(sandbox.path(u"Nettoria.log"_s))
                    .contains(u"Messaggio eliminato definitivamente: Società Acme "
                              u"<fatture@acme.example> per "_s +
                              kAccount));

    // A copy taken back (the server kept its message) goes without a word.
    const int lines = test::logTexts(sandbox.path(u"Nettoria.log"_s)).size();
    EXPECT_EQ(store.withdraw(kept), DeletedMailStore::Result::Done);
    EXPECT_TRUE(files(store).isEmpty());
    EXPECT_EQ(test::logTexts(sandbox.path(u"Nettoria.log"_s)).size(), lines);
}

TEST_F(DeletedMailStoreTest, ExpiresByAgeThenOldestFirstBySizeSparingTheQueue) {
    const QDateTime now = kMorning.addDays(40);
    const QString old = add(kAccount, now.addDays(-31));
    const QString oldQueued = add(kAccount, now.addDays(-35));
    ASSERT_EQ(store.restore(oldQueued, now.addDays(-1)), DeletedMailStore::Result::Done);
    const QString recent = add(kAccount, now.addDays(-29));
    EXPECT_EQ(store.expire(now, 30, 1024 * 1024), 1);
    QStringList ids;
    for (const DeletedMessage& m : store.list())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{oldQueued, recent}));

    // By size: the oldest go until the rest fits; the queued one stays whatever its age.
    const QString newer = add(kAccount, now.addDays(-2));
    const QString newest = add(kAccount, now.addDays(-1));
    EXPECT_EQ(store.expire(now, 30, 2 * message().size()), 2);
    ids.clear();
    for (const DeletedMessage& m : store.list())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{oldQueued, newest}));
    EXPECT_NE(newer, newest);
    EXPECT_EQ(store.expire(now, 30, 0), 1);
    EXPECT_EQ(store.list().size(), 1);
}

TEST_F(DeletedMailStoreTest, ExpiryClearsLeftoversOnceTheyAreOld) {
    add();
    const QString folder = store.folder();
    test::writeFile(folder + u"/.tmp-1-abc"_s, "half a message");
    test::writeFile(folder + u"/250101-000000-0001.info"_s, "account: x\n");
    EXPECT_EQ(store.expire(kMorning, 30, 1 << 30), 0);
    EXPECT_EQ(files(store).size(), 4); // too young to be another writer's leftovers
    const QDateTime later = QDateTime::currentDateTime().addDays(2);
    store.expire(later, 3650, 1 << 30);
    EXPECT_EQ(files(store).size(), 2) << files(store).join(u' ').toStdString();
}

TEST_F(DeletedMailStoreTest, TheScheduleReadsTheSettingsAndLogsWhatWent) {
    add(kAccount, QDateTime::currentDateTime().addDays(-10));
    Options options;
    options.setStoring(false);
    EXPECT_EQ(ReadKeepSettings(options).days, 30);
    options.setValue(Option::txtKeepDays, u"7"_s);
    ExpirySchedule schedule(store, [&options] { return ReadKeepSettings(options); });
    schedule.start();
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_TRUE(test::logTexts(sandbox.path(u"Nettoria.log"_s))
                    .contains(u"Posta eliminata: 1 messaggio scaduto rimosso"_s));
}

// Several copies of the program keep, restore and expire in one folder at once: every
// message is kept once under its own id, and nothing half-written is left.
TEST_F(DeletedMailStoreTest, SeveralProcessesShareTheFolder) {
    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    const QString first = add();
    QList<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            DeletedMailStore mine(sandbox.folder());
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                ok = mine.add(kAccount, {}, message(QByteArray::number(w * 100 + i)), kMorning) &&
                     ok;
                if (w == 0)
                    ok = mine.restore(first) == DeletedMailStore::Result::Done && ok;
                if (w == 1)
                    mine.expire(kMorning, 30, qint64(1) << 40);
            }
            ::_exit(ok ? 0 : 1);
        }
        children << pid;
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QList<DeletedMessage> list = store.list();
    EXPECT_EQ(list.size(), 1 + kWriters * kEach);
    QSet<QString> subjects;
    for (const DeletedMessage& m : list)
        subjects << m.subject;
    EXPECT_EQ(subjects.size(), list.size());
    EXPECT_EQ(store.queue(kAccount, kMorning).size(), 1);
    for (const QString& name : files(store))
        EXPECT_FALSE(name.startsWith(u".tmp"_s)) << name.toStdString();
}

} // namespace
} // namespace nettoria

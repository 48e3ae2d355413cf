/*
 * Runs MailReader over files built in a Sandbox and checks what its per-message callback receives
 * and what it counts as skipped. readAll wraps one read: it gathers each FoundMessage in order,
 * can ask the reader to stop at a chosen count, and copies the result flag, skipped counts and
 * error text. The three tests cover an mbox split at separator lines, then a tree that mixes
 * single files, maildir folders, links, a pipe and an index file, and finally failures, an early
 * stop and an overlong line.
 */
#include "filter/mail_sources.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// Result of one readAll call: what read() returned, every message handed to the callback, and the
// reader's skipped counts and error text after the read.
struct Read {
    bool ok;
    QList<FoundMessage> messages;
    SkippedFiles skipped;
    QString error;
};

// bodyLines goes to MailReader as the limit on body lines kept in top. A stopAfter of -1 never
// equals a list size, so the callback always continues; with 2 it returns false right after the
// second message is appended.
Read readAll(const QString& path, int bodyLines, int stopAfter = -1) {
    Read result;
    MailReader reader(bodyLines, [&](const FoundMessage& message) {
        result.messages.append(message);
        // Returning false asks the reader to stop; ErrorsStopsAndLimits shows read() then returns
        // false with an empty error.
        return result.messages.size() != stopAfter;
    });
    result.ok = reader.read(path);
    result.skipped = reader.skipped();
    result.error = reader.error();
    return result;
}

QByteArray message(const QByteArray& subject) {
    return "From: a@example.org\nSubject: " + subject + "\n\nline 1\nline 2\nline 3\n";
}

TEST(MailSources, AnMboxGivesItsMessagesCutAsTheScanFetchesThem) {
    Sandbox sandbox;
    const QString mbox = sandbox.path(u"Inbox"_s);
    writeFile(mbox, "From - Tue Oct  1 10:00:00 2002\n"
                    "X-Mozilla-Status: 0001\nDate: Tue, 1 Oct 2002 10:00:00 +0100 (IST)\n" +
                        message("first") + ".hidden dot\n\n" +
                        "From - Wed Oct  2 10:00:00 2002\nX-Mozilla-Status: 0009\n" +
                        message("deleted, not compacted yet") + "\n" +
                        "From - Thu Oct  3 10:00:00 2002\n" + message("third") +
                        "From inside a body line is no separator\n");
    // Two messages come back, not three: the one whose status field reads 0009 is left out, and
    // the closing "From inside..." line stays as body text instead of opening a fourth message.
    const Read r = readAll(mbox, 2);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[0].top,
              "X-Mozilla-Status: 0001\r\n"
              "Date: Tue, 1 Oct 2002 10:00:00 +0100 (IST)\r\n"
              "From: a@example.org\r\nSubject: first\r\n\r\nline 1\r\nline 2\r\n");
    // The Date header's +0100 offset is applied: 10:00 local is 09:00 UTC. The third message has
    // no Date header, so its date stays invalid.
    EXPECT_EQ(r.messages[0].date, QDateTime(QDate(2002, 10, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(r.messages[0].file, mbox);
    EXPECT_TRUE(r.messages[1].top.contains("Subject: third"));
    EXPECT_FALSE(r.messages[1].date.isValid());

    // All body lines: a line that begins with "." is byte-stuffed as a server sends it.
    const Read whole = readAll(mbox, 100);
    EXPECT_TRUE(whole.messages[0].top.contains("\r\n..hidden dot\r\n"));
    // The mbox's last line is part of the third message's body.
    EXPECT_TRUE(whole.messages[1].top.contains("From inside a body line"));
}

TEST(MailSources, FoldersMaildirsAndWhatIsNoMessage) {
    Sandbox sandbox;
    const QString root = sandbox.path(u"mail"_s);
    writeFile(root + u"/a.eml"_s, message("a"));
    // An index file: it yields no message and, as the counts below show, is not counted as skipped
    // either.
    writeFile(root + u"/a.msf"_s, "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    // Maildir layout: cur and new are read, tmp is not, and .Sub is a maildir++ subfolder under
    // Junk.
    writeFile(root + u"/Junk/cur/1:2,S"_s, message("cur"));
    writeFile(root + u"/Junk/new/2"_s, message("new"));
    writeFile(root + u"/Junk/tmp/3"_s, message("being written"));
    writeFile(root + u"/Junk/.Sub/cur/4"_s, message("maildir++ subfolder"));
    writeFile(sandbox.path(u"outside.eml"_s), message("through a link"));
    QFile::link(sandbox.path(u"outside.eml"_s), root + u"/link.eml"_s);
    // A link back to the root; if it were followed the walk would loop.
    QFile::link(root, root + u"/loop"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + u"/fifo"_s).constData(), 0600), 0);

    const Read r = readAll(root, 10);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QStringList subjects;
    for (const FoundMessage& m : r.messages)
        subjects << QString::fromLatin1(m.top.mid(m.top.indexOf("Subject: ") + 9).split('\r')[0]);
    // Expected order is the subfolder first, then cur before new, then the top-level file; the tmp
    // message and the linked outside file are absent.
    EXPECT_EQ(subjects, (QStringList{u"maildir++ subfolder"_s, u"cur"_s, u"new"_s, u"a"_s}));
    // Passed over and counted: the pipe and the two links (the index is no mail at all).
    EXPECT_EQ(r.skipped.notMessages, 1);
    EXPECT_EQ(r.skipped.links, 2);
    EXPECT_EQ(r.skipped.unreadable, 0);
    EXPECT_EQ(r.skipped.text(), u"2 collegamenti simbolici, 1 file che non è un messaggio"_s);

    // A path named on its own is read even through a link.
    EXPECT_EQ(readAll(root + u"/link.eml"_s, 10).messages.size(), 1);
}

TEST(MailSources, ErrorsStopsAndLimits) {
    Sandbox sandbox;
    const Read missing = readAll(sandbox.path(u"nothing"_s), 10);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(u"not found"_s));

    const QString fifo = sandbox.path(u"fifo"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Read special = readAll(fifo, 10);
    EXPECT_FALSE(special.ok);
    EXPECT_TRUE(special.error.contains(u"not a regular file"_s));

    const QString folder = sandbox.path(u"many"_s);
    for (int i = 0; i < 5; ++i)
        writeFile(folder + u'/' + QString::number(i), message("m"));
    // Stopping after two of the five files makes read() false with an empty error, which is how a
    // stop is told apart from a failure.
    const Read stopped = readAll(folder, 10, 2);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.error.isEmpty());
    EXPECT_EQ(stopped.messages.size(), 2);

    // An endless line is cut; what follows it is still read.
    writeFile(sandbox.path(u"long.eml"_s),
              "Subject: long\n\n" + QByteArray(200 * 1024, 'x') + "\nafter\n");
    // A 200 KiB line is shortened so that top stays under 70 KiB, and reading picks up again at
    // the next line end, so "after" is still kept.
    const Read cut = readAll(sandbox.path(u"long.eml"_s), 10);
    ASSERT_EQ(cut.messages.size(), 1);
    EXPECT_LT(cut.messages[0].top.size(), 70 * 1024);
    EXPECT_TRUE(cut.messages[0].top.endsWith("\r\nafter\r\n"));
}

} // namespace

/*
 * Runs the nettoriad binary as a child process against a throwaway settings folder and a sibling
 * mail folder, then checks its stdout, stderr and exit status. ClassifyCommand writes rule files
 * and four messages, and checks that --classify prints one tab-separated verdict per message plus
 * a count line and leaves the settings folder unchanged. LearnCommand writes 200 spam and 200
 * legitimate messages as single files, an mbox and a maildir. It checks the counts reported by
 * --learn-spam, --learn-ham and --unlearn, and the verdicts --classify gives once a store exists.
 * Bad arguments and unreadable paths must end with status 2.
 */
#include "filter/learned_filter.h"
#include "learning_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// Exit code and the UTF-8 decoded standard output and error of one nettoriad run.
struct Outcome {
    int status;
    QString out;
    QString err;
};

// Waits up to 30 seconds. A timeout only records a failed expectation, and the test goes on with
// whatever the process produced.
Outcome nettoriad(const QStringList& args) {
    QProcess process;
    process.start(binDir() + u"/nettoriad"_s, args);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Every file below `folder` with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a dot-file written by the command also shows up as a
    // difference between two snapshots.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

class ClassifyCommand : public testing::Test {
protected:
    // Settings files use CRLF line ends, while messages mix LF and CRLF and one begins with an
    // mbox From line. ReadLines=3 limits how many body lines are searched, which is what lets
    // 1-clean.eml pass with its rule word on line four.
    ClassifyCommand() {
        writeFile(sandbox.path(u"nettoria.ini"_s),
                  "[Nettoria]\r\nReadLines=3\r\nAutoStart=1\r\n[Rules]\r\nNoTo=0\r\n");
        writeFile(sandbox.path(u"rules.ini"_s),
                  "[Subject]\r\nmake money fast=1\r\n[Body]\r\nviagra=1\r\n");
        writeFile(sandbox.path(u"user.ini"_s), "[From]\r\nspammer=1\r\n");
        writeFile(sandbox.path(u"TLD.ini"_s), "[TLD]\r\n.kr=1\r\n");
        // The files are written out of path order, yet the expected output lists a/ before b/.
        writeFile(mail + u"/b/2-subject.eml"_s,
                  "From MAILER-DAEMON Thu Aug 22 13:17:22 2002\n"
                  "From: Someone <someone@example.org>\nSubject: Make money FAST\n\nhi\n");
        writeFile(mail + u"/a/1-clean.eml"_s,
                  "From: Alice <alice@example.org>\r\nTo: bob@example.net\r\n"
                  "Subject: lunch\r\n\r\none\r\ntwo\r\nthree\r\nviagra on line four\r\n");
        // The lone "." line comes first, so the rule word sits on body line two, inside the
        // three-line limit.
        writeFile(mail + u"/b/3-body.eml"_s,
                  "From: Carol <carol@example.org>\nSubject: hi\n\n.\nViagra on line two\n");
        writeFile(mail + u"/b/4-tld.eml"_s, "From: xy@host.example.kr\nSubject: hi\n\n");
    }
    Sandbox sandbox;
    // Messages sit beside the settings folder rather than in it, so the settings snapshot covers
    // only what the command might write there.
    QString mail = sandbox.path(u"../mail"_s);
};

TEST_F(ClassifyCommand, JudgesEachMessageAsTheMailboxScanWouldAndWritesNothing) {
    // Taken before the run, so any file the command adds, changes or removes under the settings
    // folder fails the later comparison.
    const auto before = snapshot(sandbox.folder());
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const Outcome run = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s, mail});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Each line is verdict, tab, path, tab, reason, and a clean message has an empty reason. The
    // reasons quote the rule with a '#  ' prefix that the rule files do not contain.
    const QStringList expected{
        u"ok\t"_s + mail + u"/a/1-clean.eml\t"_s, // the body rule sits past the third line
        u"SPAM\t"_s + mail + u"/b/2-subject.eml\tOggetto '#  make money fast' indesiderato"_s,
        u"SPAM\t"_s + mail + u"/b/3-body.eml\tTesto indesiderato (#  viagra)"_s,
        u"SPAM\t"_s + mail + u"/b/4-tld.eml\tMittente da TLD .kr indesiderato"_s,
        u"4 messages, 3 spam"_s};
    EXPECT_EQ(run.out, expected.join(u'\n') + u'\n') << run.out.toStdString();
    EXPECT_EQ(snapshot(sandbox.folder()), before);
    // AutoStart=1 is set in nettoria.ini, yet classifying must create nothing under the
    // configuration folder.
    EXPECT_TRUE(snapshot(config).isEmpty()); // no autostart entry either
}

TEST_F(ClassifyCommand, LinesAndUnreadableFilesAndWrongArguments) {
    const QString missing = mail + u"/none.eml"_s;
    const Outcome run = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s, u"--lines"_s,
                                   u"4"_s, mail + u"/a/1-clean.eml"_s, missing, mail + u"/a"_s});
    // A missing file leaves the exit status at 0 and only yields an error line.
    EXPECT_EQ(run.status, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"SPAM\t"_s));
    EXPECT_EQ(lines[1],
              u"error\t"_s + missing + u"\tERRORE: file '"_s + missing + u"' non trovato!"_s);
    EXPECT_TRUE(lines[2].startsWith(u"SPAM\t"_s));
    // The error line is not counted, while 1-clean.eml counts both times it was named: 2 messages,
    // both spam.
    EXPECT_EQ(lines[3], u"2 messages, 2 spam"_s);

    // Rejected with status 2 and the usage text: no path, --lines without a value, a negative line
    // count, and an unknown option.
    for (const QStringList& wrong :
         {QStringList{u"--classify"_s}, QStringList{u"--classify"_s, u"--lines"_s},
          QStringList{u"--classify"_s, u"--lines"_s, u"-1"_s, mail},
          QStringList{u"--classify"_s, u"--bogus"_s, mail}}) {
        const Outcome bad = nettoriad(QStringList{u"--folder"_s, sandbox.folder()} + wrong);
        EXPECT_EQ(bad.status, 2) << wrong.join(u' ').toStdString();
        EXPECT_TRUE(bad.err.contains(u"usage:"_s));
    }
}

TEST_F(ClassifyCommand, AnEmptyFolderUsesTheShippedRules) {
    const QString empty = sandbox.path(u"../empty"_s);
    QDir().mkpath(empty);
    writeFile(mail + u"/c/offer.eml"_s,
              "From: a@example.org\nTo: b@example.org\nSubject: Make money fast\n\n");
    // The folder holds no rules.ini or other settings, yet the subject rule still matches, and
    // nothing may be written into the folder.
    const Outcome run = nettoriad({u"--folder"_s, empty, u"--classify"_s, mail + u"/c"_s});
    EXPECT_TRUE(run.out.startsWith(u"SPAM\t"_s)) << run.out.toStdString();
    EXPECT_TRUE(QDir(empty).isEmpty());
}

// `--learn-spam`, `--learn-ham`, `--unlearn`, and what `--classify` makes of what was learned.
class LearnCommand : public testing::Test {
protected:
    // Spam numbers 0 to 149 become separate .eml files and 150 to 199 go into one mbox. Legitimate
    // messages alternate, odd numbers into cur and even into new, 100 each.
    LearnCommand() {
        // 200 of each kind, as message files, an mbox and a maildir.
        for (int n = 0; n < 150; ++n)
            writeFile(mail + u"/spam/"_s + QString::number(n) + u".eml"_s,
                      learningMessage(true, n));
        QByteArray mbox;
        for (int n = 150; n < 200; ++n)
            mbox += "From - Tue Oct  1 10:00:00 2002\n" + learningMessage(true, n) + "\n";
        writeFile(mail + u"/spam.mbox"_s, mbox);
        for (int n = 0; n < 200; ++n)
            writeFile(mail + u"/ham/"_s + (n % 2 ? u"cur/"_s : u"new/"_s) + QString::number(n),
                      learningMessage(false, n));
    }
    // Every call passes the same settings folder, so all runs of one test share one store.
    Outcome learn(const QStringList& args) {
        return nettoriad(QStringList{u"--folder"_s, sandbox.folder()} + args);
    }

    Sandbox sandbox;
    QString mail = sandbox.path(u"../mail"_s);
};

TEST_F(LearnCommand, LearnsFilesMboxesAndMaildirsOnceAndTellsHowMany) {
    // Paths after --learn-spam are counted as spam and those after --learn-ham as legitimate, all
    // in one call.
    const Outcome first = learn({u"--learn-spam"_s, mail + u"/spam"_s, mail + u"/spam.mbox"_s,
                                 u"--learn-ham"_s, mail + u"/ham"_s});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, u"learned 200 spam (0 learned before)\n"
                         u"learned 200 legitimate (0 learned before)\n"
                         u"the filter knows 200 spam and 200 legitimate messages\n"_s);

    // ham/cur holds the 100 odd-numbered messages, all learned already, so none is added and the
    // totals stay at 200 and 200.
    const Outcome again = learn({u"--learn-ham"_s, mail + u"/ham/cur"_s});
    EXPECT_EQ(again.out, u"learned 0 legitimate (100 learned before)\n"
                         u"the filter knows 200 spam and 200 legitimate messages\n"_s);

    // Judged now: the learned filter speaks after the rules found nothing, on the whole
    // message or, without body lines, on who sent it and what it is about.
    writeFile(mail + u"/new/s.eml"_s, learningMessage(true, 9000));
    writeFile(mail + u"/new/h.eml"_s, learningMessage(false, 9000));
    // --score adds a score after the reason. h.eml precedes s.eml in path order, and the third
    // line is the count.
    const Outcome judged = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s,
                                      u"--score"_s, u"--lines"_s, u"50"_s, mail + u"/new"_s});
    const QStringList lines = judged.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << judged.out.toStdString();
    // The clean message has an empty reason, so its score follows two tabs.
    EXPECT_TRUE(lines[0].startsWith(u"ok\t"_s + mail + u"/new/h.eml\t\t0.0"_s));
    EXPECT_TRUE(lines[1].startsWith(u"SPAM\t"_s + mail + u"/new/s.eml\tFiltro statistico ("_s));
    const Outcome headers = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s,
                                       u"--score"_s, u"--lines"_s, u"0"_s, mail + u"/new/s.eml"_s});
    EXPECT_TRUE(headers.out.startsWith(u"SPAM\t"_s + mail + u"/new/s.eml\tFiltro statistico ("_s))
        << headers.out.toStdString();

    // spam/1.eml was learned and is removed, dropping spam from 200 to 199. The two files in new
    // were never learned and are only counted.
    const Outcome unlearned = learn({u"--unlearn"_s, mail + u"/spam/1.eml"_s, mail + u"/new"_s});
    EXPECT_EQ(unlearned.out, u"unlearned 1 (2 not learned)\n"
                             u"the filter knows 199 spam and 200 legitimate messages\n"_s);
}

TEST_F(LearnCommand, WhatAFolderHoldsBesideMessagesIsCountedAndSaid) {
    // The folder holds three symbolic links to spam files, a text file, and a message its owner
    // may write but not read.
    const QString links = sandbox.path(u"../links"_s);
    QDir().mkpath(links);
    for (int n = 0; n < 3; ++n)
        QFile::link(mail + u"/spam/"_s + QString::number(n) + u".eml"_s,
                    links + u'/' + QString::number(n) + u".eml"_s);
    writeFile(links + u"/notes.txt"_s, "not a message\n");
    writeFile(links + u"/locked.eml"_s, learningMessage(true, 9100));
    QFile::setPermissions(links + u"/locked.eml"_s, QFile::WriteOwner);
    // Root reads every file: the locked one then counts as learned, not skipped.
    const bool root = QFile(links + u"/locked.eml"_s).open(QIODevice::ReadOnly);
    const Outcome run = learn({u"--learn-spam"_s, links});
    EXPECT_EQ(run.status, 0);
    // Without root nothing is learned: links are not followed, locked.eml cannot be read and
    // notes.txt holds no message. With root, only locked.eml is learned.
    EXPECT_EQ(run.out, root ? u"learned 1 spam (0 learned before)\n"
                              u"the filter knows 1 spam and 0 legitimate messages\n"_s
                            : u"learned 0 spam (0 learned before)\n"
                              u"the filter knows 0 spam and 0 legitimate messages\n"_s);
    // The skip summary goes to stderr with a count per reason. The total drops from 5 to 4 when
    // the locked file becomes readable.
    EXPECT_TRUE(run.err.contains(
        root ? u"4 files skipped: 3 symbolic links (not followed), 1 that hold no message"_s
             : u"5 files skipped: 3 symbolic links (not followed), 1 that cannot be read, 1 "
               u"that hold no message"_s))
        << run.err.toStdString();
}

TEST_F(LearnCommand, APathItCannotReadStopsEverythingWithStatusTwo) {
    const QString missing = mail + u"/nothing"_s;
    // The first path is readable and full of spam, yet the missing second path stops the whole
    // run.
    const Outcome run = learn({u"--learn-spam"_s, mail + u"/spam"_s, missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(missing + u": no such file or folder"_s)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // No store file may appear in the settings folder, so nothing from the readable first path was
    // saved either.
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(LearnedFilter::kStoreName)));

    // Each call lacks something: no path after --learn-spam, or an unknown option after a valid
    // path.
    for (const QStringList& wrong :
         {QStringList{u"--learn-spam"_s}, QStringList{u"--learn-ham"_s, mail, u"--bogus"_s}}) {
        const Outcome bad = learn(wrong);
        EXPECT_EQ(bad.status, 2) << wrong.join(u' ').toStdString();
        EXPECT_TRUE(bad.err.contains(u"usage:"_s));
    }
}

} // namespace

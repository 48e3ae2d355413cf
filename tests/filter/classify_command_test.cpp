#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <gtest/gtest.h>

using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int status;
    QString out;
    QString err;
};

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
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

class ClassifyCommand : public testing::Test {
protected:
    ClassifyCommand() {
        writeFile(sandbox.path(u"nettoria.ini"_s),
                  "[Nettoria]\r\nReadLines=3\r\nAutoStart=1\r\n[Rules]\r\nNoTo=0\r\n");
        writeFile(sandbox.path(u"rules.ini"_s),
                  "[Subject]\r\nmake money fast=1\r\n[Body]\r\nviagra=1\r\n");
        writeFile(sandbox.path(u"user.ini"_s), "[From]\r\nspammer=1\r\n");
        writeFile(sandbox.path(u"TLD.ini"_s), "[TLD]\r\n.kr=1\r\n");
        writeFile(mail + u"/b/2-subject.eml"_s,
                  "From MAILER-DAEMON Thu Aug 22 13:17:22 2002\n"
                  "From: Someone <someone@example.org>\nSubject: Make money FAST\n\nhi\n");
        writeFile(mail + u"/a/1-clean.eml"_s,
                  "From: Alice <alice@example.org>\r\nTo: bob@example.net\r\n"
                  "Subject: lunch\r\n\r\none\r\ntwo\r\nthree\r\nviagra on line four\r\n");
        writeFile(mail + u"/b/3-body.eml"_s,
                  "From: Carol <carol@example.org>\nSubject: hi\n\n.\nViagra on line two\n");
        writeFile(mail + u"/b/4-tld.eml"_s, "From: xy@host.example.kr\nSubject: hi\n\n");
    }
    Sandbox sandbox;
    QString mail = sandbox.path(u"../mail"_s);
};

TEST_F(ClassifyCommand, JudgesEachMessageAsTheMailboxScanWouldAndWritesNothing) {
    const auto before = snapshot(sandbox.folder());
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const Outcome run = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s, mail});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList expected{
        u"ok\t"_s + mail + u"/a/1-clean.eml\t"_s, // the body rule sits past the third line
        u"SPAM\t"_s + mail + u"/b/2-subject.eml\tOggetto '#  make money fast' indesiderato"_s,
        u"SPAM\t"_s + mail + u"/b/3-body.eml\tTesto indesiderato (#  viagra)"_s,
        u"SPAM\t"_s + mail + u"/b/4-tld.eml\tMittente da TLD .kr indesiderato"_s,
        u"4 messages, 3 spam"_s};
    EXPECT_EQ(run.out, expected.join(u'\n') + u'\n') << run.out.toStdString();
    EXPECT_EQ(snapshot(sandbox.folder()), before);
    EXPECT_TRUE(snapshot(config).isEmpty()); // no autostart entry either
}

TEST_F(ClassifyCommand, LinesAndUnreadableFilesAndWrongArguments) {
    const QString missing = mail + u"/none.eml"_s;
    const Outcome run = nettoriad({u"--folder"_s, sandbox.folder(), u"--classify"_s, u"--lines"_s,
                                   u"4"_s, mail + u"/a/1-clean.eml"_s, missing, mail + u"/a"_s});
    EXPECT_EQ(run.status, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"SPAM\t"_s));
    EXPECT_EQ(lines[1],
              u"error\t"_s + missing + u"\tERRORE: file '"_s + missing + u"' non trovato!"_s);
    EXPECT_TRUE(lines[2].startsWith(u"SPAM\t"_s));
    EXPECT_EQ(lines[3], u"2 messages, 2 spam"_s);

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
    writeFile(mail + u"/c/adv.eml"_s,
              "From: a@example.org\nTo: b@example.org\nSubject: ADV: something\n\n");
    const Outcome run = nettoriad({u"--folder"_s, empty, u"--classify"_s, mail + u"/c"_s});
    EXPECT_TRUE(run.out.startsWith(u"SPAM\t"_s)) << run.out.toStdString();
    EXPECT_TRUE(QDir(empty).isEmpty());
}

} // namespace

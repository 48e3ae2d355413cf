// nettoriad as a process: start-up, a second copy, "-remove", the end of the user's session
// (SIGTERM, SIGINT), in the middle of a scan too, and the rights of the files it makes.
#include "../pop3/fake_pop3_server.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "platform/autostart.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

class NettoriadTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    quint16 pop3Port = freePort();
    quint16 smtpPort = freePort();

    void SetUp() override {
        const QString ini = sandbox.path(u"nettoria.ini"_s);
        writeSettings(ini, {{u"Pop3"_s, QString::number(pop3Port)},
                            {u"Smtp"_s, QString::number(smtpPort)},
                            {u"Log"_s, u"2"_s}});
    }
    void launch(QProcess& process, const QStringList& args) {
        process.start(binDir() + u"/nettoriad", args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    // As a session whose umask lets everybody read and write what its programs make.
    void launchWithOpenUmask(QProcess& process, const QStringList& args) {
        process.start(u"/bin/sh"_s, QStringList{u"-c"_s, u"umask 000; exec \"$0\" \"$@\""_s,
                                                binDir() + u"/nettoriad"} +
                                        args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    // Waits until standard output holds `text`; returns all output read.
    static QByteArray waitFor(QProcess& process, const QByteArray& text) {
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!out.contains(text) && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        return out + process.readAllStandardOutput();
    }
    QStringList logTexts() const { return test::logTexts(sandbox.path(u"Nettoria.log"_s)); }
};

TEST_F(NettoriadTest, StartsServesAndEndsOnSigterm) {
    QProcess process;
    launch(process, {u"--folder"_s, sandbox.folder()});
    // The wizard has never run here: the last start-up line says how to run it.
    const QByteArray out = waitFor(process, "nettoriad --wizard");
    EXPECT_TRUE(out.contains("* Nettoria 2.3.71 beta C: attivato\n"));
    EXPECT_TRUE(out.contains("! OS: "));
    EXPECT_TRUE(out.contains("Configurazione guidata mai completata: per eseguirla, avviare "
                             "\"nettoriad --wizard\"."));
    EXPECT_TRUE(accepts(pop3Port));
    EXPECT_TRUE(accepts(smtpPort));

    const QStringList texts = logTexts();
    const qsizetype attivato = texts.indexOf(u"Nettoria 2.3.71 beta C: attivato"_s);
    ASSERT_GE(attivato, 0);
    EXPECT_LT(texts.indexOf(u"Attivazione server POP3 ("_s + QString::number(pop3Port) + u")..."),
              attivato);
    // The shipped files were copied into the folder.
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"rules.ini"_s)));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"TLD.ini"_s)));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"spam.wav"_s)));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"manuale/index.htm"_s)));

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(logTexts().constLast(), u"Programma disattivato");
}

// Ended in the middle of a scan, after the server accepted a DELE: the connection closes
// without QUIT, so the message stays on the server, and no line claims it was deleted.
TEST_F(NettoriadTest, ASigtermInTheMiddleOfAScanClaimsNoDeletion) {
    writeSettings(sandbox.path(u"nettoria.ini"_s),
                  {{u"Smtp"_s, u"0"_s}, {u"RAS"_s, u"0"_s}, {u"Timeout"_s, u"5"_s}});
    QProcess process;
    launch(process, {u"--folder"_s, sandbox.folder()});
    waitFor(process, "nettoriad --wizard");
    FakePop3Server server;
    server.mailbox = {
        "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\nSubject: ciao\r\n\r\nx\r\n",
        "To: mario@example.it\r\nSubject: offerta\r\n\r\ncompra\r\n",
        "From: Bruno <bruno@example.it>\r\nTo: mario@example.it\r\nSubject: cena\r\n\r\ny\r\n"};
    // The DELE is accepted; then the server falls silent, and the program is ended.
    bool silent = false;
    server.script = [&](const QByteArray& line, QTcpSocket& peer) {
        if (silent)
            return true;
        if (line != "DELE 2")
            return false;
        peer.write(server.reply(line, peer));
        silent = true;
        QTimer::singleShot(500, &process, [&] { process.terminate(); });
        return true;
    };
    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, pop3Port);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("USER mario#" + server.address() + "\r\nPASS pw\r\n");
    ASSERT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    EXPECT_TRUE(server.commands.contains("DELE 2"));
    EXPECT_FALSE(server.commands.contains("QUIT"));
    EXPECT_TRUE(server.removed.isEmpty());
    const QStringList texts = logTexts();
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
        return t.contains(u"SPAM ELIMINATO");
    })) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.constLast(), u"Programma disattivato");
}

TEST_F(NettoriadTest, SecondCopyEndsAndTheFirstKeepsServing) {
    QProcess first;
    launch(first, {u"--folder"_s, sandbox.folder()});
    // The address books are read after the listeners open; their line comes too.
    if (!waitFor(first, "nettoriad --wizard").contains("Rubrica non disponibile"))
        waitFor(first, "Rubrica non disponibile");
    const qsizetype before = logTexts().size();

    QProcess second;
    launch(second, {u"--folder"_s, sandbox.folder()});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(logTexts().mid(before), QStringList{u"Nettoria e' gia' in esecuzione."_s});
    EXPECT_TRUE(accepts(pop3Port));

    ::kill(pid_t(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(logTexts().constLast(), u"Programma disattivato");
}

// A folder where no file can grow (as on a full disk): the real error, and a failure status.
TEST_F(NettoriadTest, ALockThatCannotBeMadeIsNoSecondCopy) {
    QProcess process;
    process.start(u"/bin/sh"_s,
                  {u"-c"_s, u"trap '' XFSZ; ulimit -f 0; exec \"$0\" --folder \"$1\""_s,
                   binDir() + u"/nettoriad", sandbox.folder()});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    const QByteArray error = process.readAllStandardError();
    const QByteArray expected = "nettoriad: ERRORE: impossibile creare il file di blocco in " +
                                sandbox.folder().toUtf8() + " (File too large)";
    EXPECT_TRUE(error.contains(expected)) << error.constData();
    EXPECT_FALSE(process.readAllStandardOutput().contains("gia' in esecuzione"));
}

// The folder holds mail and the log: it and everything the program makes in it are the
// user's alone, whatever the umask (outside the user unit, which sets its own).
TEST_F(NettoriadTest, TheFolderAndItsFilesAreTheUsersAlone) {
    // A folder an older version left open to everybody (its settings were written here, by
    // the test, not by the program), and one that the wizard makes.
    QFile::setPermissions(sandbox.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
    const QString made = QDir::cleanPath(sandbox.path(u"../made/here"_s));
    QProcess wizard;
    launchWithOpenUmask(wizard, {u"--folder"_s, made, u"--wizard"_s, u"--level"_s, u"0"_s});
    ASSERT_TRUE(wizard.waitForFinished(20000));
    ASSERT_EQ(wizard.exitCode(), 0) << wizard.readAllStandardError().constData();

    QProcess process;
    launchWithOpenUmask(process, {u"--folder"_s, sandbox.folder()});
    waitFor(process, "nettoriad --wizard");
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));

    const auto othersAllowed = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const struct {
        QString folder;
        QStringList someMade;
    } folders[] = {
        // The log, the settings and rules written through a rename, the copied shipped files.
        {sandbox.folder(),
         {u"Nettoria.log"_s, u"user.ini"_s, u"rules.ini"_s, u"manuale/index.htm"_s}},
        {made, {u"nettoria.ini"_s, u"TLD.ini"_s, u"spam.wav"_s}},
    };
    for (const auto& [folder, someMade] : folders) {
        EXPECT_EQ(QFile::permissions(folder) & othersAllowed, QFileDevice::Permissions())
            << folder.toStdString();
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            names << QDir(folder).relativeFilePath(path);
            if (path != sandbox.path(u"nettoria.ini"_s)) {
                EXPECT_EQ(QFile::permissions(path) & othersAllowed, QFileDevice::Permissions())
                    << path.toStdString();
            }
        }
        for (const QString& name : someMade)
            EXPECT_TRUE(names.contains(name)) << qPrintable(folder + u'/' + name);
    }
}

TEST_F(NettoriadTest, RemoveSwitch) {
    writeAutoStart(u"/usr/bin/nettoriad"_s);
    QFile::remove(sandbox.path(u"nettoria.ini"_s));
    QProcess process;
    launch(process, {u"--folder"_s, sandbox.folder(), u"-remove"_s});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(AutoStartFile()));
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"nettoria.ini"_s)));
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"Nettoria.log"_s)));
}

} // namespace

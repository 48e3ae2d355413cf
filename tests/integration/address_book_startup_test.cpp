// nettoriad's start with hostile or slow address books: the listeners open at once, and a
// mail check that comes while the books are being read waits for them.
#include "core/ini_file.h"
#include "dovecot_server.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

QString home() {
    return qEnvironmentVariable("HOME");
}

QString dataHome() {
    return qEnvironmentVariable("XDG_DATA_HOME");
}

class AddressBookStartupTest : public ::testing::Test {
protected:
    Sandbox sandbox; // HOME and XDG_DATA_HOME, which nettoriad inherits
    quint16 pop3Port = freePort();
    QProcess daemon;
    QByteArray output;

    void SetUp() override {
        for (const auto& [key, value] :
             {std::pair{u"Pop3"_s, QString::number(pop3Port)}, std::pair{u"Smtp"_s, u"0"_s},
              std::pair{u"RAS"_s, u"0"_s}, std::pair{u"Wizard"_s, u"1"_s},
              std::pair{u"Splash"_s, u"0"_s}, std::pair{u"About"_s, u"0"_s},
              std::pair{u"Log"_s, u"2"_s}, std::pair{u"Eventi"_s, u"0"_s},
              std::pair{u"Timeout"_s, u"20"_s}})
            ScriviIni(u"Nettoria"_s, key, value, sandbox.path(u"nettoria.ini"_s));
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill(); // a start stuck on a FIFO hears no SIGTERM
            daemon.waitForFinished(10000);
        }
    }
    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        daemon.setProcessEnvironment(env);
        daemon.start(binDir() + u"/nettoriad", {u"--folder"_s, sandbox.folder()});
        ASSERT_TRUE(daemon.waitForStarted(5000));
    }
    bool waitOutput(const QByteArray& text, int ms = 20000) {
        const QDeadlineTimer deadline(ms);
        while (!output.contains(text) && !deadline.hasExpired() &&
               daemon.state() == QProcess::Running) {
            daemon.waitForReadyRead(100);
            output += daemon.readAllStandardOutput();
        }
        output += daemon.readAllStandardOutput();
        return output.contains(text);
    }
};

void fifo(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

// A FIFO in place of each file the address books are read from: the program listens, names
// each in the log, and ends at SIGTERM.
TEST_F(AddressBookStartupTest, FifosInPlaceOfTheBooksHoldNothingUp) {
    const QString snap = home() + u"/snap/thunderbird/common/.thunderbird";
    writeFile(snap + u"/profiles.ini", "[Profile0]\nName=snap\nIsRelative=1\nPath=p\n");
    const QStringList fifos = {home() + u"/.thunderbird/profiles.ini", snap + u"/p/abook.sqlite",
                               dataHome() + u"/evolution/addressbook/system/contacts.db",
                               dataHome() + u"/contacts/a.vcf"};
    for (const QString& path : fifos)
        fifo(path);

    start();
    ASSERT_TRUE(waitOutput("Nettoria 2.3.71 beta C: attivato")) << output.constData();
    ASSERT_TRUE(waitOutput("Rubrica non disponibile")) << output.constData();
    for (const QString& path : fifos)
        EXPECT_TRUE(output.contains(
            QByteArray(" (" + path.toUtf8() + ") non letta: non è un file ordinario.")))
            << path.toStdString();
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
}

// The books take a while to read; a mail check comes at once. Its scan waits for them, so a
// message that only the address book makes a friend's is not deleted.
TEST_F(AddressBookStartupTest, AMailCheckDuringTheReadingWaitsForTheBooks) {
    DovecotServer dovecot;
    // No recipient: spam, unless the sender is a friend.
    dovecot.addUser(u"alice"_s, u"secret"_s,
                    {"From: Amico <amico@rubrica.example>\r\nSubject: ciao\r\n\r\ntesto\r\n"});
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    // Two files of cards with photos, within the limits: a second or more of reading.
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    for (int i = 0; i < 130; ++i)
        photo += QByteArray(74, 'A') + "\r\n ";
    for (const QString& name : {u"a.vcf"_s, u"b.vcf"_s}) {
        QByteArray cards;
        for (int i = 0; i < 6000; ++i)
            cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Persona " + QByteArray::number(i) +
                     "\r\nEMAIL:p" + QByteArray::number(i) + "@example.org\r\n" + photo +
                     "A\r\nEND:VCARD\r\n";
        if (name == u"b.vcf")
            cards += "BEGIN:VCARD\r\nFN:Amico\r\nEMAIL:amico@rubrica.example\r\nEND:VCARD\r\n";
        writeFile(dataHome() + u"/contacts/" + name, cards);
    }

    start();
    ASSERT_TRUE(waitOutput(": attivato")) << output.constData();
    QTemporaryDir received;
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(u"/usr/bin/python3"_s, {sourceDir() + u"/tests/integration/pop3_client.py",
                                         u"127.0.0.1"_s, QString::number(pop3Port),
                                         u"alice#127.0.0.1:"_s + QString::number(dovecot.port()),
                                         u"secret"_s, received.path()});
    ASSERT_TRUE(client.waitForFinished(120000));
    EXPECT_EQ(client.readAll().trimmed(), "count 1");
    EXPECT_EQ(dovecot.messages(u"alice"_s), 1);
    ASSERT_TRUE(waitOutput("Nettoria pronto\n"));
    // The books were still being read when the check came.
    const qsizetype check = output.indexOf("Richiesta controllo posta");
    const qsizetype books = output.indexOf("indirizzi in rubrica.");
    EXPECT_TRUE(check >= 0 && books > check) << output.constData();
    EXPECT_TRUE(output.contains("Amico in rubrica (")) << output.constData();
}

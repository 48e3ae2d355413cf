// The POP3 filter end to end: nettoriad between real mail programs (poplib, fetchmail,
// curl) and a real dovecot server, all on loopback.
#include "core/ini_file.h"
#include "core/text.h"
#include "dovecot_server.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

// Builds numbered CRLF lines, e.g. body(2) gives "riga 1 del testo\r\nriga 2 del testo\r\n". The
// archive checks below look for these exact texts.
QByteArray body(int lines) {
    QByteArray text;
    for (int n = 1; n <= lines; ++n)
        text += "riga " + QByteArray::number(n) + " del testo\r\n";
    return text;
}

// Ham: a sender and a valid recipient. The first has a line beginning with a dot and a body
// longer than the lines read for judging; the second carries 8-bit bytes.
const QByteArray kHam1 =
    "From: Anna Bianchi <anna@example.it>\r\nTo: alice@example.it\r\n"
    "Subject: Riunione di luned\xc3\xac\r\nMessage-ID: <h1@example.it>\r\n\r\n" +
    body(80) + ".inizia con un punto\r\n..e con due\r\n" + body(3);
const QByteArray kHam2 = "From: Bruno <bruno@example.it>\r\nTo: alice@example.it\r\n"
                         "Subject: foto\r\n\r\nbyte alti: \xe0\xe8\xec\xf2\xf9 \xff\x80\r\n";
// The recipient here is in "Name <address>" form.
const QByteArray kHam3 = "From: Carla <carla@example.it>\r\nTo: Alice <alice@example.it>\r\n"
                         "Subject: cena\r\n\r\nstasera?\r\n";
// Spam by the built-in tests: no sender; a recipient field that names nobody.
const QByteArray kSpam1 = "To: alice@example.it\r\nSubject: Offerta imperdibile\r\n\r\n"
                          "compra ora\r\n" +
                          body(20);
const QByteArray kSpam2 = "From: promo@example.biz\r\nTo: clienti vari\r\n"
                          "Subject: Vinci subito\r\n\r\nclicca qui\r\n";

// Each test gets its own settings folder, its own dovecot with alice and bob, a work folder for
// the clients' output, and a free port for the proxy.
class Pop3DovecotTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    DovecotServer dovecot;
    QTemporaryDir work;
    quint16 proxyPort = freePort();
    QProcess nettoriad;

    QString ini() const { return sandbox.path(u"nettoria.ini"_s); }
    // Writes one key into nettoria.ini. The TLS test changes a key while nettoriad runs and
    // expects the next session to use the new value.
    void set(const QString& key, const QString& value, const QString& section = u"Nettoria"_s) {
        ScriviIni(section, key, value, ini());
    }
    void SetUp() override {
        if (QStandardPathsFind(u"dovecot"_s).isEmpty())
            NETTORIA_MISSING_PEER("dovecot is not installed");
        // Every value is written before nettoriad starts. The proxy listens on proxyPort.
        for (const auto& [key, value] : {std::pair{u"Pop3"_s, QString::number(proxyPort)},
                                         {u"Smtp"_s, u"0"_s},
                                         {u"RAS"_s, u"0"_s},
                                         {u"Wizard"_s, u"1"_s},
                                         {u"Splash"_s, u"0"_s},
                                         {u"About"_s, u"0"_s},
                                         {u"Log"_s, u"2"_s},
                                         {u"Eventi"_s, u"0"_s},
                                         {u"Timeout"_s, u"20"_s}})
            set(key, value);
        // The order puts the spam at positions 2 and 4, which the "Msg#2" and "Msg#4" log checks
        // rely on. The three ham end up as 1 to 3 for the client.
        dovecot.addUser(u"alice"_s, u"secret"_s, {kHam1, kSpam1, kHam2, kSpam2, kHam3});
        dovecot.addUser(u"bob"_s, u"hunter2"_s, {});
    }
    // Stops nettoriad only if it was started; a test that skips before startAll leaves it
    // NotRunning.
    void TearDown() override {
        if (nettoriad.state() != QProcess::NotRunning) {
            nettoriad.terminate();
            nettoriad.waitForFinished(10000);
        }
    }
    // Looks only in three fixed folders, not along PATH.
    static QString QStandardPathsFind(const QString& program) {
        for (const QString& dir : {u"/usr/sbin"_s, u"/usr/bin"_s, u"/sbin"_s})
            if (QFile::exists(dir + u'/' + program))
                return dir + u'/' + program;
        return QString();
    }
    QByteArray output; // what nettoriad has written so far
    // The port that logins name: dovecot's own, or that of a relay in front of it.
    quint16 upstreamPort = 0;
    // dovecot starts first, so its port is known before any login names it. Then nettoriad starts
    // with merged output, and the loop waits up to 30 s for its activation line.
    void startAll(const QString& folder = {}) {
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
        // The scan subclass may replace this afterwards with the port of its relay.
        upstreamPort = dovecot.port();
        nettoriad.setProcessChannelMode(QProcess::MergedChannels);
        nettoriad.start(binDir() + u"/nettoriad",
                        {u"--folder"_s, folder.isEmpty() ? sandbox.folder() : folder});
        ASSERT_TRUE(nettoriad.waitForStarted(10000));
        const QDeadlineTimer deadline(30000);
        while (!output.contains("attivato") && !deadline.hasExpired() &&
               nettoriad.state() == QProcess::Running) {
            nettoriad.waitForReadyRead(200);
            output += nettoriad.readAll();
        }
        ASSERT_TRUE(output.contains(": attivato")) << output.constData();
    }
    QString login(const QString& user, const QString& server = {}) const {
        return user + u'#' +
               (server.isEmpty() ? u"127.0.0.1:"_s + QString::number(upstreamPort) : server);
    }
    // One poplib session through the proxy; the messages land in a new folder.
    struct Session {
        int exitCode;
        QByteArray output;
        QString folder;
    };
    // Each call gets a new folder (poplib1, poplib2, …) from a static counter. It waits up to 180
    // s, and the client's trimmed output is, for example, "count 3".
    Session poplib(const QString& user, const QString& password) {
        static int n = 0;
        Session s;
        s.folder = work.path() + u"/poplib" + QString::number(++n);
        QDir().mkpath(s.folder);
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(u"/usr/bin/python3"_s,
                     {sourceDir() + u"/tests/integration/pop3_client.py", u"127.0.0.1"_s,
                      QString::number(proxyPort), user, password, s.folder});
        client.waitForFinished(180000);
        s.exitCode = client.exitCode();
        s.output = client.readAll().trimmed();
        return s;
    }
    QStringList logTexts() const { return test::logTexts(sandbox.path(u"Nettoria.log"_s)); }
    bool logged(const QString& text) const { return logTexts().contains(text); }
    // One session is served at a time: waits until the last one has ended and the proxy
    // listens again.
    void waitIdle() const {
        // Polls the log every 50 ms, comparing "Nettoria pronto" lines with "Richiesta controllo
        // posta da" lines. E.g. two requests and one ready line keep it waiting, while two of each
        // return. After 30 s it returns without failing.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            const QStringList texts = logTexts();
            const auto count = [&](const QString& start) {
                return std::count_if(texts.begin(), texts.end(),
                                     [&](const QString& t) { return t.startsWith(start); });
            };
            if (count(u"Nettoria pronto"_s) >= count(u"Richiesta controllo posta da"_s))
                return;
            QThread::msleep(50);
        }
    }
    bool loggedStart(const QString& start) const {
        const QStringList texts = logTexts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& t) { return t.startsWith(start); });
    }
    // Reads a key from the [Contatori] section of nettoria.ini.
    QString counter(const QString& key) const {
        return LeggiIni(u"Contatori"_s, key, QString(), ini());
    }
    // The archive file is named after today's date in yyMMdd form.
    QString archivePath() const {
        return sandbox.path(u"spam"_s + QDate::currentDate().toString(u"yyMMdd"_s) + u".txt");
    }
};

// The scan's tests run both ways: dovecot takes commands ahead of their replies (it
// announces PIPELINING); behind a relay that drops that line from its CAPA reply, each
// command waits for its reply.
class Pop3DovecotScanTest : public Pop3DovecotTest, public ::testing::WithParamInterface<bool> {
protected:
    QProcess filter;
    void startAll(const QString& folder = {}) {
        Pop3DovecotTest::startAll(folder);
        // true means the proxy talks to dovecot directly and can pipeline; false means a relay
        // goes in between.
        if (GetParam())
            return;
        const quint16 port = freePort();
        // The relay listens on a new free port and forwards to dovecot. Its first output is taken
        // as the sign that it is listening.
        filter.start(u"/usr/bin/python3"_s,
                     {sourceDir() + u"/tests/integration/capa_filter.py", QString::number(port),
                      QString::number(dovecot.port())});
        ASSERT_TRUE(filter.waitForReadyRead(10000));
        // From here on, logins name the relay instead of dovecot.
        upstreamPort = port;
        // What the proxy will be told.
        QTcpSocket probe;
        // Reads the greeting, sends CAPA and collects the reply up to the closing ".". It then
        // checks that TOP is still offered and that PIPELINING is gone.
        probe.connectToHost(u"127.0.0.1"_s, port);
        QByteArray capabilities;
        probe.waitForReadyRead(10000);
        probe.readAll();
        probe.write("CAPA\r\n");
        while (!capabilities.endsWith("\r\n.\r\n") && probe.waitForReadyRead(10000))
            capabilities += probe.readAll();
        ASSERT_TRUE(capabilities.contains("\r\nTOP\r\n")) << capabilities.constData();
        ASSERT_FALSE(capabilities.contains("PIPELINING")) << capabilities.constData();
    }
    void TearDown() override {
        // The relay is killed before the base TearDown stops nettoriad.
        filter.kill();
        filter.waitForFinished(5000);
        Pop3DovecotTest::TearDown();
    }
};

// Names the two instances Pipelined and OneAtATime after the parameter.
INSTANTIATE_TEST_SUITE_P(BothWays, Pop3DovecotScanTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Pipelined" : "OneAtATime");
});

TEST_P(Pop3DovecotScanTest, SpamLeavesTheServerAndTheMailProgramGetsExactlyTheHam) {
    set(u"SaveKilled"_s, u"1"_s);
    set(u"SaveLines"_s, u"5"_s);
    set(u"ReadLines"_s, u"50"_s);
    startAll();

    const Session s = poplib(login(u"alice"_s), u"secret"_s);
    ASSERT_EQ(s.exitCode, 0) << s.output.constData();
    // The client is told of 3 messages, not 5: the two spam are hidden and the ham are renumbered
    // 1 to 3.
    EXPECT_EQ(s.output, "count 3");
    // Byte equality shows that the dot-stuffed lines and the body beyond ReadLines (50) came
    // through whole.
    EXPECT_EQ(readFile(s.folder + u"/1.eml"), kHam1);
    EXPECT_EQ(readFile(s.folder + u"/2.eml"), kHam2);
    EXPECT_EQ(readFile(s.folder + u"/3.eml"), kHam3);
    EXPECT_EQ(dovecot.messages(u"alice"_s), 3);

    // One record per spam message, with its reasons and the first lines of its body.
    const QByteArray archive = readFile(archivePath());
    // Each record opens with a line of 70 '=' followed by "Cancellato il: ", so two spam give two
    // records.
    EXPECT_EQ(archive.count(QByteArray(QByteArray(70, '=') + "\r\nCancellato il: ")), 2);
    EXPECT_TRUE(
        archive.contains(QByteArray(" Motivo:\r\nMittente non specificato o non valido\r\n\r\n" +
                                    QByteArray(70, '-') + "\r\nTo: alice@example.it\r\n")));
    // SaveLines is 5: "compra ora" plus riga 1 to 4 make five body lines, so riga 5 must be
    // absent.
    EXPECT_TRUE(archive.contains("compra ora\r\nriga 1 del testo\r\nriga 2 del testo\r\n"
                                 "riga 3 del testo\r\nriga 4 del testo\r\n\r\n"));
    EXPECT_FALSE(archive.contains("riga 5 del testo"));
    EXPECT_TRUE(archive.contains("Destinatario non specificato o non valido\r\n"));

    for (const QString& line :
         {u"5 messaggi sul server"_s, u"Msg#2: SPAM ARCHIVIATO"_s, u"Msg#4: SPAM ARCHIVIATO"_s,
          u">PASS ***"_s, u"Riconnessione ok."_s, u"Disconnessione dal server pop3"_s})
        EXPECT_TRUE(logged(line)) << line.toStdString();
    EXPECT_TRUE(loggedStart(u"5 msg, 2 spam, "_s));
    // Only ">PASS ***" is logged; the password itself never appears in the log.
    EXPECT_FALSE(QString::fromUtf8(readFile(sandbox.path(u"Nettoria.log"_s))).contains(u"secret"));
    EXPECT_EQ(counter(u"Sessioni"_s), u"1");
    // The key name has a trailing space, and is used as it stands.
    EXPECT_EQ(counter(u"Messaggi "_s), u"5");
    EXPECT_EQ(counter(u"Spam"_s), u"2");
}

// A tmpfs of its own, unmounted when the object goes.
class SmallDisk {
public:
    // A 256 KiB tmpfs. The mount needs privileges, and when it fails m_mounted stays false and the
    // test skips.
    explicit SmallDisk(const QString& path) : m_path(QFile::encodeName(path)) {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts lazily, so the unmount goes through even while files on it are still
        // open.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Takes every free byte.
    void fill() const {
        // Unbuffered writes hit the file at once, so the loop stops at the first short or failed
        // write, when the tmpfs is full.
        QFile filler(QFile::decodeName(m_path) + u"/filler"_s);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

TEST_P(Pop3DovecotScanTest, AFullDiskDeletesNothing) {
    SmallDisk disk(work.path() + u"/full"_s);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    const QString folder = work.path() + u"/full"_s;
    // The same settings are copied in before the disk is filled, so start-up can still write its
    // files.
    writeFile(folder + u"/nettoria.ini"_s, readFile(ini()));
    startAll(folder);
    // Filled only after start-up, so the first file that cannot be written belongs to the mail
    // check.
    disk.fill();

    const Session s = poplib(login(u"alice"_s), u"secret"_s);
    ASSERT_EQ(s.exitCode, 0) << s.output.constData();
    // Nothing could be judged: the mail program gets every message, spam included.
    EXPECT_EQ(s.output, "count 5");
    // All five messages remain on the server: nothing was deleted.
    EXPECT_EQ(dovecot.messages(u"alice"_s), 5);
    // Picks up output that arrived late, because the error line comes on nettoriad's merged
    // output.
    nettoriad.waitForReadyRead(1000);
    output += nettoriad.readAll();
    EXPECT_TRUE(output.contains(
        QByteArray("ERRORE: impossibile scrivere il file " + folder.toUtf8() + "/mail.tmp")))
        << output.constData();
    EXPECT_FALSE(output.contains("SPAM ELIMINATO"));
}

TEST_P(Pop3DovecotScanTest, FetchmailAndCurlFetchThroughTheProxy) {
    set(u"SaveHeaders"_s, u"1"_s);
    startAll();

    // fetchmail: every message that passed reaches its delivery program. The proxy is on
    // this machine and speaks no STLS: fetchmail is told not to insist on it.
    const QString delivered = work.path() + u"/fetchmail";
    QDir().mkpath(delivered);
    const QString rc = work.path() + u"/fetchmailrc";
    // keep leaves the messages on the server. The mda writes each message to a file named after
    // the pid of its shell, so every message becomes a file of its own.
    const QString rcText =
        u"set no syslog\npoll 127.0.0.1 service "_s + QString::number(proxyPort) +
        u" protocol POP3 auth password\n" + u"  user \"" + login(u"alice"_s) +
        u"\" there with password \"secret\" is root here\n" +
        u"  options keep sslproto ''\n  mda \"/bin/sh -c 'cat > " + delivered + u"/msg.$$'\"\n";
    writeFile(rc, rcText.toUtf8());
    // fetchmail checks the rc file's permissions, so it is made readable and writable by the owner
    // only.
    QFile::setPermissions(rc, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess fetchmail;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With HOME moved into the work folder, fetchmail's per-user files stay there.
    env.insert(u"HOME"_s, work.path());
    fetchmail.setProcessEnvironment(env);
    fetchmail.setProcessChannelMode(QProcess::MergedChannels);
    // A lock of its own: as root fetchmail's default one is shared by every run on the machine.
    fetchmail.start(u"fetchmail"_s,
                    {u"-f"_s, rc, u"--nodetach"_s, u"--invisible"_s, u"--idfile"_s,
                     work.path() + u"/fetchids", u"--pidfile"_s, work.path() + u"/fetchmail.pid"});
    ASSERT_TRUE(fetchmail.waitForFinished(180000));
    const QByteArray fetchOutput = fetchmail.readAll();
    EXPECT_EQ(fetchmail.exitCode(), 0) << fetchOutput.constData();
    const QStringList files = QDir(delivered).entryList(QDir::Files);
    // One delivered file per ham message, so three files.
    ASSERT_EQ(files.size(), 3) << fetchOutput.constData();
    QByteArray all;
    for (const QString& f : files)
        all += readFile(delivered + u'/' + f);
    EXPECT_TRUE(all.contains("Subject: Riunione di luned\xc3\xac"));
    EXPECT_TRUE(all.contains("Subject: foto"));
    EXPECT_TRUE(all.contains("Subject: cena"));
    EXPECT_FALSE(all.contains("Offerta") || all.contains("Vinci"));
    EXPECT_TRUE(logged(u"Msg#2: SPAM ELIMINATO"_s));
    // Two archived records, each with a line of 70 '-'.
    EXPECT_EQ(readFile(archivePath()).count(QByteArray(70, '-')), 2);

    // curl: the listing and one message, byte for byte.
    const QString url = u"pop3://alice%23127.0.0.1%3A"_s + QString::number(upstreamPort) +
                        u":secret@127.0.0.1:" + QString::number(proxyPort) + u'/';
    // The proxy serves one session at a time, so each curl run waits for the previous session to
    // end.
    waitIdle();
    QProcess curl;
    curl.start(u"curl"_s, {u"-s"_s, u"--max-time"_s, u"120"_s, url});
    ASSERT_TRUE(curl.waitForFinished(180000));
    const QList<QByteArray> listing = curl.readAllStandardOutput().split('\n');
    // The listed sizes match the ham exactly, with numbering from 1, so the spam stays hidden here
    // too.
    EXPECT_EQ(listing.value(0), "1 " + QByteArray::number(kHam1.size()) + "\r");
    EXPECT_EQ(listing.value(1), "2 " + QByteArray::number(kHam2.size()) + "\r");
    EXPECT_EQ(listing.value(2), "3 " + QByteArray::number(kHam3.size()) + "\r");
    waitIdle();
    // Message 2 for the client is kHam2, which sits third on the server.
    curl.start(u"curl"_s, {u"-sS"_s, u"--max-time"_s, u"120"_s, url + u'2'});
    ASSERT_TRUE(curl.waitForFinished(180000));
    EXPECT_EQ(curl.readAllStandardOutput(), kHam2)
        << curl.readAllStandardError().constData() << logTexts().join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"Comando CAPA ricevuto (Eudora)"_s));
    // Three sessions: one for fetchmail and two for curl.
    EXPECT_EQ(counter(u"Sessioni"_s), u"3");
    EXPECT_EQ(dovecot.messages(u"alice"_s), 3);
}

TEST_P(Pop3DovecotScanTest, AnEmptyMailboxAndARefusedPassword) {
    startAll();
    const Session empty = poplib(login(u"bob"_s), u"hunter2"_s);
    EXPECT_EQ(empty.output, "count 0");
    EXPECT_TRUE(logged(u"0 messaggi sul server"_s));
    EXPECT_TRUE(logged(u"0 msg, 0 spam, 0 msg/sec"_s));

    waitIdle();
    const Session refused = poplib(login(u"bob"_s), u"wrong"_s);
    // dovecot's -ERR [AUTH] reply reaches the client, and the client exits with 1.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.startsWith("error b'-ERR [AUTH]")) << refused.output.constData();
    EXPECT_TRUE(logged(u"ERRORE: risposta negativa ad USER/PASS"_s));
    // After the refusal the last log line is the ready line, so the proxy is listening again.
    EXPECT_EQ(logTexts().last(), u"Nettoria pronto");
}

TEST_F(Pop3DovecotTest, TlsToTheProviderIsVerified) {
    if (geteuid() != 0)
        GTEST_SKIP() << "POP3 over TLS listens on port 995, which needs root";
    // A loopback address of our own, so that port 995 is free whatever else runs here.
    QRandomGenerator* random = QRandomGenerator::global();
    const QString address = u"127.%1.%2.%3"_s.arg(random->bounded(1, 250))
                                .arg(random->bounded(1, 250))
                                .arg(random->bounded(2, 250));
    // Must come before startAll, because the config that turns TLS on is written in start().
    ASSERT_TRUE(dovecot.enableTls(address)) << dovecot.error().toStdString();
    set(u"CAFile"_s, dovecot.caFile());
    startAll();
    const QString server = address + u":995";

    // The login names the TLS address and port 995.
    const Session secure = poplib(login(u"alice"_s, server), u"secret"_s);
    EXPECT_EQ(secure.output, "count 3");
    EXPECT_EQ(readFile(secure.folder + u"/3.eml"), kHam3);
    EXPECT_TRUE(dovecot.log().contains("TLS"));

    // Without our CA the certificate does not verify: no login, and never clear text.
    set(u"CAFile"_s, QString());
    waitIdle();
    const Session refused = poplib(login(u"alice"_s, server), u"secret"_s);
    EXPECT_EQ(refused.exitCode, 1);
    // The proxy's own -ERR reaches the client, naming the server it could not reach over TLS.
    EXPECT_TRUE(
        refused.output.contains(QByteArray("-ERR TLS error connecting to " + server.toUtf8())))
        << refused.output.constData();
    EXPECT_TRUE(loggedStart(u"Errore: connessione TLS fallita a "_s + server + u" ("));
}

} // namespace

// The SMTP relay with real peers on loopback: swaks and raw clients -> nettoriad -> aiosmtpd,
// and NetworkManager (dbusmock) for the dial-up entry's server.
#include "core/ini_file.h"
#include "dialup/nm_mock.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// No system bus: nettoriad runs without NetworkManager.
const QString kNoBus = u"unix:path=/nonexistent/bus"_s;

class SmtpRelayTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    QTemporaryDir received; // what the SMTP server saved
    quint16 pop3Port = freePort();
    quint16 smtpPort = freePort();
    quint16 sinkPort = freePort();
    QProcess sink;
    QProcess daemon;
    QByteArray output; // nettoriad's standard output so far

    void SetUp() override {
        for (const auto& [key, value] :
             {std::pair{u"Pop3"_s, QString::number(pop3Port)},
              std::pair{u"Smtp"_s, QString::number(smtpPort)}, std::pair{u"Log"_s, u"2"_s},
              std::pair{u"Wizard"_s, u"1"_s}, std::pair{u"Splash"_s, u"0"_s},
              std::pair{u"About"_s, u"0"_s}, std::pair{u"RAS"_s, u"0"_s},
              std::pair{u"Timeout"_s, u"5"_s}})
            option(key, value);
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate(); // the close path
            if (!daemon.waitForFinished(10000))
                daemon.kill();
        }
        if (sink.state() != QProcess::NotRunning) {
            sink.closeWriteChannel();
            if (!sink.waitForFinished(10000))
                sink.kill();
        }
    }

    void option(const QString& key, const QString& value, const QString& section = u"Nettoria"_s) {
        ScriviIni(section, key, value, sandbox.path(u"nettoria.ini"_s));
    }
    QString sinkServer() const { return u"127.0.0.1:"_s + QString::number(sinkPort); }

    void startSink() {
        sink.start(u"/usr/bin/python3"_s, {sourceDir() + u"/tests/integration/smtp_sink.py",
                                           QString::number(sinkPort), received.path()});
        ASSERT_TRUE(sink.waitForStarted(5000));
        QByteArray ready;
        const QDeadlineTimer deadline(20000);
        while (!ready.contains("ready") && !deadline.hasExpired() &&
               sink.state() == QProcess::Running) {
            sink.waitForReadyRead(200);
            ready += sink.readAllStandardOutput();
        }
        ASSERT_TRUE(ready.contains("ready")) << "the SMTP server did not start";
    }
    void startNettoriad(const QString& systemBus = kNoBus) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus);
        daemon.setProcessEnvironment(env);
        daemon.start(binDir() + u"/nettoriad", {u"--folder"_s, sandbox.folder()});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(waitOutput("attivato")) << output.toStdString();
    }
    // Reads nettoriad's output until it holds `text`, while this process's events run.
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
    // The log texts nettoriad has written (date, time and mark cut off).
    QStringList logTexts() {
        output += daemon.readAllStandardOutput();
        QStringList texts;
        for (const QByteArray& line : output.split('\n'))
            if (line.size() > 20)
                texts << QString::fromUtf8(line.mid(20)).trimmed();
        return texts;
    }

    struct Swaks {
        int exitCode = -1;
        QStringList conversation; // the lines each side sent, refusals included
    };
    Swaks swaks(quint16 port, const QString& messageFile,
                const QString& to = u"destinatario@example.test"_s,
                const QString& from = u"mittente@example.test"_s) {
        QProcess process;
        process.start(u"swaks"_s,
                      {u"--server"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(port),
                       u"--from"_s, from, u"--to"_s, to, u"--ehlo"_s, u"client.test"_s, u"--data"_s,
                       u'@' + messageFile, u"--suppress-data"_s, u"--timeout"_s, u"30"_s});
        Swaks result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("<-") || line.startsWith("<**") || line.startsWith(" ->"))
                result.conversation << QString::fromUtf8(line);
        }
        return result;
    }

    // A message with an 8-bit line, a line that starts with a dot and `attachment` bytes of
    // random data in base64; no final CR LF (the client ends the data itself).
    QString writeMessage(qsizetype attachment) {
        QByteArray data(attachment, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& byte : data)
            byte = char(generator.bounded(256));
        QByteArray message = "From: <mittente@example.test>\r\n"
                             "To: <destinatario@example.test>\r\n"
                             "Subject: allegato grande\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"confine\"\r\n\r\n"
                             "--confine\r\n"
                             "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                             "Content-Transfer-Encoding: 8bit\r\n\r\n"
                             "Perch\xe8 no.\r\n"
                             ".una riga con il punto\r\n\r\n"
                             "--confine\r\n"
                             "Content-Type: application/octet-stream\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray base64 = data.toBase64();
        for (qsizetype i = 0; i < base64.size(); i += 76)
            message += base64.mid(i, 76) + "\r\n";
        message += "--confine--";
        const QString path = sandbox.path(u"messaggio.eml"_s);
        writeFile(path, message);
        return path;
    }
    // The friends in the user rule file, in file order.
    QStringList friends() const {
        return LeggiSezione(sandbox.path(u"user.ini"_s), u"Friends"_s)
            .split(QChar(0), Qt::SkipEmptyParts);
    }
    // nettoriad's judgement of a saved message with the folder's options and rules: "ok" or
    // "SPAM" and the reasons.
    QString classify(const QString& messageFile) {
        QProcess process;
        process.start(binDir() + u"/nettoriad",
                      {u"--folder"_s, sandbox.folder(), u"--classify"_s, messageFile});
        if (!process.waitForFinished(20000))
            return u"<no answer>"_s;
        const QString line =
            QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0);
        return line.section(u'\t', 0, 0) + u' ' + line.section(u'\t', 2);
    }

    QByteArray receivedMessage(int n) {
        return readFile(received.filePath(QString::number(n) + u".eml"));
    }

    // A client of the test's own, for what swaks cannot send: each command goes alone and
    // its whole reply is read.
    struct RawClient {
        QTcpSocket socket;
        QByteArray received;

        // The greeting, or an empty text.
        QByteArray open(quint16 port) {
            socket.connectToHost(u"127.0.0.1"_s, port);
            return socket.waitForConnected(5000) ? reply() : QByteArray();
        }
        QByteArray command(const QByteArray& bytes) {
            socket.write(bytes);
            return reply();
        }
        // One message from mittente@example.test to `recipients` ("<address>" each); true
        // when the server took every command and the message.
        bool send(const QList<QByteArray>& recipients) {
            bool taken = command("MAIL FROM:<mittente@example.test>\r\n").startsWith("250");
            for (const QByteArray& rcpt : recipients)
                taken = command("RCPT TO:" + rcpt + "\r\n").startsWith("250") && taken;
            return command("DATA\r\n").startsWith("354") &&
                   command("Subject: ciao\r\n\r\nciao\r\n.\r\n").startsWith("250") && taken;
        }
        // Up to the last line of a reply ("250 ..." after any "250-..."); empty on a timeout.
        QByteArray reply() {
            const QDeadlineTimer deadline(20000);
            for (;;) {
                qsizetype end = 0;
                for (qsizetype at = 0; (at = received.indexOf("\r\n", end)) >= 0;) {
                    const QByteArray line = received.mid(end, at - end);
                    end = at + 2;
                    if (line.size() >= 4 && line[3] == ' ') {
                        const QByteArray whole = received.left(end);
                        received.remove(0, end);
                        return whole;
                    }
                }
                if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
                    return {};
                socket.waitForReadyRead(100);
                received += socket.readAll();
            }
        }
    };

    // Connects a raw client to the relay and reads until the relay closes (or `ms` pass).
    static QByteArray replyUntilClosed(quint16 port, int ms = 20000) {
        QTcpSocket client;
        client.connectToHost(u"127.0.0.1"_s, port);
        if (!client.waitForConnected(5000))
            return "<no connection>";
        QByteArray reply;
        const QDeadlineTimer deadline(ms);
        while (client.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            client.waitForReadyRead(100);
            reply += client.readAll();
        }
        reply += client.readAll();
        if (client.state() == QAbstractSocket::ConnectedState)
            reply += "<still open>";
        return reply;
    }
};

} // namespace

TEST_F(SmtpRelayTest, LargeMessagePassesUnchangedToTheDefaultServer) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    const QString message = writeMessage(6 * 1024 * 1024);

    const Swaks direct = swaks(sinkPort, message);
    const Swaks relayed = swaks(smtpPort, message);
    ASSERT_EQ(direct.exitCode, 0);
    ASSERT_EQ(relayed.exitCode, 0) << relayed.conversation.join(u'\n').toStdString();
    // Both sides see the same conversation, greeting and every reply included.
    EXPECT_EQ(relayed.conversation, direct.conversation);
    EXPECT_GT(relayed.conversation.size(), 8);

    const QByteArray sent = readFile(message) + "\r\n";
    EXPECT_TRUE(receivedMessage(1) == sent) << "sent directly";
    EXPECT_TRUE(receivedMessage(2) == sent) << "sent through the relay";

    ASSERT_TRUE(waitOutput("Nettoria pronto\n")) << output.toStdString();
    const QStringList log = logTexts();
    const qsizetype at = log.indexOf(u"Connessione SMTP"_s);
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.mid(at, 2), (QStringList{u"Connessione SMTP"_s, u"Connesso a 127.0.0.1"_s}));
    EXPECT_TRUE(log.contains(u"Sessione SMTP locale terminata"_s));
}

// A client that does not wait for the greeting loses nothing.
TEST_F(SmtpRelayTest, BytesSentBeforeTheServerAnswersAreKept) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, smtpPort);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("EHLO client.test\r\nQUIT\r\n");
    QByteArray reply;
    ASSERT_TRUE(pumpUntil(
        [&] {
            client.waitForReadyRead(50);
            reply += client.readAll();
            return reply.contains("221 ");
        },
        20000))
        << reply.toStdString();
    EXPECT_TRUE(reply.startsWith("220 sink.test")) << reply.toStdString();
    EXPECT_TRUE(reply.contains("\r\n250-sink.test\r\n")) << reply.toStdString();
}

// The server of the dial-up entry that is connected, whatever the default server.
TEST_F(SmtpRelayTest, ConnectedEntryChoosesTheServer) {
    NmMock nm;
    ASSERT_TRUE(nm.ok()) << "dbus-daemon or python3-dbusmock did not start";
    nm.addProfile(u"Ufficio"_s);
    nm.activate(nm.addProfile(u"Casa"_s));
    const quint16 nobody = freePort();
    option(u"RAS"_s, u"1"_s);
    option(u"DefaultSMTP"_s, u"127.0.0.1:"_s + QString::number(nobody));
    option(u"Casa"_s, sinkServer() + u"|6.2|2.5|1.2|18:30|08:00", u"RAS"_s);
    option(u"Ufficio"_s, u"127.0.0.1:"_s + QString::number(nobody), u"RAS"_s);
    startSink();
    startNettoriad(nm.address());
    EXPECT_TRUE(waitOutput("Connessione remota attiva (Casa)")) << output.toStdString();

    const Swaks relayed = swaks(smtpPort, writeMessage(1000));
    EXPECT_EQ(relayed.exitCode, 0) << relayed.conversation.join(u'\n').toStdString();
    EXPECT_EQ(receivedMessage(1), readFile(sandbox.path(u"messaggio.eml"_s)) + "\r\n");
}

TEST_F(SmtpRelayTest, ConnectedEntryWithoutServerIsRefused) {
    NmMock nm;
    ASSERT_TRUE(nm.ok()) << "dbus-daemon or python3-dbusmock did not start";
    nm.activate(nm.addProfile(u"Casa"_s));
    option(u"RAS"_s, u"0"_s);
    option(u"DefaultSMTP"_s, sinkServer()); // not used: the entry has no server
    option(u"Casa"_s, u"|6.2|2.5|1.2|18:30|08:00"_s, u"RAS"_s);
    startNettoriad(nm.address());
    EXPECT_EQ(replyUntilClosed(smtpPort), "421 SMTP server non configurato\r\n");
    EXPECT_TRUE(waitOutput("Errore: server SMTP non specificato!"));
}

// Sessions the relay cannot serve get a 421 reply and are closed; the next one is heard.
TEST_F(SmtpRelayTest, RefusalsAndUnreachableServers) {
    const QString refused = u"127.0.0.1:"_s + QString::number(freePort());
    struct Case {
        QString ras, defaultSmtp;
        QByteArray reply, logLine;
    };
    const Case cases[] = {
        {u"1"_s, sinkServer(), "421 Connessione non attiva\r\n", "Errore: connessione non attiva!"},
        {u"0"_s, QString(), "421 SMTP server non configurato\r\n",
         "Errore: server SMTP non specificato!"},
        {u"0"_s, refused, "421 Connessione fallita a " + refused.toUtf8() + "\r\n",
         "Errore: connessione fallita a " + refused.toUtf8()},
        {u"0"_s, u"server.inesistente.invalid"_s,
         "421 Connessione fallita a server.inesistente.invalid\r\n",
         "Errore: connessione fallita a server.inesistente.invalid"},
        {u"0"_s, u"127.0.0.1:99999"_s, "421 Connessione fallita a 127.0.0.1:99999\r\n",
         "Errore: connessione fallita a 127.0.0.1:99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        option(u"RAS"_s, c.ras);
        option(u"DefaultSMTP"_s, c.defaultSmtp);
        output.clear();
        startNettoriad();
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(replyUntilClosed(smtpPort), c.reply);
            EXPECT_TRUE(waitOutput(c.logLine));
            EXPECT_TRUE(waitOutput("Sessione SMTP locale terminata"));
            EXPECT_TRUE(waitOutput("Nettoria pronto\n"));
            output.clear();
        }
        daemon.terminate();
        daemon.waitForFinished(10000);
    }
}

// A server that never answers the connection: the option "Timeout" ends the wait.
TEST_F(SmtpRelayTest, SilentServerTimesOut) {
    // A listener with a full backlog: the system leaves further connections unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QString silent = u"127.0.0.1:"_s + QString::number(ntohs(address.sin_port));

    option(u"DefaultSMTP"_s, silent);
    option(u"Timeout"_s, u"2"_s);
    startNettoriad();
    EXPECT_EQ(replyUntilClosed(smtpPort), "421 Connessione fallita a " + silent.toUtf8() + "\r\n");
    EXPECT_TRUE(waitOutput("Errore: connessione fallita a " + silent.toUtf8()));
    ::close(filler);
    ::close(listener);
}

// The server closes after its reply to QUIT: the relay closes the client's side too, so a
// mail program waiting for the close (as SMTP has it) is not held, nor is the session's place.
TEST_F(SmtpRelayTest, TheSessionEndsWhenTheServerClosesAfterQuit) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, smtpPort);
    ASSERT_TRUE(client.waitForConnected(5000));
    QByteArray reply;
    ASSERT_TRUE(pumpUntil(
        [&] {
            client.waitForReadyRead(50);
            reply += client.readAll();
            return reply.contains("220 ");
        },
        20000));
    client.write("QUIT\r\n");
    EXPECT_TRUE(pumpUntil(
        [&] {
            client.waitForReadyRead(50);
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        20000));
    EXPECT_TRUE(reply.contains("221 ")) << reply.toStdString();
    EXPECT_TRUE(waitOutput("Nettoria pronto\n")) << output.toStdString();
    const QStringList log = logTexts();
    const qsizetype disconnected = log.indexOf(u"Disconnesso da 127.0.0.1"_s);
    ASSERT_GE(disconnected, 0);
    EXPECT_EQ(log.mid(disconnected, 3),
              (QStringList{u"Disconnesso da 127.0.0.1"_s, u"Sessione SMTP locale terminata"_s,
                           u"Nettoria pronto"_s}));
}

// A session ends only itself: a POP3 session in progress goes on.
TEST_F(SmtpRelayTest, TheEndOfASessionLeavesAPop3SessionAlone) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    QTcpSocket pop3;
    pop3.connectToHost(u"127.0.0.1"_s, pop3Port);
    ASSERT_TRUE(pop3.waitForConnected(5000));
    ASSERT_TRUE(pop3.waitForReadyRead(10000));
    EXPECT_TRUE(pop3.readAll().startsWith("+OK"));

    EXPECT_EQ(swaks(smtpPort, writeMessage(1000)).exitCode, 0);
    EXPECT_TRUE(waitOutput("Sessione SMTP locale terminata"));
    EXPECT_EQ(pop3.state(), QAbstractSocket::ConnectedState);
    pop3.write("NOOP\r\n");
    ASSERT_TRUE(pop3.waitForReadyRead(10000));
    EXPECT_EQ(pop3.readAll(), "-ERR Command 'NOOP' not implemented/recognised\r\n");
}

// Four mail programs send at once, each through its own session; a fifth connection waits,
// unanswered, until one of the four has ended, and is then served. Every message arrives as
// its own program sent it.
TEST_F(SmtpRelayTest, FourSessionsAtOnceAndAFifthServedWhenOneEnds) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    struct Client {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray received;
        bool has(const QByteArray& text) {
            socket->waitForReadyRead(20);
            received += socket->readAll();
            return received.contains(text);
        }
        void send(const QByteArray& line) { socket->write(line + "\r\n"); }
        // The final reply lines so far ("250 ...", not "250-...").
        qsizetype replies() {
            has("");
            qsizetype count = 0;
            for (const QByteArray& line : received.split('\n'))
                count += line.size() > 3 && line[3] == ' ';
            return count;
        }
    };
    std::vector<Client> clients(5);
    const auto connect = [&](Client& c) {
        c.socket->connectToHost(u"127.0.0.1"_s, smtpPort);
        EXPECT_TRUE(c.socket->waitForConnected(5000));
    };
    for (int i = 0; i < 4; ++i) {
        connect(clients[i]);
        EXPECT_TRUE(pumpUntil([&] { return clients[i].has("220 "); }, 20000)) << i;
    }
    connect(clients[4]);
    pumpUntil([&] { return clients[4].has("\r\n"); }, 1000);
    EXPECT_TRUE(clients[4].received.isEmpty()) << "the fifth waits for a place";

    // The four talk in turns, interleaved, each with a message of its own.
    const auto body = [](int i) -> QByteArray {
        return "From: <m" + QByteArray::number(i) + "@example.test>\r\nSubject: numero " +
               QByteArray::number(i) + "\r\n\r\ntesto " + QByteArray::number(i) + "\r\n";
    };
    for (const QByteArray& command :
         {QByteArray("EHLO client.test"), QByteArray("MAIL FROM:<m@example.test>"),
          QByteArray("RCPT TO:<d@example.test>"), QByteArray("DATA")}) {
        for (int i = 0; i < 4; ++i) {
            const qsizetype before = clients[i].replies();
            clients[i].send(command);
            EXPECT_TRUE(pumpUntil([&] { return clients[i].replies() > before; }))
                << i << ' ' << command.constData();
        }
    }
    for (int i = 0; i < 4; ++i)
        clients[i].send(body(i) + ".");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pumpUntil([&] { return clients[i].has("250 Message accepted"); }, 20000)) << i;
    EXPECT_TRUE(clients[4].received.isEmpty());

    clients[2].send("QUIT");
    EXPECT_TRUE(pumpUntil([&] { return clients[4].has("220 "); }, 20000))
        << "the fifth is served once a place frees";
    for (int i : {0, 1, 3})
        EXPECT_EQ(clients[i].socket->state(), QAbstractSocket::ConnectedState) << i;

    QList<QByteArray> saved;
    for (int n = 1; n <= 4; ++n)
        saved << receivedMessage(n);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saved.count(body(i)), 1) << i;
}

// With "LocalIP", a client from another address is turned away alone.
TEST_F(SmtpRelayTest, StrangerIsRefusedAndTheListenerStaysOpen) {
    QHostAddress stranger;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            stranger = address;
            break;
        }
    }
    if (stranger.isNull())
        GTEST_SKIP() << "this machine has no address other than loopback";
    option(u"LocalIP"_s, u"1"_s);
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();

    QTcpSocket client;
    client.bind(stranger);
    client.connectToHost(stranger, smtpPort);
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(client.state() == QAbstractSocket::UnconnectedState ||
                client.waitForDisconnected(10000));
    EXPECT_TRUE(client.readAll().isEmpty());

    EXPECT_EQ(swaks(smtpPort, writeMessage(1000)).exitCode, 0);
    EXPECT_FALSE(receivedMessage(1).isEmpty());
}

// The recipients of a message the server accepted become friends, as if typed in: in the
// user rule file and in the live list. Then a reply that copies its own sender passes "Self".
TEST_F(SmtpRelayTest, RecipientsOfSentMailBecomeFriends) {
    option(u"DefaultSMTP"_s, sinkServer());
    option(u"Self"_s, u"1"_s, u"Rules"_s);
    const QString reply = sandbox.path(u"risposta.eml"_s);
    writeFile(reply, "From: Amica <amica@example.test>\r\nTo: amica@example.test\r\n"
                     "Subject: Re: allegato grande\r\n\r\nGrazie!\r\n");
    EXPECT_EQ(classify(reply), u"SPAM Destinatario uguale al mittente"_s);

    startSink();
    startNettoriad();
    const QString message = writeMessage(100 * 1024);
    // The sender among the recipients (a copy to oneself) and one the server refuses.
    const Swaks relayed = swaks(smtpPort, message,
                                u"amica@example.test,Collega@Example.test,"
                                "sconosciuto@example.test,mittente@example.test"_s);
    ASSERT_EQ(relayed.exitCode, 0) << relayed.conversation.join(u'\n').toStdString();
    EXPECT_TRUE(relayed.conversation.join(u'\n').contains(u"550 5.1.1"_s));
    EXPECT_TRUE(receivedMessage(1) == readFile(message) + "\r\n") << "the relay changed bytes";
    ASSERT_TRUE(waitOutput("Sessione SMTP locale terminata")) << output.toStdString();

    // In the live list at once, in the file shortly after.
    EXPECT_TRUE(pumpUntil([&] { return friends().size() == 2; }, 20000));
    EXPECT_EQ(friends(), (QStringList{u"amica@example.test"_s, u"Collega@Example.test"_s}));
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(
        u"Aggiunto agli amici: amica@example.test (destinatario di un messaggio inviato)"_s));
    EXPECT_EQ(log.filter(u"Aggiunto agli amici"_s).size(), 2);
    EXPECT_EQ(classify(reply), u"ok "_s);

    // Sent again: nobody is added twice.
    ASSERT_TRUE(waitOutput("Nettoria pronto\n"));
    output.clear();
    EXPECT_EQ(swaks(smtpPort, message, u"AMICA@example.test"_s).exitCode, 0);
    ASSERT_TRUE(waitOutput("Sessione SMTP locale terminata")) << output.toStdString();
    EXPECT_EQ(friends().size(), 2);
    EXPECT_TRUE(logTexts().filter(u"Aggiunto agli amici"_s).isEmpty());
}

TEST_F(SmtpRelayTest, SentMailAddsNoFriends) {
    QStringList crowd;
    for (int i = 1; i <= 11; ++i)
        crowd << u"persona"_s + QString::number(i) + u"@example.test";
    struct Case {
        const char* what;
        QString sentFriends;
        QString to;
        QString from = u"mittente@example.test"_s;
    };
    const Case cases[] = {
        {"the option is off", u"0"_s, u"amica@example.test"_s},
        {"the server refuses the message", u"1"_s, u"amica@example.test,rifiuta@example.test"_s},
        {"it goes to more than ten people", u"1"_s, crowd.join(u',')},
        // A read receipt or an automatic reply to a spam would whitelist the spammer.
        {"the sender is empty", u"1"_s, u"amica@example.test"_s, u"<>"_s},
    };
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    const QString message = writeMessage(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        option(u"SentFriends"_s, c.sentFriends, u"Rules"_s);
        output.clear();
        startNettoriad();
        swaks(smtpPort, message, c.to, c.from);
        EXPECT_TRUE(waitOutput("Sessione SMTP locale terminata")) << output.toStdString();
        EXPECT_TRUE(logTexts().filter(u"Aggiunto agli amici"_s).isEmpty());
        daemon.terminate(); // the close writes what is still to be written
        daemon.waitForFinished(10000);
        EXPECT_EQ(friends(), QStringList());
    }
}

// Recipients the server takes but no friend may be: with a NUL or a control character (read
// back from the file, "\0@bigfreemail.example" would be the whole domain), or with a domain
// of one label (friends match anywhere in the sender). The plain one beside them is added.
TEST_F(SmtpRelayTest, OnlyPlainRecipientsBecomeFriends) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    RawClient client;
    ASSERT_TRUE(client.open(smtpPort).startsWith("220"));
    EXPECT_TRUE(client.command("EHLO client.test\r\n").startsWith("250"));
    EXPECT_TRUE(
        client.send({QByteArrayLiteral("<\0@bigfreemail.example>"),
                     QByteArrayLiteral("<\x01@bigfreemail.example>"), QByteArrayLiteral("<a@it>"),
                     QByteArrayLiteral("<amica@example.test>")}));
    client.command("QUIT\r\n");
    client.socket.disconnectFromHost();
    ASSERT_TRUE(waitOutput("Sessione SMTP locale terminata")) << output.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !friends().isEmpty(); }, 20000));
    EXPECT_EQ(friends(), QStringList{u"amica@example.test"_s});
}

// The friends of a long session reach the file while it goes on, and those of a session cut
// short by the program's close are written at the close.
TEST_F(SmtpRelayTest, NewFriendsAreWrittenDuringALongSessionAndAtTheClose) {
    option(u"DefaultSMTP"_s, sinkServer());
    startSink();
    startNettoriad();
    RawClient client;
    ASSERT_TRUE(client.open(smtpPort).startsWith("220"));
    EXPECT_TRUE(client.command("EHLO client.test\r\n").startsWith("250"));
    EXPECT_TRUE(client.send({"<uno@example.test>"}));
    EXPECT_TRUE(pumpUntil([&] { return friends() == QStringList{u"uno@example.test"_s}; }, 20000))
        << friends().join(u' ').toStdString();

    EXPECT_TRUE(client.send({"<due@example.test>"}));
    ASSERT_TRUE(waitOutput("Aggiunto agli amici: due@example.test"));
    daemon.terminate(); // the close path, in the middle of the session
    ASSERT_TRUE(daemon.waitForFinished(10000));
    EXPECT_EQ(friends(), (QStringList{u"uno@example.test"_s, u"due@example.test"_s}));
}

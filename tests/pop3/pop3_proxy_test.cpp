// The POP3 proxy in-process: a mail client on one side, a scripted server on the other,
// for the client's commands and for the server faults a real server will not show.
#include "core/ini_file.h"
#include "deleted/deleted_mail_store.h"
#include "dialup/dialup_backend.h"
#include "pop3/pop3_proxy.h"
#include "proxy_fixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

INSTANTIATE_TEST_SUITE_P(BothWays, Pop3ScanTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Pipelined" : "OneAtATime");
});

TEST_F(Pop3ProxyTest, AnswersTheClientsCommandsUntilQuit) {
    start();
    auto c = client();
    EXPECT_EQ(received,
              "+OK Nettoria 2.3.71c on " + QHostInfo::localHostName().toUtf8() + " ready\r\n");
    EXPECT_TRUE(hub->bSessioneAttiva());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith(u"Richiesta controllo posta da 127.0.0.1:") && l.endsWith(u"...");
    }));

    const struct {
        QByteArray line, reply;
    } cases[] = {
        {"noop\r\n", "-ERR Command 'NOOP' not implemented/recognised\r\n"},
        {"\r\n", "-ERR Command '' not implemented/recognised\r\n"},
        {"RETR 1\r\n", "-ERR Command 'RETR' not implemented/recognised\r\n"},
        {"pass secret\r\n", "-ERR Send USER command first!\r\n"},
        {"capa\r\n", "-ERR Command 'CAPA' not implemented/recognised\r\n"},
    };
    for (const auto& c2 : cases)
        EXPECT_EQ(exchange(*c, c2.line), c2.reply) << c2.line.constData();
    EXPECT_TRUE(logged(u"Comando CAPA ricevuto (Eudora)"_s));

    // QUIT before the relay: no reply, the connection closes, the proxy is ready again.
    const qsizetype before = received.size();
    c->write("quit\r\n");
    EXPECT_TRUE(closedByProxy(*c));
    EXPECT_EQ(received.mid(before), "");
    EXPECT_TRUE(logged(u"Disconnessione del programma di posta"_s));
    EXPECT_EQ(log.last(), u"Nettoria pronto");
    EXPECT_FALSE(hub->bSessioneAttiva());
    auto again = client();
    EXPECT_TRUE(received.startsWith("+OK Nettoria"));
}

TEST_F(Pop3ProxyTest, ALoginWithoutServerIsRefusedWithHelp) {
    start();
    for (const QByteArray& name : {QByteArray("mario"), QByteArray("mario#"), QByteArray("#x")}) {
        log.clear();
        ui.boxes.clear();
        auto c = client();
        const QByteArray rest = name.contains('#') ? name.mid(name.indexOf('#') + 1) : "";
        EXPECT_EQ(exchange(*c, "USER " + name + "\r\n"), "-ERR Unknown user/account!\r\n");
        EXPECT_TRUE(closedByProxy(*c));
        EXPECT_TRUE(logged(u"ERRORE: utente '"_s + QString::fromUtf8(rest) + u"' non valido"));
        EXPECT_TRUE(ui.shown.contains(u"beep"_s));
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
        EXPECT_EQ(ui.boxes[0].caption, hub->title());
        EXPECT_TRUE(ui.boxes[0].text.startsWith(
            u"Errore di configurazione: non è stato inserito correttamente il nome "
            u"utente/server ("_s +
            QString::fromUtf8(rest) + u")!\r\n\r\nAll'interno del client di posta"));
        EXPECT_TRUE(ui.boxes[0].text.endsWith(
            u"Ad esempio: 'mario.rossi#pop.example.it' per indicare l'utente 'mario.rossi' sul "
            u"server 'pop.example.it'!"_s));
    }
    EXPECT_EQ(server.connections, 0);
}

TEST_P(Pop3ScanTest, RemovesSpamLogsInAgainAndRelaysWhatIsLeft) {
    set(u"SaveHeaders"_s, u"1"_s);
    set(u"KeepDeleted"_s, u"0"_s); // the confirmation, not the whole message

    start();
    server.mailbox = {kHam1, kSpam, kHam3};
    auto c = client();
    // USER, PASS and the first command of the relay in one packet: each is answered in turn.
    const QByteArray replies = exchange(*c, login() + "PASS s3cret\r\nSTAT\r\n", 3, 30000);
    EXPECT_EQ(replies,
              "+OK\r\n+OK\r\n+OK 2 " + QByteArray::number(kHam1.size() + kHam3.size()) + "\r\n");
    // The spam is fetched a second time to confirm it before its DELE; ahead of their
    // replies, every TOP goes before that. A STAT shows that the DELE's reply was one line.
    const QList<QByteArray> scan =
        pipelined() ? QList<QByteArray>{"TOP 1 0", "TOP 2 0", "TOP 3 0", "TOP 2 0", "DELE 2"}
                    : QList<QByteArray>{"TOP 1 0", "TOP 2 0", "TOP 2 0", "DELE 2", "TOP 3 0"};
    EXPECT_EQ(server.commands,
              QList<QByteArray>({"USER mario", "PASS s3cret", "CAPA", "STAT", "UIDL"}) + scan +
                  QList<QByteArray>({"STAT"}) +
                  QList<QByteArray>({"QUIT", "USER mario", "PASS s3cret", "STAT"}));
    ASSERT_TRUE(session());
    EXPECT_TRUE(session()->bTrasparente());

    // The relay passes the client's commands and the server's replies unchanged.
    EXPECT_EQ(exchange(*c, "RETR 2\r\n", 1 + int(kHam3.count("\r\n")) + 1),
              "+OK\r\n" + kHam3 + ".\r\n");
    EXPECT_EQ(exchange(*c, "QUIT\r\n"), "+OK bye\r\n");
    EXPECT_TRUE(closedByProxy(*c));
    EXPECT_EQ(server.remaining(), 2);

    for (const QString& line : QStringList{
             u"Accesso a mario su "_s + QString::fromUtf8(server.address()) + u"...",
             u">USER mario"_s, u">PASS ***"_s, u"<+OK"_s, u"Connessione remota al pop3 server ok"_s,
             u"Controllo 'mario' su '"_s + QString::fromUtf8(server.address()) + u"'...",
             u"3 messaggi sul server"_s,
             u"Cancellazioni confermate per 'mario' su '"_s + QString::fromUtf8(server.address()) +
                 u"':",
             u"Msg#2: SPAM ELIMINATO"_s, u"Mittente non specificato o non valido"_s,
             u"  Mittente:"_s, u"  Destinatario:mario@example.it"_s, u"  Oggetto: offerta"_s,
             u"Riconnessione ok."_s, u"Disconnessione dal server pop3"_s, u"Nettoria pronto"_s})
        EXPECT_TRUE(logged(line)) << line.toStdString() << "\n" << log.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith(u"3 msg, 1 spam, ") && l.endsWith(u" msg/sec");
    }));
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(u"s3cret")) << line.toStdString();

    EXPECT_EQ(counter(u"Sessioni"_s), u"1");
    EXPECT_EQ(counter(u"Messaggi "_s), u"3");
    EXPECT_EQ(counter(u"Spam"_s), u"1");
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"mail.tmp"_s)));

    // The archive record holds the report and the headers that were judged.
    const QByteArray archive = readFile(archivePath());
    const QByteArray headers = kSpam.left(kSpam.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(archive.startsWith(QByteArray(QByteArray(70, '=') + "\r\nCancellato il: ")));
    EXPECT_TRUE(
        archive.endsWith(QByteArray(" Motivo:\r\nMittente non specificato o non valido\r\n\r\n" +
                                    QByteArray(70, '-') + "\r\n" + headers + "\r\n")))
        << archive.constData();
}

TEST_F(Pop3ProxyTest, TheRelayHoldsBackAServerWhoseClientDoesNotRead) {
    start();
    // Numbered lines, so that a byte lost, doubled or moved shows; far more than the
    // system's socket buffers between the three can hold.
    QByteArray big = kHam1;
    for (int n = 0; big.size() < 32 * 1024 * 1024; ++n)
        big += "riga " + QByteArray::number(n) + ' ' + QByteArray(60, 'x') + "\r\n";
    server.mailbox = {big};
    auto c = client();
    EXPECT_EQ(exchange(*c, login() + "PASS pw\r\n", 2, 30000), "+OK\r\n+OK\r\n");
    ASSERT_TRUE(session() && session()->bTrasparente());
    const Socket& toClient = session()->client();
    const Socket& fromServer = session()->server();

    // The client's socket stops taking bytes from the system once it holds this much.
    c->setReadBufferSize(64 * 1024);
    const qsizetype before = received.size();
    c->write("RETR 1\r\n");
    // The proxy queues for the client up to its limit and then stops reading the server.
    constexpr qint64 kLimit = 1024 * 1024;
    ASSERT_TRUE(pumpUntil([&] { return toClient.BytesToWrite() >= kLimit; }, 30000));
    pumpUntil([] { return false; }, 300);
    EXPECT_LE(toClient.BytesToWrite(), kLimit + Socket::kReadAhead);
    EXPECT_LE(fromServer.BytesReceived(), Socket::kReadAhead);

    const QByteArray reply = "+OK\r\n" + big + ".\r\n";
    EXPECT_TRUE(pumpUntil([&] { return readFrom(*c).size() - before >= reply.size(); }, 60000));
    EXPECT_TRUE(received.mid(before) == reply) << "received " << received.size() - before;
}

// A mail program that sees its connection close while it logs in asks for a new password:
// after a failure upstream the client gets "-ERR …" and stays connected until its QUIT.
TEST_F(Pop3ProxyTest, UpstreamLoginFailuresAnswerTheClientAndKeepIt) {
    start();
    const QByteArray where = server.address();
    const QByteArray nowhere = "127.0.0.1:" + QByteArray::number(freePort());
    const QByteArray unknown = "server.inesistente.invalid";
    const struct {
        const char* name;
        QByteArray greeting;
        std::function<bool(const QByteArray&, QTcpSocket&)> script;
        QByteArray serverPart;
        bool sendPass;
        QByteArray reply;
        QString logLine;
    } cases[] = {
        {"silent greeting", "", nullptr, where, false, "-ERR Timeout connecting to " + where,
         u"Errore: connessione fallita a "_s + QString::fromUtf8(where)},
        {"refused connection", "+OK\r\n", nullptr, nowhere, false,
         "-ERR Timeout connecting to " + nowhere,
         u"Errore: connessione fallita a "_s + QString::fromUtf8(nowhere)},
        {"unknown server", "+OK\r\n", nullptr, unknown, false, "-ERR Unknown server " + unknown,
         u"Errore: server sconosciuto "_s + QString::fromUtf8(unknown)},
        {"USER refused", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket& p) {
             return l.startsWith("USER") && p.write("-err no such user\r\n");
         },
         where, false, "-err no such user", u"ERRORE: risposta negativa ad USER"_s},
        {"USER unanswered", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket&) { return l.startsWith("USER"); }, where, false,
         "-ERR USER error connecting to " + where, u"ERRORE: mancata risposta ad USER"_s},
        {"PASS refused", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket& p) {
             return l.startsWith("PASS") && p.write("-ERR [AUTH] wrong password\r\n");
         },
         where, true, "-ERR [AUTH] wrong password", u"ERRORE: risposta negativa ad USER/PASS"_s},
        {"PASS refused as the server hangs up", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket& p) {
             if (!l.startsWith("PASS"))
                 return false;
             p.write("-ERR [AUTH] go away\r\n");
             p.disconnectFromHost();
             return true;
         },
         where, true, "-ERR [AUTH] go away", u"ERRORE: risposta negativa ad USER/PASS"_s},
        {"PASS unanswered", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket&) { return l.startsWith("PASS"); }, where, true,
         "-ERR Timeout logging in to remote server", u"ERRORE: timeout durante l'accesso"_s},
        {"hang-up after PASS", "+OK\r\n",
         [](const QByteArray& l, QTcpSocket& p) {
             if (!l.startsWith("PASS"))
                 return false;
             p.disconnectFromHost();
             return true;
         },
         where, true, "-ERR Connection closed by " + where,
         u"ERRORE: il server ha chiuso la connessione!"_s},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        server.greeting = k.greeting;
        server.script = k.script;
        log.clear();
        auto c = client();
        QByteArray bytes = "USER mario#" + k.serverPart + "\r\n";
        if (k.sendPass) {
            EXPECT_EQ(exchange(*c, bytes), "+OK\r\n");
            bytes = "PASS pw\r\n";
        }
        EXPECT_EQ(exchange(*c, bytes), k.reply + "\r\n");
        EXPECT_TRUE(logged(k.logLine)) << log.join(u'\n').toStdString();
        // The login is forgotten: a password now needs a user first.
        EXPECT_EQ(exchange(*c, "PASS pw\r\n"), "-ERR Send USER command first!\r\n");
        expectKeptUntilQuit(*c);
        EXPECT_TRUE(logged(u"Nettoria pronto"_s));
        EXPECT_TRUE(idle());
    }
}

TEST_F(Pop3ProxyTest, AcceptsSmallLettersAndLinesBeforeTheReply) {
    start();
    server.greeting = "* hello\r\n+ok small letters\r\n";
    server.script = [](const QByteArray& l, QTcpSocket& p) {
        return l.startsWith("USER") && p.write("first junk line\r\n\r\nsecond\r\n+OK go on\r\n");
    };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
}

// The server never answers the third TOP, with the later ones already sent when they go
// ahead of their replies. Pipelined, the scan goes on one command at a time on a new
// connection, where the TOP fails again. Nothing is deleted: no QUIT ends a connection that
// lost a reply, and what was deleted on it is never claimed.
TEST_P(Pop3ScanTest, ScanTimeoutsEndTheSession) {
    start();
    server.mailbox = {kHam1, kSpam, kHam3, kHam1, kHam3};
    server.script = [&](const QByteArray& l, QTcpSocket&) { return l == "TOP 3 0"; };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000),
              "-ERR Timeout while receiving message headers from " + server.address() + "\r\n");
    expectKeptUntilQuit(*c);
    EXPECT_TRUE(logged(u"ERRORE: timeout durante la ricezione del messaggio 3"_s));
    EXPECT_FALSE(loggedStart(u"Msg#2: SPAM"_s));
    EXPECT_TRUE(server.commands.contains("DELE 2"));
    EXPECT_EQ(server.commands.contains("TOP 5 0"), pipelined());
    EXPECT_FALSE(server.commands.contains("QUIT"));
    EXPECT_EQ(server.connections, pipelined() ? 2 : 1);
    EXPECT_EQ(server.remaining(), 5);
    // Ahead of their replies, the TOPs after the lost one were answered, one reply early.
    EXPECT_EQ(hub->contatori().Messaggi, pipelined() ? 5 : 2);
    EXPECT_EQ(hub->contatori().Spam, 0);
}

TEST_F(Pop3ProxyTest, AStatWithoutOkWaitsItsMinuteThenGivesUp) {
    start();
    server.script = [](const QByteArray& l, QTcpSocket& p) {
        return l == "STAT" && p.write("-ERR mailbox locked\r\n");
    };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 70000),
              "-ERR Timeout while receiving message list from " + server.address() + "\r\n");
    expectKeptUntilQuit(*c);
    EXPECT_TRUE(logged(u"-1 messaggi sul server"_s));
    EXPECT_TRUE(logged(u"ERRORE: timeout durante la ricezione elenco dei messaggi!"_s));
    EXPECT_EQ(hub->contatori().Sessioni, 1);
    EXPECT_EQ(hub->contatori().Messaggi, 0);
}

// A line the server doubled a dot for is judged and archived as it came. A "." line that it
// did not double ends the reply early, and the rest then comes where the next reply should
// begin: that connection has lost step, and nothing is deleted.
TEST_P(Pop3ScanTest, ADoubledDotStaysAndAnUndoubledOneLosesStep) {
    set(u"SaveHeaders"_s, u"1"_s);
    start();
    server.mailbox = {"To: mario@example.it\r\n..\r\nSubject: x\r\n\r\nbody\r\n"};
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000), "+OK\r\n");
    EXPECT_TRUE(logged(u"Msg#1: SPAM ELIMINATO"_s));
    EXPECT_TRUE(
        readFile(archivePath())
            .endsWith(QByteArray(QByteArray(70, '-') +
                                 "\r\nTo: mario@example.it\r\n..\r\nSubject: x\r\n\r\n\r\n")));
    c->disconnectFromHost();
    idle();

    server.mailbox = {"To: mario@example.it\r\nSubject: x\r\n.\r\nFrom: late@example.it\r\n"
                      "\r\nbody\r\n"};
    server.removed.clear();
    log.clear();
    c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000),
              "-ERR Invalid reply while receiving message headers from " + server.address() +
                  "\r\n");
    EXPECT_TRUE(logged(u"ERRORE: risposta non valida dal server per il messaggio 1"_s));
    EXPECT_TRUE(server.removed.isEmpty());
}

TEST_P(Pop3ScanTest, AnArchiveThatCannotBeWrittenKeepsTheMessage) {
    set(u"SaveHeaders"_s, u"1"_s);
    start();
    ASSERT_TRUE(QDir().mkpath(archivePath())); // a folder where the file should go
    server.mailbox = {kSpam};
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000), "+OK\r\n");
    EXPECT_TRUE(logged(u"Attenzione: impossibile archiviare il messaggio 1"_s));
    EXPECT_FALSE(server.commands.contains("DELE 1"));
    EXPECT_EQ(hub->contatori().Spam, 0);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const QString& l) { return l.startsWith(u"1 msg, 0 spam, "); }));
}

// The kept copies follow what the server deletes: a QUIT the server refuses keeps the
// messages, and takes their copies back; a message listed beyond the store's limit is
// deleted after the usual confirmation, kept nowhere but in the archive, as its line says.
TEST_P(Pop3ScanTest, KeptCopiesFollowWhatTheServerDeletes) {
    start();
    server.mailbox = {kSpam, kHam1, kSpam};
    bool refuseQuit = true;
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        if (l == "LIST") {
            const QByteArray size = QByteArray::number(kSpam.size());
            p.write("+OK\r\n1 " + size + "\r\n2 " + QByteArray::number(kHam1.size()) + "\r\n3 " +
                    QByteArray::number(DeletedMailStore::kMaxMessageSize + 1) + "\r\n.\r\n");
            return true;
        }
        return l == "QUIT" && std::exchange(refuseQuit, false) && p.write("-ERR not now\r\n");
    };
    const DeletedMailStore store(sandbox.folder());
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "QUIT refused" : "QUIT confirmed");
        auto c = client();
        EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
        EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000), "+OK\r\n");
        exchange(*c, "QUIT\r\n");
        ASSERT_TRUE(idle());
        EXPECT_EQ(server.commands.count("RETR 1"), refused ? 1 : 2);
        EXPECT_FALSE(server.commands.contains("RETR 3"));
        // Judged ("ReadLines" is 0), then confirmed.
        EXPECT_EQ(server.commands.count("TOP 3 0"), refused ? 2 : 4);
        EXPECT_EQ(server.remaining(), refused ? 3 : 1);
        EXPECT_EQ(store.list().size(), refused ? 0 : 1);
    }
    EXPECT_EQ(store.read(store.list().value(0).id), kSpam);
    EXPECT_TRUE(logged(u"Msg#3: SPAM ELIMINATO (non conservato tra la posta eliminata: più "
                       u"grande di 64 MB)"_s))
        << log.join(u'\n').toStdString();
}

TEST_P(Pop3ScanTest, AnArchiveCopyThatDoesNotComeKeepsTheMessage) {
    set(u"SaveKilled"_s, u"1"_s);
    set(u"KeepDeleted"_s, u"0"_s); // the archive's own TOP
    set(u"SaveLines"_s, u"5"_s);
    start();
    server.mailbox = {kSpam, kHam1};
    // The second TOP of the spam message, the one for the archive, is refused.
    server.script = [](const QByteArray& l, QTcpSocket& p) {
        return l == "TOP 1 5" && p.write("-ERR busy\r\n");
    };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 60000), "+OK\r\n");
    EXPECT_TRUE(logged(u"Attenzione: impossibile scaricare il messaggio 1"_s));
    EXPECT_FALSE(server.commands.contains("DELE 1"));
    EXPECT_FALSE(QFileInfo::exists(archivePath()));
    EXPECT_TRUE(server.commands.contains("TOP 2 0"));
    EXPECT_EQ(hub->contatori().Spam, 0);
}

// A mail program that gives up during the scan (its QUIT, or its connection closed) is not
// answered, but the deletions decided so far are committed with QUIT, and logged and counted
// once the server has confirmed them.
TEST_P(Pop3ScanTest, AClientLeavingDuringTheScanStillCommitsItsDeletions) {
    start();
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "QUIT" : "closed");
        server.mailbox = {kSpam, kHam1, kHam3};
        server.commands.clear();
        server.removed.clear();
        log.clear();
        const int spam = hub->contatori().Spam;
        auto c = client();
        QTcpSocket* clientSocket = c.get();
        server.script = [&](const QByteArray& l, QTcpSocket&) {
            if (l == "DELE 1") {
                if (quits)
                    clientSocket->write("QUIT\r\n");
                else
                    clientSocket->disconnectFromHost();
            }
            return false;
        };
        EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
        c->write("PASS pw\r\n");
        EXPECT_TRUE(closedByProxy(*c, 30000));
        EXPECT_EQ(received.mid(received.indexOf("+OK\r\n") + 5), "") << "no answer to PASS";
        EXPECT_TRUE(idle(30000));
        EXPECT_EQ(server.removed, QList<QByteArray>{kSpam});
        EXPECT_EQ(server.commands.last(), "QUIT");
        EXPECT_TRUE(logged(u"Msg#1: SPAM ELIMINATO"_s)) << log.join(u'\n').toStdString();
        EXPECT_TRUE(loggedStart(u"3 msg, 1 spam, "_s));
        EXPECT_EQ(hub->contatori().Spam, spam + 1);
        // Nobody waits for the relay: no second login.
        EXPECT_EQ(server.commands.count("USER mario"), 1);
        EXPECT_FALSE(logged(u"Riconnessione ok."_s));
    }
}

// A server that hangs up during the scan has deleted nothing: the client is told and stays
// connected; the next session is served.
TEST_P(Pop3ScanTest, AServerHangingUpDuringTheScanIsTold) {
    start();
    server.mailbox = {kSpam, kHam1, kHam3};
    for (const QByteArray& at : {QByteArray("DELE 1"), QByteArray("TOP 3 0")}) {
        SCOPED_TRACE(at.constData());
        server.commands.clear();
        log.clear();
        auto c = client();
        server.script = [&](const QByteArray& l, QTcpSocket& p) {
            if (l != at)
                return false;
            p.disconnectFromHost();
            return true;
        };
        EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
        EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000),
                  "-ERR Connection closed by " + server.address() + "\r\n");
        EXPECT_TRUE(logged(u"ERRORE: il server ha chiuso la connessione!"_s));
        EXPECT_FALSE(loggedStart(u"Msg#"_s));
        EXPECT_EQ(server.commands.last(), at);
        EXPECT_EQ(server.remaining(), 3);
        expectKeptUntilQuit(*c);
        server.script = nullptr;
        auto next = client();
        EXPECT_TRUE(received.startsWith("+OK Nettoria"));
        next->disconnectFromHost();
        EXPECT_TRUE(idle());
    }
}

TEST_F(Pop3ProxyTest, NothingOfASessionLeaksIntoTheNext) {
    start();
    {
        auto c = client();
        EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
        c->write("PAS"); // a partial line, then the client goes
        c->flush();
        c->disconnectFromHost();
        pumpUntil([&] { return logged(u"Nettoria pronto"_s); });
    }
    auto c = client();
    EXPECT_EQ(exchange(*c, "NOOP\r\n"), "-ERR Command 'NOOP' not implemented/recognised\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n"), "-ERR Send USER command first!\r\n");
}

TEST_F(Pop3ProxyTest, WithDialUpInUseAndNoConnectionTheLoginIsRefused) {
    set(u"RAS"_s, u"1"_s);
    start();
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 2), "+OK\r\n-ERR RAS connection not active!\r\n");
    EXPECT_TRUE(closedByProxy(*c));
    EXPECT_TRUE(logged(u"Connessione di rete non attiva!"_s));
}

TEST_F(Pop3ProxyTest, AStrangerIsTurnedAwayAndTheListenerStays) {
    QHostAddress outside;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            outside = a;
            break;
        }
    }
    if (outside.isNull())
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address to connect from";
    set(u"LocalIP"_s, u"1"_s);
    start();
    QTcpSocket stranger;
    stranger.connectToHost(outside, pop3Port);
    EXPECT_TRUE(pumpUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(stranger.readAll().isEmpty());
    EXPECT_EQ(hub->pop3().listener().State(), Socket::sckListening);
    auto local = client();
    EXPECT_TRUE(received.startsWith("+OK Nettoria"));
}

// A reply of a session goes to that session's client only, even when the session ended
// during the wait before it and another client came.
TEST_F(Pop3ProxyTest, AReplyNeverReachesTheNextClient) {
    set(u"RAS"_s, u"1"_s);
    start();
    auto first = client();
    EXPECT_EQ(exchange(*first, login()), "+OK\r\n");
    // The refusal follows two seconds after the "+OK" to PASS; the client leaves at once and
    // the next one comes.
    QTcpSocket next;
    QObject::connect(first.get(), &QTcpSocket::readyRead, first.get(), [&] {
        if (first->peek(16).startsWith("+OK\r\n"))
            first->abort();
    });
    QObject::connect(&hub->log(), &ActivityLog::lineWritten, &next, [&](const QString& line) {
        if (line.endsWith(u"Nettoria pronto") && next.state() == QAbstractSocket::UnconnectedState)
            next.connectToHost(u"127.0.0.1"_s, pop3Port);
    });
    first->write("PASS pw\r\n");
    QByteArray got;
    ASSERT_TRUE(pumpUntil([&] { return (got += next.readAll()).contains("\r\n"); }));
    pumpUntil([&] { return (got += next.readAll()).count("\r\n") > 1; }, 3000);
    EXPECT_TRUE(got.startsWith("+OK Nettoria"));
    EXPECT_EQ(got.count("\r\n"), 1) << got.constData();
    EXPECT_EQ(next.state(), QAbstractSocket::ConnectedState);
}

// A client that closes on a timeout reply is reset once, and a client accepted after it is
// not cut off.
TEST_P(Pop3ScanTest, ATimeoutReplyResetsOnce) {
    start();
    server.mailbox = {kHam1, kHam3};
    server.script = [](const QByteArray& l, QTcpSocket&) { return l == "TOP 2 0"; };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    QObject::connect(c.get(), &QTcpSocket::readyRead, c.get(), [&] {
        if (c->peek(1024).startsWith("-ERR"))
            c->abort();
    });
    c->write("PASS pw\r\n");
    EXPECT_TRUE(pumpUntil([&] { return logged(u"Nettoria pronto"_s); }, 15000));
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(log.count(u"Nettoria pronto"_s), 1) << log.join(u'\n').toStdString();
}

// While one client's help box waits for the user, the next client is served.
TEST_F(Pop3ProxyTest, AnOpenHelpBoxHoldsUpNoOtherClient) {
    start();
    QByteArray secondReply;
    ui.whileOpen = [&] {
        ui.whileOpen = nullptr;
        QTcpSocket second;
        second.connectToHost(u"127.0.0.1"_s, pop3Port);
        QByteArray got;
        pumpUntil([&] { return (got += second.readAll()).contains("\r\n"); });
        const qsizetype greeting = got.size();
        second.write(login());
        pumpUntil([&] { return (got += second.readAll()).mid(greeting).contains("\r\n"); });
        secondReply = got.mid(greeting);
    };
    auto first = client();
    EXPECT_EQ(exchange(*first, "USER mario\r\n"), "-ERR Unknown user/account!\r\n");
    EXPECT_TRUE(pumpUntil([&] { return !ui.boxes.isEmpty() && !ui.whileOpen; }));
    EXPECT_EQ(secondReply, "+OK\r\n");
}

// Bounded memory and time whatever the peers send.
TEST_F(Pop3ProxyTest, AClientLineWithoutEndIsRefused) {
    start();
    for (const QByteArray& tail : {QByteArray(), QByteArray("\r\n")}) {
        auto c = client();
        EXPECT_EQ(exchange(*c, "USER " + QByteArray(70 * 1024, 'a') + tail),
                  "-ERR Command too long\r\n");
        EXPECT_TRUE(closedByProxy(*c));
        idle();
    }
    EXPECT_EQ(server.connections, 0);
    // Anything shorter is a command as usual.
    auto c = client();
    EXPECT_EQ(exchange(*c, "NOOP " + QByteArray(60 * 1024, 'a') + "\r\n"),
              "-ERR Command 'NOOP' not implemented/recognised\r\n");
}

TEST_P(Pop3ScanTest, AServerLineBeyondAnyMessageIsAFailedReply) {
    start();
    server.mailbox = {kSpam, kSpam};
    server.script = [](const QByteArray& l, QTcpSocket& p) {
        return l == "TOP 1 0" &&
               p.write("+OK\r\nSubject: " + QByteArray(17 * 1024 * 1024, 'x') + "\r\n.\r\n");
    };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000), "+OK\r\n");
    EXPECT_TRUE(logged(u"Attenzione: messaggio 1 non letto completamente, lasciato sul server"_s));
    EXPECT_FALSE(server.commands.contains("DELE 1"));
    EXPECT_TRUE(server.commands.contains("DELE 2"));
}

TEST_P(Pop3ScanTest, AServerThatNeverStopsSendingIsGivenUp) {
    start();
    server.mailbox = {kHam1};
    QTimer flood;
    server.script = [&](const QByteArray& l, QTcpSocket& p) {
        if (l != "TOP 1 0")
            return false;
        p.write("+OK\r\n" + kHam1 + ".\r\n");
        QObject::connect(&flood, &QTimer::timeout, &p, [&p] {
            if (p.bytesToWrite() < 1024 * 1024)
                p.write(QByteArray(64 * 1024, 'z') + "\r\n");
        });
        flood.start(1);
        return true;
    };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000),
              "-ERR Timeout while receiving message headers from " + server.address() + "\r\n");
    flood.stop();
    expectKeptUntilQuit(*c);
    EXPECT_TRUE(logged(u"ERRORE: timeout durante la ricezione del messaggio 1"_s));
    EXPECT_FALSE(server.commands.contains("DELE 1"));
}

TEST_P(Pop3ScanTest, AnImpossibleCountOrAServerThatStopsServingEndsTheScan) {
    start();
    const struct {
        const char* name;
        std::function<bool(const QByteArray&, QTcpSocket&)> script;
        QByteArray reply;
        QByteArray lastTop;
    } cases[] = {
        {"a count of billions",
         [](const QByteArray& l, QTcpSocket& p) {
             return l == "STAT" && p.write("+OK 4294967296 0\r\n");
         },
         "-ERR Invalid message list from " + server.address(), ""},
        {"replies that never end",
         [](const QByteArray& l, QTcpSocket& p) {
             return l.startsWith("TOP") && p.write("+OK\r\nTo: mario@example.it\r\n");
         },
         "-ERR Timeout while receiving message headers from " + server.address(), "TOP 1 0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        server.mailbox = {kSpam, kSpam, kSpam, kSpam, kSpam};
        server.commands.clear();
        server.script = k.script;
        auto c = client();
        EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
        EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 60000), k.reply + "\r\n");
        expectKeptUntilQuit(*c);
        QList<QByteArray> tops;
        for (const QByteArray& command : server.commands)
            if (command.startsWith("TOP"))
                tops << command;
        EXPECT_EQ(tops.isEmpty() ? QByteArray() : tops.last(), k.lastTop);
        EXPECT_FALSE(std::any_of(server.commands.begin(), server.commands.end(),
                                 [](const QByteArray& l) { return l.startsWith("DELE"); }));
        idle();
    }
}

// What the scan does is the same whether its commands wait for their replies or go ahead of
// them: the log, the archive, the counters, the messages deleted and the client's replies.
TEST_F(Pop3ProxyTest, TheScanIsTheSameEitherWay) {
    set(u"SaveKilled"_s, u"1"_s);
    set(u"SaveLines"_s, u"1"_s);
    start();
    struct Outcome {
        QStringList log;
        QByteArray replies, archive;
        int messages, spam, remaining;
    };
    const auto scan = [&](const QByteArray& capabilities) {
        server.mailbox = {kHam1, kSpam, kHam3, kSpam, kSpam, kHam1};
        server.capabilities = capabilities;
        server.commands.clear();
        QFile::remove(archivePath());
        log.clear();
        const int messages = hub->contatori().Messaggi, spam = hub->contatori().Spam;
        auto c = client();
        Outcome o;
        o.replies = exchange(*c, login() + "PASS pw\r\nSTAT\r\nQUIT\r\n", 4, 30000);
        closedByProxy(*c);
        pumpUntil([&] { return logged(u"Nettoria pronto"_s); });
        // Only the client's port and the speed differ from one session to the next.
        for (QString line : log) {
            if (line.startsWith(u"Richiesta controllo posta da "))
                line = u"Richiesta controllo posta da …"_s;
            if (line.endsWith(u" msg/sec"))
                line.truncate(line.lastIndexOf(u", "));
            o.log << line;
        }
        QList<QByteArray> archive = readFile(archivePath()).split('\n');
        for (QByteArray& line : archive)
            if (line.startsWith("Cancellato il: "))
                line = "Cancellato il:";
        o.archive = archive.join('\n');
        o.messages = hub->contatori().Messaggi - messages;
        o.spam = hub->contatori().Spam - spam;
        o.remaining = server.remaining();
        return o;
    };
    const Outcome oneAtATime = scan({});
    const Outcome pipelined = scan("PIPELINING\r\n");
    EXPECT_EQ(pipelined.log, oneAtATime.log);
    EXPECT_EQ(pipelined.replies, oneAtATime.replies);
    EXPECT_EQ(pipelined.replies, "+OK\r\n+OK\r\n+OK 3 " +
                                     QByteArray::number(2 * kHam1.size() + kHam3.size()) +
                                     "\r\n+OK bye\r\n");
    EXPECT_EQ(pipelined.archive, oneAtATime.archive);
    EXPECT_EQ(pipelined.archive.count("Cancellato il:"), 3);
    EXPECT_EQ(pipelined.messages, 6);
    EXPECT_EQ(pipelined.spam, oneAtATime.spam);
    EXPECT_EQ(pipelined.remaining, 3);
    EXPECT_EQ(oneAtATime.remaining, 3);
    EXPECT_TRUE(server.commands.indexOf("TOP 6 0") < server.commands.indexOf("DELE 2"));
}

// The archive's copies of spam join the stream of TOPs: no reply is asked for twice, however
// large the replies in flight.
TEST_F(Pop3ProxyTest, ArchiveCopiesAskForNothingAgain) {
    set(u"SaveKilled"_s, u"1"_s);
    set(u"KeepDeleted"_s, u"0"_s); // the archive's own TOP
    start();
    QByteArray big = "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\n";
    while (big.size() < 4500 * 1024)
        big += "X-Pad: " + QByteArray(90, 'p') + "\r\n";
    big += "Subject: grande\r\n\r\ncorpo\r\n";
    server.capabilities = "PIPELINING\r\n";
    server.mailbox = {kSpam, big, big, big, kSpam, kHam3};
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 60000), "+OK\r\n");
    for (const char* top : {"TOP 1 0", "TOP 2 0", "TOP 3 0", "TOP 4 0", "TOP 5 0", "TOP 6 0",
                            "TOP 1 200", "TOP 5 200"})
        EXPECT_EQ(server.commands.count(top), 1) << top;
    EXPECT_TRUE(server.commands.contains("DELE 1"));
    EXPECT_TRUE(server.commands.contains("DELE 5"));
    EXPECT_EQ(hub->contatori().Messaggi, 6);
    EXPECT_EQ(hub->contatori().Spam, 2);
    EXPECT_TRUE(loggedStart(u"6 msg, 2 spam, "_s)) << log.join(u'\n').toStdString();
}

// A capability list longer than any real one is no promise to rely on: the scan leaves that
// connection, before anything is judged, and goes on one command at a time on a new one.
TEST_F(Pop3ProxyTest, AnEndlessCapabilityListIsLeft) {
    set(u"KeepDeleted"_s, u"0"_s);
    start();
    for (int n = 0; server.capabilities.size() < 80 * 1024; ++n)
        server.capabilities += "X-CAPABILITY-" + QByteArray::number(n) + "\r\n";
    server.capabilities += "PIPELINING\r\n";
    server.mailbox = {kHam1, kSpam, kHam3};
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 30000), "+OK\r\n");
    EXPECT_TRUE(logged(u"Attenzione: connessione con il server non affidabile, chiusa senza "
                       u"QUIT: si continua un comando alla volta"_s));
    EXPECT_EQ(server.commands.count("CAPA"), 1);
    const qsizetype second =
        server.commands.lastIndexOf("USER mario", server.commands.indexOf("QUIT"));
    EXPECT_EQ(
        server.commands.mid(second),
        QList<QByteArray>({"USER mario", "PASS pw", "STAT", "UIDL", "TOP 1 0", "TOP 2 0", "TOP 2 0",
                           "DELE 2", "TOP 3 0", "STAT", "QUIT", "USER mario", "PASS pw"}));
    EXPECT_EQ(server.remaining(), 2);
}

// A server that never answers CAPA is a silent server: the scan fails as when the message
// list does not come, and asks nothing more.
TEST_F(Pop3ProxyTest, AServerSilentAfterTheLoginGetsNoFurtherCommand) {
    start();
    server.mailbox = {kHam1};
    server.script = [](const QByteArray& l, QTcpSocket&) { return l == "CAPA"; };
    auto c = client();
    EXPECT_EQ(exchange(*c, login()), "+OK\r\n");
    EXPECT_EQ(exchange(*c, "PASS pw\r\n", 1, 70000),
              "-ERR Timeout while receiving message list from " + server.address() + "\r\n");
    expectKeptUntilQuit(*c);
    EXPECT_TRUE(logged(u"-1 messaggi sul server"_s));
    EXPECT_TRUE(logged(u"ERRORE: timeout durante la ricezione elenco dei messaggi!"_s));
    EXPECT_EQ(server.commands.last(), "CAPA");
    EXPECT_EQ(hub->contatori().Sessioni, 1);
}

} // namespace

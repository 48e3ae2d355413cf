#include "pop3/pop3_proxy.h"

#include "core/activity_log.h"
#include "core/ini_file.h"
#include "core/ui_port.h"
#include "core/waits.h"
#include "dialup/dialup.h"
#include "hub/nettoria.h"
#include "platform/socket.h"
#include "pop3/pop3_protocol.h"

#include <QMetaObject>
#include <QScopedValueRollback>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace nettoria {

using pop3::kCrLf;
using pop3::LogText;

namespace {

// While relaying, reading from one side pauses when this much waits to go out on the other.
constexpr qint64 kRelayHighWater = 1024 * 1024;

} // namespace

Pop3Proxy::Pop3Proxy(Nettoria& hub) : QObject(&hub), m_hub(hub) {
    connect(&srv(), &Socket::ConnectionRequest, this, &Pop3Proxy::onConnectionRequest);
    connect(&srv(), &Socket::DataArrival, this, &Pop3Proxy::onClientData);
    connect(&srv(), &Socket::Closed, this, &Pop3Proxy::onClientClosed);
    connect(&srv(), &Socket::BytesSent, this, [this] {
        if (m_bTrasparente)
            relay(cln(), srv());
    });
    connect(&cln(), &Socket::DataArrival, this, &Pop3Proxy::onServerData);
    connect(&cln(), &Socket::Closed, this, &Pop3Proxy::onServerClosed);
    connect(&cln(), &Socket::BytesSent, this, [this] {
        if (m_bTrasparente)
            relay(srv(), cln());
    });
    connect(&cln(), &Socket::Error, this, [this](const QString& description, bool tlsFailure) {
        if (tlsFailure)
            m_tlsError = description;
    });
}

Pop3Proxy::~Pop3Proxy() = default;

Socket& Pop3Proxy::srv() {
    return m_hub.srvPop3();
}

Socket& Pop3Proxy::cln() {
    return m_hub.clnPop3();
}

bool Pop3Proxy::alive(quint64 session) {
    return current(session) && cln().State() == Socket::sckConnected;
}

void Pop3Proxy::forgetSecrets() {
    sPasswordPop3.fill('\0');
    sPasswordPop3.clear();
}

void Pop3Proxy::onReset() {
    ++m_session;
    sBufferClient.clear();
    sUtente.clear();
    sServerPop3.clear();
    forgetSecrets();
    m_scanning = false;
    bRiconnessione = false;
    m_tlsError.clear();
    m_clientSearched = 0;
    m_serverSearched = 0;
    m_skippingLine = false;
}

// ---- The mail program's side ----

void Pop3Proxy::onConnectionRequest(qintptr requestID) {
    const Options& options = m_hub.options();
    const QString peer = srv().RemoteHostIP(requestID);
    // A stranger is turned away alone; the listener keeps serving this machine.
    if (options.chkLocalIP() && !Socket::IsLoopback(peer)) {
        srv().Reject(requestID);
        return;
    }
    m_hub.dialup().refreshActiveEntry();
    const int state = srv().State();
    if (state != Socket::sckClosed && state != Socket::sckListening)
        return;
    if (state != Socket::sckClosed)
        srv().Close();
    srv().Accept(requestID);
    m_hub.setSessioneAttiva(true);
    srv().SendData("+OK " + m_hub.title().toUtf8() + " on " + srv().LocalHostName().toUtf8() +
                   " ready" + kCrLf);
    m_hub.setWorking(true);
    ScriviLog(2, u"Richiesta controllo posta da "_s + peer + u':' + QString::number(requestID) +
                     u"...");
    if (options.chkShowEventi())
        m_hub.MostraStato(true);
    bCapa = false;
    // The client's first command is heard only once the session is set up.
    DoEvents();
}

void Pop3Proxy::onClientData() {
    if (m_bTrasparente) {
        relay(srv(), cln());
        return;
    }
    processBuffer();
}

void Pop3Proxy::processBuffer() {
    // Each line of a session is handled once the one before it has been answered; a line
    // that came in during a wait is taken from the socket here, as no new arrival announces
    // it. A session that ended during a wait (a message box, say) holds up no later one.
    const quint64 session = m_session;
    if (m_busySession == session)
        return;
    m_busySession = session;
    while (current(session) && !m_bTrasparente && srv().State() == Socket::sckConnected) {
        QByteArray line;
        const pop3::LineResult result =
            pop3::TakeLine(sBufferClient, line, m_clientSearched, pop3::kMaxClientLine);
        if (result == pop3::LineResult::TooLong) {
            commandTooLong(session);
            break;
        }
        if (result == pop3::LineResult::Incomplete) {
            // Read on only while no whole line waits: the socket holds the rest back.
            const QByteArray more = srv().GetData();
            if (more.isEmpty())
                break;
            sBufferClient += more;
            continue;
        }
        // During the scan only QUIT is heard; the rest goes to the server once it relays.
        if (m_scanning && pop3::SplitCommand(line).verb != "QUIT") {
            sBufferClient.prepend(line + kCrLf);
            m_clientSearched = line.size();
            break;
        }
        handleLine(line);
    }
    if (m_busySession == session)
        m_busySession = kNoSession;
}

void Pop3Proxy::commandTooLong(quint64 session) {
    ScriviLog(0, u"ERRORE: comando troppo lungo dal programma di posta"_s);
    sBufferClient.clear();
    m_clientSearched = 0;
    reply(session, "-ERR Command too long");
    DoEvents();
    endSession(session);
}

void Pop3Proxy::reply(quint64 session, const QByteArray& line) {
    if (current(session))
        SRVSend(line + kCrLf);
}

void Pop3Proxy::handleLine(QByteArray line) {
    m_hub.dialup().refreshActiveEntry();
    const pop3::Command command = pop3::SplitCommand(line);
    if (command.verb == "QUIT") {
        clientCloses();
    } else if (command.verb == "USER") {
        onUser(command.argument);
    } else if (command.verb == "PASS") {
        if (sUtente.isEmpty())
            SRVSend("-ERR Send USER command first!" + kCrLf);
        else
            onPass(command.argument);
    } else {
        SRVSend("-ERR Command '" + command.verb + "' not implemented/recognised" + kCrLf);
        if (command.verb == "CAPA") {
            ScriviLog(2, u"Comando CAPA ricevuto (Eudora)"_s);
            bCapa = true;
        }
    }
}

void Pop3Proxy::onUser(const QByteArray& argument) {
    const pop3::Login login = pop3::SplitLogin(argument);
    sUtente = login.user;
    forgetSecrets();
    sServerPop3 = login.server;
    iSecondiTimeout = m_hub.options().txtTimeoutNumber();

    if (!sUtente.isEmpty() && !sServerPop3.isEmpty()) {
        m_hub.Esito(u"Utente "_s + LogText(sUtente) + u"...");
        ScriviLog(1, u"Accesso a "_s + LogText(sUtente) + u" su " + LogText(sServerPop3) + u"...");
        const quint64 session = m_session;
        if (m_hub.dialup().ConnessioneAttiva() != -1 || !m_hub.options().chkUsaRAS()) {
            if (!Pop3Logon(sServerPop3, sUtente, iSecondiTimeout) ||
                cln().State() != Socket::sckConnected || srv().State() != Socket::sckConnected)
                return;
        }
        reply(session, "+OK");
        return;
    }

    const QString resto = LogText(login.server);
    ScriviLog(0, u"ERRORE: utente '"_s + resto + u"' non valido");
    const quint64 session = m_session;
    SRVSend("-ERR Unknown user/account!" + kCrLf);
    DoEvents();
    endSession(session);
    sUtente.clear();
    sServerPop3.clear();
    m_hub.ui().beep();
    const QString exampleUser = u"mario.rossi"_s;
    const QString exampleServer = u"pop.example.it"_s;
    m_hub.ui().messageBox(
        u"Errore di configurazione: non è stato inserito correttamente il nome utente/server ("_s +
            resto +
            u")!\r\n\r\nAll'interno del client di posta è necessario inserire come nome utente "
            u"(o 'Login name') il nome utente reale seguito da '#' e dal nome del server. Ad "
            u"esempio: '" +
            exampleUser + u'#' + exampleServer + u"' per indicare l'utente '" + exampleUser +
            u"' sul server '" + exampleServer + u"'!",
        UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
}

void Pop3Proxy::onPass(const QByteArray& argument) {
    sPasswordPop3 = argument;
    if (m_hub.dialup().ConnessioneAttiva() == -1 && m_hub.options().chkUsaRAS()) {
        ScriviLog(2, u"Connessione di rete non attiva!"_s);
        const quint64 session = m_session;
        SRVSend("+OK" + kCrLf);
        Attendi(2);
        reply(session, "-ERR RAS connection not active!");
        endSession(session);
        if (m_hub.options().chkShowEventi())
            m_hub.MostraStato(false);
        return;
    }
    if (!Pop3Password(sPasswordPop3, iSecondiTimeout))
        return;
    const quint64 session = m_session;
    if (cln().State() != Socket::sckConnected || srv().State() != Socket::sckConnected)
        return;
    // The scan runs once this handler has returned, so that the client stays heard.
    m_scanning = true;
    QMetaObject::invokeMethod(
        this, [this, session] { Scan(session); }, Qt::QueuedConnection);
}

void Pop3Proxy::onClientClosed() {
    if (m_bTrasparente) {
        while (srv().BytesReceived() > 0)
            cln().SendData(srv().GetData());
    }
    clientCloses();
}

void Pop3Proxy::clientCloses() {
    ScriviLog(2, u"Disconnessione del programma di posta"_s);
    m_hub.Resetta();
    if (m_hub.options().chkShowEventi())
        m_hub.MostraStato(false);
    m_hub.Esito(QString());
}

void Pop3Proxy::SRVSend(const QByteArray& sData) {
    // The socket's only failure is the wrong state of a client that has gone: dropped.
    srv().SendData(sData);
    DoEvents();
}

void Pop3Proxy::relay(Socket& from, Socket& to) {
    // A flush reports its progress through BytesSent, which lands here again: the loop
    // below goes on by itself.
    if (m_relaying)
        return;
    const QScopedValueRollback relaying(m_relaying, true);
    while (from.BytesReceived() > 0 && to.BytesToWrite() < kRelayHighWater) {
        // All that has arrived (at most the read-ahead) in one piece: Qt then usually hands
        // over its own buffer rather than a copy.
        if (to.SendData(from.GetData(from.BytesReceived())) != 0)
            return;
        // Each chunk goes to the system at once. Left in the queue, from which Qt passes on one
        // chunk per turn of the event loop, chunks piled up to the limit, and every megabyte
        // of them cost fresh pages from the allocator.
        to.Flush();
    }
}

// ---- The server's side ----

void Pop3Proxy::onServerData() {
    if (m_bTrasparente) {
        relay(cln(), srv());
        return;
    }
    // Beyond the longest line the bytes wait in the socket until a wait reads the lines.
    if (cln().Tag.size() <= pop3::kMaxServerLine)
        cln().Tag += cln().GetData();
}

void Pop3Proxy::onServerClosed() {
    if (m_bTrasparente) {
        while (cln().BytesReceived() > 0)
            srv().SendData(cln().GetData());
    } else {
        cln().Tag += cln().GetData();
    }
    ScriviLog(2, u"Disconnessione dal server pop3"_s);
    // While the scan logs in again, the server's last line stays for the scan to read.
    if (!bRiconnessione) {
        const QByteArray line = CLNGetLine();
        const quint64 session = m_session;
        if (bCapa)
            Attendi(1);
        endSession(session);
        // The last line stays readable for the login that may be waiting on it.
        if (!line.isEmpty())
            cln().Tag = line + kCrLf;
    }
    if (m_hub.options().chkShowEventi())
        m_hub.MostraStato(false);
}

void Pop3Proxy::CLNSend(const QByteArray& sData) {
    // The socket's only failure is the wrong state of a server that has gone: dropped.
    cln().SendData(sData);
    DoEvents();
}

QByteArray Pop3Proxy::CLNGetLine() {
    QByteArray line;
    return nextServerLine(line) == pop3::LineResult::Taken ? line : QByteArray();
}

pop3::LineResult Pop3Proxy::nextServerLine(QByteArray& line) {
    QByteArray& buffer = cln().Tag;
    for (;;) {
        if (m_skippingLine) {
            const qsizetype end = buffer.indexOf(kCrLf);
            if (end >= 0) {
                buffer.remove(0, end + 2);
                m_skippingLine = false;
            } else {
                // The CR of the line end may be the last byte so far.
                buffer = buffer.endsWith('\r') ? QByteArray("\r") : QByteArray();
                if (cln().BytesReceived() == 0)
                    return pop3::LineResult::Incomplete;
                buffer += cln().GetData();
                continue;
            }
        }
        const pop3::LineResult result =
            pop3::TakeLine(buffer, line, m_serverSearched, pop3::kMaxServerLine);
        if (result == pop3::LineResult::Incomplete && cln().BytesReceived() > 0) {
            buffer += cln().GetData();
            continue;
        }
        if (result == pop3::LineResult::TooLong) {
            m_skippingLine = true;
            m_serverSearched = 0;
        }
        return result;
    }
}

int Pop3Proxy::Track(int timeout, const QByteArray& stringa, const QByteArray& stringa2,
                     const QByteArray& stringa3) {
    const quint64 session = m_session;
    const auto closed = [&] { return !current(session) || cln().State() == Socket::sckClosed; };
    const int slot = AvviaTimeout(timeout);
    int result = 0;
    QByteArray matched;
    for (;;) {
        // Lets the connection's last bytes and its close be heard before giving up.
        if (closed())
            Attendi(1);
        QByteArray line;
        const pop3::LineResult got = nextServerLine(line);
        if (got == pop3::LineResult::TooLong)
            break; // a failed reply
        if (got == pop3::LineResult::Taken && !line.isEmpty()) {
            result = pop3::MatchReply(line, stringa, stringa2, stringa3);
            if (result != 0) {
                matched = line;
                break;
            }
        }
        if (TimeoutScaduto(slot) || closed())
            break;
        if (got != pop3::LineResult::Taken)
            WaitTurn(slot);
    }
    m_sUltimaRisposta = matched;
    ChiudiTimeout(slot);
    return result;
}

bool Pop3Proxy::Waitfor(int timeout, const QByteArray& stringa) {
    return Track(timeout, stringa, QByteArray(), QByteArray()) == 1;
}

bool Pop3Proxy::SvuotamentoBuffer() {
    const quint64 session = m_session;
    QByteArray& buffer = cln().Tag;
    const int limit = AvviaTimeout(std::max(iSecondiTimeout, 1));
    bool drained = true;
    while (!buffer.isEmpty() && current(session)) {
        if (TimeoutScaduto(limit)) {
            drained = false;
            break;
        }
        buffer.clear();
        m_serverSearched = 0;
        // One second of silence ends the drain; what comes meanwhile is dropped as it comes.
        const int quiet = AvviaTimeout(1);
        while (!TimeoutScaduto(quiet) && !TimeoutScaduto(limit) && current(session)) {
            WaitTurn(quiet);
            buffer += cln().GetData();
            if (buffer.size() > 1)
                buffer.truncate(1);
        }
        ChiudiTimeout(quiet);
    }
    ChiudiTimeout(limit);
    if (current(session)) {
        buffer.clear();
        m_serverSearched = 0;
        m_skippingLine = false;
    }
    return drained;
}

void Pop3Proxy::endSession(quint64 session) {
    // A session that ended during a wait is not ended again: that would end the next one.
    if (current(session))
        m_hub.Resetta();
}

void Pop3Proxy::loginFailed(quint64 session, const QString& logLine, const QByteArray& reply,
                            const QString& status) {
    ScriviLog(0, logLine);
    this->reply(session, reply);
    DoEvents();
    endSession(session);
    m_hub.Esito(status);
}

bool Pop3Proxy::Pop3Logon(QByteArray sServer, QByteArray sUser, int iTimeout) {
    const quint64 session = m_session;
    if (cln().State() != Socket::sckClosed) {
        cln().Close();
        Attendi(1);
    }
    cln().Tag.clear();
    m_serverSearched = 0;
    m_skippingLine = false;
    m_tlsError.clear();
    const pop3::ServerAddress address = pop3::ParseServer(sServer);
    if (address.valid) {
        const QString caFile =
            address.tls ? LeggiIni(u"Nettoria"_s, u"CAFile"_s, QString(), m_hub.sFileIni())
                        : QString();
        cln().Connect(address.host, address.port, address.tls, caFile);
    }

    if (!Waitfor(iTimeout, "+OK")) {
        if (!m_tlsError.isEmpty())
            loginFailed(session,
                        u"Errore: connessione TLS fallita a "_s + LogText(sServer) + u" (" +
                            m_tlsError + u')',
                        "-ERR TLS error connecting to " + sServer, u"Connessione fallita"_s);
        else
            loginFailed(session, u"Errore: connessione fallita a "_s + LogText(sServer),
                        "-ERR Timeout connecting to " + sServer, u"Connessione fallita"_s);
        return false;
    }

    CLNSend("USER " + sUser + kCrLf);
    ScriviLog(2, u">USER "_s + LogText(sUser));
    switch (Track(iTimeout, "+OK", "-ERR", QByteArray())) {
    case 1:
        ScriviLog(2, u"<+OK"_s);
        return true;
    case 2:
        loginFailed(session, u"ERRORE: risposta negativa ad USER"_s, m_sUltimaRisposta,
                    u"Errore di accesso"_s);
        return false;
    default:
        loginFailed(session, u"ERRORE: mancata risposta ad USER"_s,
                    "-ERR USER error connecting to " + sServer, u"Accesso fallito"_s);
        return false;
    }
}

bool Pop3Proxy::Pop3Password(QByteArray sPassword, int iTimeout) {
    const quint64 session = m_session;
    CLNSend("PASS " + sPassword + kCrLf);
    ScriviLog(2, u">PASS ***"_s);
    switch (Track(iTimeout, "+OK", "-ERR", QByteArray())) {
    case 1:
        ScriviLog(2, u"<+OK"_s);
        return true;
    case 2:
        loginFailed(session, u"ERRORE: risposta negativa ad USER/PASS"_s, m_sUltimaRisposta,
                    u"Password o utente non validi"_s);
        return false;
    default:
        break;
    }
    if (cln().State() != Socket::sckClosed) {
        loginFailed(session, u"ERRORE: timeout durante l'accesso"_s,
                    "-ERR Timeout logging in to remote server", u"Timeout durante l'accesso"_s);
        return false;
    }
    // The server hung up: its last line tells a refusal from a plain hang-up.
    const QByteArray last = CLNGetLine();
    loginFailed(session,
                last.startsWith("-ERR") ? u"ERRORE: risposta negativa ad USER/PASS"_s
                                        : u"ERRORE: il server ha chiuso la connessione!"_s,
                m_sUltimaRisposta, QString());
    return false;
}

} // namespace nettoria

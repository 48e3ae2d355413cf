/*
 * Carries one mail program's connection through login, scan and relay. The mail program is
 * accepted into m_srv, and m_cln connects to the POP3 server. Socket signals mostly buffer bytes
 * and wake m_waits. The coroutine begun in start() reads client commands, logs in upstream on USER
 * and PASS, and then runs Scan(). Once m_bTrasparente is set, the signal handlers move bytes
 * directly, through m_restored when it exists. end() may be reached from any path, acts once, and
 * hands the session to the proxy, which deletes it from the event loop.
 */
#include "pop3/pop3_session.h"

#include "core/activity_log.h"
#include "core/ini_file.h"
#include "dialup/dialup.h"
#include "hub/nettoria.h"
#include "pop3/pop3_proxy.h"

#include <QFile>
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

Pop3Session::Pop3Session(Pop3Proxy& proxy, Nettoria& hub, int place)
    : QObject(&proxy), m_proxy(proxy), m_hub(hub), m_place(place), m_deleted(hub.folder()) {
    // relay stops reading one side once kRelayHighWater bytes wait on the other. Each BytesSent
    // handler therefore resumes the relay toward the socket that just drained.
    connect(&m_srv, &Socket::DataArrival, this, &Pop3Session::onClientData);
    connect(&m_srv, &Socket::Closed, this, &Pop3Session::onClientClosed);
    connect(&m_srv, &Socket::BytesSent, this, [this] {
        if (m_bTrasparente)
            relay(m_cln, m_srv);
    });
    connect(&m_cln, &Socket::DataArrival, this, &Pop3Session::onServerData);
    connect(&m_cln, &Socket::Closed, this, &Pop3Session::onServerClosed);
    connect(&m_cln, &Socket::BytesSent, this, [this] {
        if (m_bTrasparente)
            relay(m_srv, m_cln);
    });
    // Connection progress and the opening of the address book both wake whatever wait the
    // coroutine sits in, so it rechecks its condition.
    connect(&m_cln, &Socket::Connected, &m_waits, &SessionWaits::wake);
    connect(&hub.rubrica(), &AddressBook::opened, &m_waits, &SessionWaits::wake);
    // The kind of failure is stored for Pop3Logon, which picks its refusal text from m_tlsError
    // and m_unknownHost once its greeting wait ends.
    connect(&m_cln, &Socket::Error, this,
            [this](const QString& description, Socket::Failure failure) {
                if (failure == Socket::Failure::Tls)
                    m_tlsError = description;
                m_unknownHost = failure == Socket::Failure::UnknownHost;
                m_waits.wake();
            });
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        ScriviLog(1, u"Programma di posta inattivo: sessione chiusa"_s);
        end();
    });
}

Pop3Session::~Pop3Session() {
    forgetSecrets();
}

void Pop3Session::start(Socket& listener, qintptr requestID) {
    const QString peer = listener.RemoteHostIP(requestID);
    listener.Accept(requestID, m_srv);
    m_hub.sessionStarted(Nettoria::SessionKind::Pop3);
    SRVSend("+OK " + m_hub.title().toUtf8() + " on " + m_srv.LocalHostName().toUtf8() + " ready" +
            kCrLf);
    m_hub.setWorking(true);
    ScriviLog(2, u"Richiesta controllo posta da "_s + peer + u':' + QString::number(requestID) +
                     u"...");
    if (m_hub.options().chkShowEventi()) {
        m_holdsPanel = true;
        m_hub.holdStatusPanel();
    }
    restartInactivity();
    // The coroutine starts last, after the greeting and the inactivity timer, so its first
    // nextCommand can already find buffered data.
    m_work = run();
    m_work.start();
}

void Pop3Session::end() {
    // Every path that stops the session comes here. m_ended makes later calls do nothing and tells
    // the suspended coroutine to stop.
    if (m_ended)
        return;
    m_ended = true;
    m_inactivity.stop();
    m_srv.Close();
    m_cln.Close();
    m_cln.Tag.clear();
    m_sBufferClient.clear();
    m_sUtente.clear();
    m_sServerPop3.clear();
    forgetSecrets();
    QFile::remove(mailTmp());
    // The restored messages the mail program deleted, in a session it ended with QUIT.
    if (m_restored && m_restored->quitConfirmed())
        m_deleted.leaveQueue(m_restored->deletedIds());
    if (m_holdsPanel) {
        m_holdsPanel = false;
        m_hub.releaseStatusPanel();
    }
    // This comes last because it frees the place and schedules the deletion; the object stays
    // valid until the event loop runs.
    m_proxy.sessionEnded(*this);
}

void Pop3Session::forgetSecrets() {
    // Overwrites the password's bytes before releasing them. Runs on each USER, in end() and in
    // the destructor.
    m_sPasswordPop3.fill('\0');
    m_sPasswordPop3.clear();
}

// Each place has its own temporary file, so parallel sessions never share one; place 3 uses
// "/mail3.tmp".
QString Pop3Session::mailTmp() const {
    // The first place keeps the file's usual name.
    return m_hub.folder() +
           (m_place == 1 ? u"/mail.tmp"_s : u"/mail"_s + QString::number(m_place) + u".tmp");
}

void Pop3Session::restartInactivity() {
    // The timer is not rearmed during a scan, so a long scan does not count as the mail program's
    // silence.
    if (!m_ended && !m_scanning)
        m_inactivity.start(Pop3Proxy::limits().inactivityMs);
}

// ---- The mail program's side ----

Task<> Pop3Session::run() {
    QByteArray line;
    for (;;) {
        const bool command = co_await nextCommand(line);
        if (!command)
            co_return;
        // After a command that made the session transparent, the signal handlers own the bytes,
        // and this loop must stop taking lines.
        co_await handleLine(std::move(line));
        if (m_ended || m_bTrasparente)
            co_return;
    }
}

Task<bool> Pop3Session::nextCommand(QByteArray& line) {
    for (;;) {
        if (m_ended || m_clientGone)
            co_return false;
        // A buffered line is served before the socket is read again, so commands sent ahead are
        // handled one at a time, in order.
        switch (pop3::TakeLine(m_sBufferClient, line, m_clientSearched, pop3::kMaxClientLine)) {
        case pop3::LineResult::Taken:
            co_return true;
        case pop3::LineResult::TooLong:
            commandTooLong();
            co_return false;
        case pop3::LineResult::Incomplete:
            break;
        }
        // Read on only while no whole line waits: the socket holds the rest back.
        const QByteArray more = m_srv.GetData();
        if (!more.isEmpty()) {
            m_sBufferClient += more;
            continue;
        }
        co_await m_waits.sleep();
    }
}

// The oversized line is dropped with everything else in the buffer. The reply goes out before
// end(), because reply sends nothing once m_ended is set.
void Pop3Session::commandTooLong() {
    ScriviLog(0, u"ERRORE: comando troppo lungo dal programma di posta"_s);
    m_sBufferClient.clear();
    m_clientSearched = 0;
    reply("-ERR Command too long");
    end();
}

// PASS with no user on record is refused without reaching the server. Any other verb, CAPA
// included, is answered with -ERR that echoes the upper-cased verb.
Task<> Pop3Session::handleLine(QByteArray line) {
    m_hub.dialup().refreshActiveEntry();
    const pop3::Command command = pop3::SplitCommand(line);
    if (command.verb == "QUIT") {
        clientLeaves();
    } else if (command.verb == "USER") {
        co_await onUser(command.argument);
    } else if (command.verb == "PASS" && m_sUtente.isEmpty()) {
        reply("-ERR Send USER command first!");
    } else if (command.verb == "PASS") {
        co_await onPass(command.argument);
    } else {
        reply("-ERR Command '" + command.verb + "' not implemented/recognised");
        if (command.verb == "CAPA")
            ScriviLog(2, u"Comando CAPA ricevuto (Eudora)"_s);
    }
}

Task<> Pop3Session::onUser(QByteArray argument) {
    const pop3::Login login = pop3::SplitLogin(argument);
    m_sUtente = login.user;
    // A new USER wipes the password of any earlier login.
    forgetSecrets();
    m_sServerPop3 = login.server;
    // The timeout option is read at each USER, so a changed setting applies from the next login.
    m_iSecondiTimeout = m_hub.options().txtTimeoutNumber();

    if (!m_sUtente.isEmpty() && !m_sServerPop3.isEmpty()) {
        m_hub.Esito(u"Utente "_s + LogText(m_sUtente) + u"...");
        ScriviLog(1,
                  u"Accesso a "_s + LogText(m_sUtente) + u" su " + LogText(m_sServerPop3) + u"...");
        // The server is contacted only when a dial-up connection is active or the option to use
        // one is off. Otherwise the client gets +OK without any server, and onPass refuses once
        // the password arrives.
        if (m_hub.dialup().ConnessioneAttiva() != -1 || !m_hub.options().chkUsaRAS()) {
            const bool logged = co_await Pop3Logon(m_sServerPop3, m_sUtente, m_iSecondiTimeout);
            // On failure, Pop3Logon has already answered the client through loginFailed, so
            // nothing more is sent here.
            if (!logged || m_ended || m_cln.State() != Socket::sckConnected)
                co_return;
        }
        reply("+OK");
        co_return;
    }

    // Either the user or the server part is empty here; the log shows the server part.
    const QString resto = LogText(login.server);
    ScriviLog(0, u"ERRORE: utente '"_s + resto + u"' non valido");
    reply("-ERR Unknown user/account!");
    end();
    // The explanation waits for the person outside any session's work.
    m_hub.showLoginHelp(resto);
}

Task<> Pop3Session::onPass(QByteArray argument) {
    m_sPasswordPop3 = argument;
    m_passAt.start();
    // This repeats the test in onUser. The client gets +OK, then after two seconds -ERR, and the
    // session ends. m_ended is rechecked because the client may leave during the pause.
    if (m_hub.dialup().ConnessioneAttiva() == -1 && m_hub.options().chkUsaRAS()) {
        ScriviLog(2, u"Connessione di rete non attiva!"_s);
        reply("+OK");
        co_await m_waits.Attendi(2);
        if (m_ended)
            co_return;
        reply("-ERR RAS connection not active!");
        end();
        co_return;
    }
    const bool accepted = co_await Pop3Password(m_sPasswordPop3, m_iSecondiTimeout);
    // Both sockets must still be connected; if either side left during the login, there is nothing
    // to scan for.
    if (!accepted || m_ended || m_cln.State() != Socket::sckConnected ||
        m_srv.State() != Socket::sckConnected)
        co_return;
    co_await Scan();
}

void Pop3Session::onClientData() {
    restartInactivity();
    if (m_bTrasparente) {
        relay(m_srv, m_cln);
        return;
    }
    // Outside the scan this only wakes the coroutine. nextCommand reads the socket itself, so
    // bytes are pulled only when a whole line is wanted.
    if (!m_scanning) {
        m_waits.wake();
        return;
    }
    // During the scan only QUIT is heard; the rest goes to the server once it relays.
    while (m_sBufferClient.indexOf(kCrLf) < 0 && m_sBufferClient.size() <= pop3::kMaxClientLine) {
        const QByteArray more = m_srv.GetData();
        if (more.isEmpty())
            break;
        m_sBufferClient += more;
    }
    const qsizetype end = m_sBufferClient.indexOf(kCrLf);
    if (end >= 0 && pop3::SplitCommand(m_sBufferClient.left(end)).verb == "QUIT") {
        m_sBufferClient.remove(0, end + 2);
        m_clientSearched = 0;
        clientLeaves();
    }
}

void Pop3Session::onClientClosed() {
    if (m_bTrasparente) {
        // Bytes already received from the mail program still go to the server before it leaves,
        // through m_restored when that is set.
        while (m_srv.BytesReceived() > 0) {
            if (m_restored)
                sendOn(m_restored->fromClient(m_srv.GetData()));
            else
                m_cln.SendData(m_srv.GetData());
        }
    }
    clientLeaves();
}

void Pop3Session::clientLeaves() {
    if (m_ended || m_clientGone)
        return;
    ScriviLog(2, u"Disconnessione del programma di posta"_s);
    m_srv.Close();
    if (m_scanning) {
        // The scan stops judging and commits what it decided; then the session ends.
        m_clientGone = true;
        m_waits.wake();
        return;
    }
    end();
    // The status text is cleared only here; during a scan the session ends later, through the
    // scan.
    m_hub.Esito(QString());
}

void Pop3Session::SRVSend(const QByteArray& sData) {
    // The socket's only failure is the wrong state of a client that has gone: dropped.
    m_srv.SendData(sData);
}

void Pop3Session::reply(const QByteArray& line) {
    // After end() the line is dropped, so code still running in the coroutine cannot write to a
    // closed socket.
    if (!m_ended)
        SRVSend(line + kCrLf);
}

void Pop3Session::relay(Socket& from, Socket& to) {
    if (m_restored) {
        relayRestored(from);
        return;
    }
    // A flush reports its progress through BytesSent, which lands here again: the loop
    // below goes on by itself.
    if (m_relaying)
        return;
    const QScopedValueRollback relaying(m_relaying, true);
    // The loop stops once kRelayHighWater bytes are queued on the target, and the target's
    // BytesSent calls back here later. A non-zero result from SendData also stops the loop.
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

void Pop3Session::relayRestored(Socket& from) {
    if (m_relaying)
        return;
    const QScopedValueRollback relaying(m_relaying, true);
    // The direction follows the source socket. The filter may produce bytes for either side from
    // either input, and sendOn delivers them.
    const bool fromClient = &from == &m_srv;
    const Socket& to = fromClient ? m_cln : m_srv;
    while (!m_ended && from.BytesReceived() > 0 && to.BytesToWrite() < kRelayHighWater) {
        const QByteArray bytes = from.GetData(from.BytesReceived());
        sendOn(fromClient ? m_restored->fromClient(bytes) : m_restored->fromServer(bytes));
    }
}

void Pop3Session::sendOn(const pop3::RestoredMailFilter::Output& out) {
    // Each side is flushed only when its send reported 0.
    if (!out.toServer.isEmpty() && m_cln.SendData(out.toServer) == 0)
        m_cln.Flush();
    if (!out.toClient.isEmpty() && m_srv.SendData(out.toClient) == 0)
        m_srv.Flush();
}

// ---- The server's side ----

void Pop3Session::onServerData() {
    // In relay mode server traffic also counts as activity, so a long download does not trip the
    // inactivity timer.
    if (m_bTrasparente) {
        restartInactivity();
        relay(m_cln, m_srv);
        return;
    }
    // Beyond the longest line the bytes wait in the socket until a wait reads the lines.
    if (m_cln.Tag.size() <= pop3::kMaxServerLine)
        m_cln.Tag += m_cln.GetData();
    m_waits.wake();
}

void Pop3Session::onServerClosed() {
    ScriviLog(2, u"Disconnessione dal server pop3"_s);
    if (m_bTrasparente) {
        while (m_cln.BytesReceived() > 0) {
            if (m_restored)
                sendOn(m_restored->fromServer(m_cln.GetData()));
            else
                m_srv.SendData(m_cln.GetData());
        }
        end();
        return;
    }
    // The server's last lines stay for the wait that reads them; it then finds the
    // connection closed.
    m_cln.Tag += m_cln.GetData();
    m_waits.wake();
}

void Pop3Session::CLNSend(const QByteArray& sData) {
    // The socket's only failure is the wrong state of a server that has gone: dropped.
    m_cln.SendData(sData);
}

pop3::LineResult Pop3Session::nextServerLine(QByteArray& line) {
    QByteArray& buffer = m_cln.Tag;
    for (;;) {
        // After a TooLong line, bytes are discarded up to its CR LF, reading the socket directly,
        // so the oversized line is never held whole. One trailing CR is kept so that a CR LF split
        // across two reads still ends the skip.
        if (m_skippingLine) {
            const qsizetype end = buffer.indexOf(kCrLf);
            if (end >= 0) {
                buffer.remove(0, end + 2);
                m_skippingLine = false;
            } else {
                // The CR of the line end may be the last byte so far.
                buffer = buffer.endsWith('\r') ? QByteArray("\r") : QByteArray();
                if (m_cln.BytesReceived() == 0)
                    return pop3::LineResult::Incomplete;
                buffer += m_cln.GetData();
                continue;
            }
        }
        const pop3::LineResult result =
            pop3::TakeLine(buffer, line, m_serverSearched, pop3::kMaxServerLine);
        // Incomplete is final only when the socket has nothing more; bytes held back by
        // onServerData's cap are pulled in here.
        if (result == pop3::LineResult::Incomplete && m_cln.BytesReceived() > 0) {
            buffer += m_cln.GetData();
            continue;
        }
        if (result == pop3::LineResult::TooLong) {
            // The long line is still at the front of the buffer; the skip at the top removes it on
            // the next call.
            m_skippingLine = true;
            m_serverSearched = 0;
        }
        return result;
    }
}

Task<Pop3Session::Got> Pop3Session::readLine(int slot, QByteArray& line) {
    for (;;) {
        if (m_ended)
            co_return Got::Closed;
        switch (nextServerLine(line)) {
        case pop3::LineResult::Taken:
            co_return Got::Line;
        case pop3::LineResult::TooLong:
            co_return Got::TooLong;
        case pop3::LineResult::Incomplete:
            break;
        }
        // A connection still being made is not closed.
        if (m_cln.State() == Socket::sckClosed)
            co_return Got::Closed;
        if (m_waits.timeouts().TimeoutScaduto(slot))
            co_return Got::Timeout;
        co_await m_waits.turn(slot);
    }
}

Task<int> Pop3Session::Track(int timeout, QByteArray stringa, QByteArray stringa2,
                             QByteArray stringa3) {
    // Non-empty lines that match none of the prefixes are passed over, so informational lines
    // before the reply are ignored. With "+OK" and "-ERR", the line "-ERR bad" returns 2 and stays
    // in m_sUltimaRisposta for loginFailed to forward. A timeout, close or overlong line leaves 0
    // and an empty m_sUltimaRisposta.
    TimeoutSlot slot(m_waits.timeouts(), timeout);
    int result = 0;
    QByteArray matched;
    for (;;) {
        QByteArray line;
        // A line beyond any reply is a failed one.
        const Got got = co_await readLine(slot.number(), line);
        if (got != Got::Line)
            break;
        if (!line.isEmpty()) {
            result = pop3::MatchReply(line, stringa, stringa2, stringa3);
            if (result != 0) {
                matched = line;
                break;
            }
        }
        // A server that keeps talking past the deadline is not heard further.
        if (slot.expired())
            break;
    }
    m_sUltimaRisposta = matched;
    co_return result;
}

Task<bool> Pop3Session::Waitfor(int timeout, QByteArray stringa) {
    const int result = co_await Track(timeout, std::move(stringa), QByteArray(), QByteArray());
    co_return result == 1;
}

// If the buffer holds something, it discards what the server sends until one full second passes
// with nothing new, within an overall limit of the session timeout (at least one second). Each
// quiet round keeps at most one byte, enough to show that something arrived; if anything did, the
// outer loop starts another round. False means the overall limit ran out first.
Task<bool> Pop3Session::SvuotamentoBuffer() {
    QByteArray& buffer = m_cln.Tag;
    TimeoutSlot limit(m_waits.timeouts(), std::max(m_iSecondiTimeout, 1));
    bool drained = true;
    while (!buffer.isEmpty() && !m_ended) {
        if (limit.expired()) {
            drained = false;
            break;
        }
        buffer.clear();
        m_serverSearched = 0;
        // One second of silence ends the drain; what comes meanwhile is dropped as it comes.
        TimeoutSlot quiet(m_waits.timeouts(), 1);
        while (!quiet.expired() && !limit.expired() && !m_ended) {
            co_await m_waits.turn(quiet.number());
            buffer += m_cln.GetData();
            if (buffer.size() > 1)
                buffer.truncate(1);
        }
    }
    // Line-reading state is reset only while the session lives; after end() the buffers are freed
    // with the object.
    if (!m_ended) {
        buffer.clear();
        m_serverSearched = 0;
        m_skippingLine = false;
    }
    co_return drained;
}

void Pop3Session::loginFailed(const QString& logLine, const QByteArray& reply,
                              const QString& status) {
    ScriviLog(0, logLine);
    upstreamFailed(reply);
    m_hub.Esito(status);
}

Task<bool> Pop3Session::Pop3Logon(QByteArray sServer, QByteArray sUser, int iTimeout) {
    // A connection from an earlier USER is closed and given a second before the new one is opened.
    if (m_cln.State() != Socket::sckClosed) {
        m_cln.Close();
        co_await m_waits.Attendi(1);
        if (m_ended)
            co_return false;
    }
    m_cln.Tag.clear();
    m_serverSearched = 0;
    m_skippingLine = false;
    m_tlsError.clear();
    m_unknownHost = false;
    // With an invalid address no connection is tried. m_cln stays closed, so the greeting wait
    // ends at once, and the timeout refusal below is sent.
    const pop3::ServerAddress address = pop3::ParseServer(sServer);
    if (address.valid) {
        // The CA file setting is read only when the port asks for TLS.
        const QString caFile =
            address.tls ? LeggiIni(u"Nettoria"_s, u"CAFile"_s, QString(), m_hub.sFileIni())
                        : QString();
        m_cln.Connect(address.host, address.port, address.tls, caFile);
    }

    const bool greeted = co_await Waitfor(iTimeout, "+OK");
    if (!greeted) {
        if (m_ended)
            co_return false;
        // A TLS error is tested first, then an unknown host. Any other outcome, including a
        // greeting that never begins with +OK, is reported as a connection timeout.
        if (!m_tlsError.isEmpty())
            loginFailed(u"Errore: connessione TLS fallita a "_s + LogText(sServer) + u" (" +
                            m_tlsError + u')',
                        "-ERR TLS error connecting to " + sServer, u"Connessione fallita"_s);
        else if (m_unknownHost)
            loginFailed(u"Errore: server sconosciuto "_s + LogText(sServer),
                        "-ERR Unknown server " + sServer, u"Server sconosciuto"_s);
        else
            loginFailed(u"Errore: connessione fallita a "_s + LogText(sServer),
                        "-ERR Timeout connecting to " + sServer, u"Connessione fallita"_s);
        co_return false;
    }

    CLNSend("USER " + sUser + kCrLf);
    ScriviLog(2, u">USER "_s + LogText(sUser));
    const int result = co_await Track(iTimeout, "+OK", "-ERR", QByteArray());
    if (m_ended)
        co_return false;
    // Case 2 forwards the server's own -ERR line to the client. Case 0 means no matching answer
    // came within iTimeout.
    switch (result) {
    case 1:
        ScriviLog(2, u"<+OK"_s);
        co_return true;
    case 2:
        loginFailed(u"ERRORE: risposta negativa ad USER"_s, m_sUltimaRisposta,
                    u"Errore di accesso"_s);
        co_return false;
    default:
        loginFailed(u"ERRORE: mancata risposta ad USER"_s,
                    "-ERR USER error connecting to " + sServer, u"Accesso fallito"_s);
        co_return false;
    }
}

Task<bool> Pop3Session::Pop3Password(QByteArray sPassword, int iTimeout) {
    CLNSend("PASS " + sPassword + kCrLf);
    ScriviLog(2, u">PASS ***"_s);
    const int result = co_await Track(iTimeout, "+OK", "-ERR", QByteArray());
    if (m_ended)
        co_return false;
    switch (result) {
    case 1:
        ScriviLog(2, u"<+OK"_s);
        co_return true;
    case 2:
        loginFailed(u"ERRORE: risposta negativa ad USER/PASS"_s, m_sUltimaRisposta,
                    u"Password o utente non validi"_s);
        co_return false;
    default:
        break;
    }
    // A socket still open here means Track's time ran out while the connection held.
    if (m_cln.State() != Socket::sckClosed) {
        loginFailed(u"ERRORE: timeout durante l'accesso"_s,
                    "-ERR Timeout logging in to remote server", u"Timeout durante l'accesso"_s);
        co_return false;
    }
    // The server hung up without a refusal of its own.
    loginFailed(u"ERRORE: il server ha chiuso la connessione!"_s,
                "-ERR Connection closed by " + m_sServerPop3, QString());
    co_return false;
}

} // namespace nettoria

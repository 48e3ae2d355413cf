#include "core/activity_log.h"
#include "core/waits.h"
#include "hub/nettoria.h"
#include "platform/socket.h"
#include "pop3/pop3_protocol.h"
#include "pop3/pop3_proxy.h"
#include "pop3/scan_stream.h"
#include "stats/counters.h"

#include <QLocale>
#include <QTime>

using namespace Qt::StringLiterals;

// The mailbox scan: the capabilities and the message count, the stream of fetches,
// confirmations and deletions (ScanStream), the deletions committed with QUIT and logged
// once the server has confirmed them, the summary, the re-login after spam, and the switch
// to relaying.
namespace nettoria {

using pop3::kCrLf;
using pop3::LogText;

namespace {

// The wait for the message count is fixed, not the "Timeout" option. The capabilities are
// asked first after the login and wait as long as the count.
constexpr int kStatSeconds = 60;
// The pause after QUIT, in which the server confirms and closes.
constexpr int kQuitSeconds = 3;
// A capability list is a few lines: one beyond this is no list to rely on.
constexpr qsizetype kMaxCapabilities = 64 * 1024;

double secondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

} // namespace

// The scan's server connection: the proxy's upstream socket, its waits running events.
class Pop3Proxy::UpstreamWire : public pop3::ScanWire {
public:
    UpstreamWire(Pop3Proxy& proxy, quint64 session) : m_proxy(proxy), m_session(session) {}

    void send(const QByteArray& commands) override {
        if (m_proxy.current(m_session))
            m_proxy.CLNSend(commands);
    }
    int startDeadline(int seconds) override { return AvviaTimeout(seconds); }
    void endDeadline(int deadline) override { ChiudiTimeout(deadline); }
    Got nextLine(int deadline, QByteArray& line) override {
        for (;;) {
            if (!m_proxy.current(m_session))
                return Got::Closed;
            switch (m_proxy.nextServerLine(line)) {
            case pop3::LineResult::Taken:
                return Got::Line;
            case pop3::LineResult::TooLong:
                return Got::TooLong;
            case pop3::LineResult::Incomplete:
                break;
            }
            if (m_proxy.cln().State() != Socket::sckConnected)
                return Got::Closed;
            if (TimeoutScaduto(deadline))
                return Got::Timeout;
            WaitTurn(deadline);
        }
    }
    qint32 reconnect() override { return m_proxy.reconnect(m_session); }

private:
    Pop3Proxy& m_proxy;
    quint64 m_session;
};

Pop3Proxy::Capabilities Pop3Proxy::askCapabilities(pop3::ScanWire& wire) {
    CLNSend("CAPA" + kCrLf);
    const pop3::Reply reply = pop3::ReadReply(wire, true, kStatSeconds, iSecondiTimeout,
                                              kMaxCapabilities, pop3::Beyond::Stop);
    switch (reply.status) {
    case pop3::Reply::Status::Ok:
        return pop3::AnnouncesPipelining(reply.lines) ? Capabilities::Pipelining
                                                      : Capabilities::OneAtATime;
    case pop3::Reply::Status::Err:
        return Capabilities::OneAtATime; // a server without CAPA
    case pop3::Reply::Status::Closed:
        return Capabilities::Gone;
    case pop3::Reply::Status::TimedOut:
        if (!reply.answered)
            return Capabilities::Silent;
        break;
    case pop3::Reply::Status::Invalid:
        break;
    }
    // A list cut short, endless or out of shape leaves the next reply's start unknown.
    return Capabilities::Lost;
}

qint32 Pop3Proxy::messageCount(quint64 session) {
    CLNSend("STAT" + kCrLf);
    qint32 count = -1;
    const int slot = AvviaTimeout(kStatSeconds);
    for (;;) {
        if (!alive(session))
            break;
        QByteArray line;
        const pop3::LineResult got = nextServerLine(line);
        if (got == pop3::LineResult::TooLong)
            break;
        if (got == pop3::LineResult::Taken) {
            const qint32 found = pop3::StatCount(line);
            if (found >= 0) {
                count = found;
                break;
            }
            continue;
        }
        if (TimeoutScaduto(slot))
            break;
        WaitTurn(slot);
    }
    ChiudiTimeout(slot);
    // A server still sending after its count has not given one.
    if (current(session) && !SvuotamentoBuffer())
        count = -1;
    ScriviLog(1, QString::number(count) + u" messaggi sul server");
    return count;
}

bool Pop3Proxy::listFailed(quint64 session, qint32 count) {
    if (count >= 0 && count <= pop3::kMaxMessages)
        return false;
    if (count < 0) {
        ScriviLog(0, u"ERRORE: timeout durante la ricezione elenco dei messaggi!"_s);
        m_hub.Esito(u"Timeout elenco messaggi"_s);
        reply(session, "-ERR Timeout while receiving message list from " + sServerPop3);
    } else {
        ScriviLog(0, u"ERRORE: numero di messaggi non valido!"_s);
        m_hub.Esito(u"Elenco messaggi non valido"_s);
        reply(session, "-ERR Invalid message list from " + sServerPop3);
    }
    DoEvents();
    endSession(session);
    return true;
}

qint32 Pop3Proxy::reconnect(quint64 session) {
    if (!current(session))
        return -1;
    // Closed without QUIT: the server forgets every deletion made on that connection.
    bRiconnessione = true;
    cln().Close();
    if (!Pop3Logon(sServerPop3, sUtente, iSecondiTimeout)) {
        ScriviLog(2, u"Riconnessione fallita (user)!"_s);
        bRiconnessione = false;
        return -1;
    }
    if (!Pop3Password(sPasswordPop3, iSecondiTimeout)) {
        ScriviLog(2, u"Riconnessione fallita (pass)!"_s);
        bRiconnessione = false;
        return -1;
    }
    ScriviLog(2, u"Riconnessione ok."_s);
    bRiconnessione = false;
    const qint32 count = messageCount(session);
    return listFailed(session, count) ? -1 : count;
}

int Pop3Proxy::commit(quint64 session, pop3::ScanWire& wire,
                      const QList<pop3::ScanStream::Deletion>& deletions) {
    bRiconnessione = true;
    CLNSend("QUIT" + kCrLf);
    const int pause = AvviaTimeout(kQuitSeconds);
    // The server's "+OK" to QUIT is its word that the deletions took effect.
    const bool confirmed =
        pop3::ReadReply(wire, false, kQuitSeconds, 0, 0, pop3::Beyond::Skip).status ==
        pop3::Reply::Status::Ok;
    // The rest of the pause absorbs the server's closing of the connection.
    while (!TimeoutScaduto(pause) && current(session))
        WaitTurn(pause);
    ChiudiTimeout(pause);
    if (!confirmed) {
        ScriviLog(0, u"Attenzione: il server non ha confermato la cancellazione di "_s +
                         QString::number(deletions.size()) + u" messaggi");
        return 0;
    }
    const Options& options = m_hub.options();
    for (const pop3::ScanStream::Deletion& deletion : deletions) {
        ScriviLog(0, u"Msg#"_s + QString::number(deletion.message) + u": SPAM " +
                         (options.chkSaveBody() ? u"ARCHIVIATO"_s : u"ELIMINATO"_s));
        QString report = deletion.report;
        for (;;) {
            // One reason per line, up to the first empty one.
            const QString reason = EstraiRiga(report);
            if (reason.isEmpty())
                break;
            ScriviLog(1, reason);
        }
        ScriviLog(1, u"  Mittente:"_s + LogText(deletion.from));
        ScriviLog(2, u"  Destinatario:"_s + LogText(deletion.to));
        ScriviLog(2, u"  Oggetto:"_s + LogText(deletion.subject));
        Incrementa(m_hub.contatori().Spam);
    }
    return int(deletions.size());
}

void Pop3Proxy::scanFailed(quint64 session, pop3::ScanStream::End end, qint32 j) {
    const QString numero = QString::number(j);
    if (end == pop3::ScanStream::End::Invalid) {
        m_hub.Esito(u"Risposta non valida, messaggio "_s + numero);
        reply(session, "-ERR Invalid reply while receiving message headers from " + sServerPop3);
    } else {
        m_hub.Esito(u"Timeout messaggio "_s + numero);
        reply(session, "-ERR Timeout while receiving message headers from " + sServerPop3);
    }
    DoEvents();
    // The reset closes the connection without QUIT: nothing of this scan is deleted.
    endSession(session);
}

void Pop3Proxy::Scan(quint64 session) {
    if (!current(session))
        return;
    if (cln().State() != Socket::sckConnected || srv().State() != Socket::sckConnected) {
        m_scanning = false;
        return;
    }
    const Options& options = m_hub.options();
    TipoContatori& contatori = m_hub.contatori();

    ScriviLog(2, u"Connessione remota al pop3 server ok"_s);
    ScriviLog(1, u"Controllo '"_s + LogText(sUtente) + u"' su '" + LogText(sServerPop3) + u"'...");
    m_hub.Esito(u"Controllo posta..."_s);

    // The message count, once the server has said whether it takes commands ahead.
    UpstreamWire wire(*this, session);
    const Capabilities capabilities = askCapabilities(wire);
    if (capabilities == Capabilities::Gone)
        return;
    qint32 count = -1;
    if (capabilities == Capabilities::Lost) {
        ScriviLog(0, u"Attenzione: connessione con il server non affidabile, chiusa senza "
                     u"QUIT: si continua un comando alla volta"_s);
        count = reconnect(session);
        Incrementa(contatori.Sessioni);
        if (count < 0)
            return;
    } else {
        if (capabilities != Capabilities::Silent)
            count = messageCount(session);
        else
            ScriviLog(1, QString::number(count) + u" messaggi sul server");
        Incrementa(contatori.Sessioni);
        if (listFailed(session, count))
            return;
    }
    const double start = secondsSinceMidnight();

    pop3::ScanStream::Settings settings;
    settings.timeout = iSecondiTimeout;
    settings.readLines = options.txtAnalizzaTesto().toUtf8();
    settings.saveBody = options.chkSaveBody();
    settings.saveLines = options.txtSalvaLinee().toUtf8();
    settings.saveHeaders = options.chkSaveHeaders();
    pop3::ScanStream stream(m_hub, wire, settings, m_hub.folder() + u"/mail.tmp");
    const pop3::ScanStream::End end = stream.run(count, capabilities == Capabilities::Pipelining);
    count = stream.count();
    if (end != pop3::ScanStream::End::Done && end != pop3::ScanStream::End::Gone) {
        scanFailed(session, end, stream.failedMessage());
        return;
    }

    const double elapsed = secondsSinceMidnight() - start;
    // The deletions take effect when the server session ends with QUIT.
    const bool quit =
        end == pop3::ScanStream::End::Done && current(session) && !stream.deletions().isEmpty();
    const int spamRemoved = quit ? commit(session, wire, stream.deletions()) : 0;
    ScriviContatori(contatori, m_hub.sFileIni());
    const QString summary = pop3::Summary(count, spamRemoved, elapsed, QLocale::system());
    ScriviLog(0, summary);
    m_hub.Esito(summary);
    // A session reset during the scan stays reset.
    if (!current(session))
        return;

    if (!quit) {
        Attendi(1);
    } else {
        // The server session has ended: log in again.
        if (!Pop3Logon(sServerPop3, sUtente, iSecondiTimeout)) {
            ScriviLog(2, u"Riconnessione fallita (user)!"_s);
            bRiconnessione = false;
            return;
        }
        if (!Pop3Password(sPasswordPop3, iSecondiTimeout)) {
            ScriviLog(2, u"Riconnessione fallita (pass)!"_s);
            bRiconnessione = false;
            return;
        }
        ScriviLog(2, u"Riconnessione ok."_s);
        bRiconnessione = false;
        if (spamRemoved > 0) {
            m_hub.setSpamRicevuto(true);
            m_hub.ResetIcon();
        }
    }
    if (!SvuotamentoBuffer() && current(session)) {
        ScriviLog(0, u"ERRORE: timeout durante la ricezione del messaggio "_s +
                         QString::number(count));
        scanFailed(session, pop3::ScanStream::End::TimedOut, count);
        return;
    }
    if (!current(session))
        return;

    m_bTrasparente = true;
    m_scanning = false;
    sUtente.clear();
    forgetSecrets();
    // What the client sent meanwhile goes to the server first, unchanged.
    sBufferClient += srv().GetData();
    if (!sBufferClient.isEmpty())
        cln().SendData(sBufferClient);
    sBufferClient.clear();
    SRVSend("+OK" + kCrLf);
    if (options.chkShowEventi())
        m_hub.MostraStato(false);
}

} // namespace nettoria

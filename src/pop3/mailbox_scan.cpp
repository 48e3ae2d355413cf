#include "core/activity_log.h"
#include "hub/nettoria.h"
#include "pop3/pop3_protocol.h"
#include "pop3/pop3_proxy.h"
#include "pop3/pop3_session.h"
#include "pop3/scan_stream.h"
#include "stats/counters.h"

#include <QLocale>
#include <QTime>
#include <algorithm>

using namespace Qt::StringLiterals;

// The mailbox scan of one session: the capabilities and the message list, the stream of
// fetches, confirmations and deletions (ScanStream), the deletions committed with QUIT and
// logged once the server has confirmed them, the verdicts remembered, the summary, the
// re-login after spam, and the switch to relaying.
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
// A UIDL line is a number, a blank and at most 70 characters.
constexpr qsizetype kMaxUidLine = 84;
// A LIST line is two numbers and a blank.
constexpr qsizetype kMaxSizeLine = 44;

double secondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

} // namespace

// The scan's server connection: the session's upstream socket, waiting in its turns.
class Pop3Session::UpstreamWire : public pop3::ScanWire {
public:
    explicit UpstreamWire(Pop3Session& session) : m_session(session) {}

    void send(const QByteArray& commands) override {
        if (!m_session.m_ended)
            m_session.CLNSend(commands);
    }
    int startDeadline(int seconds) override { return timeouts().AvviaTimeout(seconds); }
    void endDeadline(int deadline) override { timeouts().ChiudiTimeout(deadline); }
    bool expired(int deadline) override { return timeouts().TimeoutScaduto(deadline); }
    Task<Got> nextLine(int deadline, QByteArray& line) override {
        return m_session.readLine(deadline, line);
    }
    Task<pop3::Listing> reconnect() override { return m_session.reconnect(*this); }
    bool abandoned() override { return m_session.m_clientGone; }

private:
    TimeoutTable& timeouts() { return m_session.m_waits.timeouts(); }

    Pop3Session& m_session;
};

Task<> Pop3Session::Scan() {
    m_scanning = true;
    m_inactivity.stop();
    co_await scanMailbox();
    m_scanning = false;
    if (m_ended)
        co_return;
    // A client that left during the scan has seen its decided deletions committed.
    if (m_clientGone) {
        end();
        co_return;
    }
    if (!m_bTrasparente)
        restartInactivity();
}

Task<> Pop3Session::waitForAddressBook() {
    if (!m_hub.rubrica().reading() || !m_hub.options().chkRubrica())
        co_return;
    TimeoutSlot slot(m_waits.timeouts(), Nettoria::kAddressBookWaitSeconds);
    while (m_hub.rubrica().reading() && !slot.expired() && !m_ended)
        co_await m_waits.turn(slot.number());
    if (m_hub.rubrica().reading() && !m_ended)
        ScriviLog(1, u"Rubrica non ancora letta dopo "_s +
                         QString::number(Nettoria::kAddressBookWaitSeconds) +
                         u" secondi: messaggi controllati senza la rubrica.");
}

Task<> Pop3Session::scanMailbox() {
    co_await waitForAddressBook();
    if (m_ended)
        co_return;
    ScriviLog(2, u"Connessione remota al pop3 server ok"_s);
    ScriviLog(1,
              u"Controllo '"_s + LogText(m_sUtente) + u"' su '" + LogText(m_sServerPop3) + u"'...");
    m_hub.Esito(u"Controllo posta..."_s);

    UpstreamWire wire(*this);
    bool pipelining = false;
    const pop3::Listing listing = co_await firstListing(wire, pipelining);
    if (m_ended || listing.count < 0)
        co_return;
    const double start = secondsSinceMidnight();

    pop3::ScanStream stream(m_hub, wire, scanSettings(), mailTmp());
    const pop3::ScanStream::End end = co_await stream.run(listing, pipelining);
    if (m_ended || end == pop3::ScanStream::End::Answered)
        co_return;
    if (end != pop3::ScanStream::End::Done) {
        scanFailed(end, stream.failedMessage());
        co_return;
    }

    const double elapsed = secondsSinceMidnight() - start;
    // The deletions take effect when the server session ends with QUIT.
    const bool quit = !stream.deletions().isEmpty();
    int spamRemoved = 0;
    if (quit)
        spamRemoved = co_await commit(wire, stream);
    if (m_ended)
        co_return;
    if (stream.postponed() > 0)
        m_shown = stream.count() - stream.postponed() - spamRemoved;
    rememberVerdicts(stream);
    ScriviContatori(m_hub.contatori(), m_hub.sFileIni());
    const QString summary = pop3::Summary(stream.count(), spamRemoved, elapsed, QLocale::system());
    ScriviLog(0, summary);
    m_hub.Esito(summary);
    if (m_clientGone)
        co_return;

    if (!quit) {
        co_await m_waits.Attendi(1);
    } else {
        // The server session has ended: log in again.
        const bool again = co_await relogin();
        if (!again)
            co_return;
        if (spamRemoved > 0)
            m_hub.spamDeleted();
    }
    if (m_ended || m_clientGone)
        co_return;
    const bool drained = co_await SvuotamentoBuffer();
    if (!drained) {
        if (m_ended)
            co_return;
        ScriviLog(0, u"ERRORE: timeout durante la ricezione del messaggio "_s +
                         QString::number(stream.count()));
        scanFailed(pop3::ScanStream::End::TimedOut, stream.count());
        co_return;
    }
    if (!m_ended && !m_clientGone)
        startRelay();
}

pop3::ScanStream::Settings Pop3Session::scanSettings() {
    const Options& options = m_hub.options();
    pop3::ScanStream::Settings settings;
    settings.timeout = m_iSecondiTimeout;
    settings.readLines = options.txtAnalizzaTesto().toUtf8();
    settings.saveBody = options.chkSaveBody();
    settings.saveLines = options.txtSalvaLinee().toUtf8();
    settings.saveHeaders = options.chkSaveHeaders();
    settings.knownHams = m_proxy.memory().hams(account());
    if (options.chkKeepDeleted()) {
        settings.keep = &m_deleted;
        settings.account = QString::fromUtf8(account());
    }
    // The mail program waits for the answer to its password from the moment it sent it.
    const int budget = Pop3Proxy::limits().scanBudgetSeconds;
    settings.budget = std::max(1, budget - int(m_passAt.elapsed() / 1000));
    return settings;
}

void Pop3Session::rememberVerdicts(const pop3::ScanStream& stream) {
    // A server without unique ids is scanned whole each time, as always.
    if (!stream.listedIds())
        return;
    if (!m_proxy.memory().remember(account(), stream.hams()))
        ScriviLog(0, u"ERRORE: impossibile scrivere il file "_s + m_proxy.memory().path());
}

Task<pop3::Listing> Pop3Session::firstListing(pop3::ScanWire& wire, bool& pipelining) {
    const Capabilities capabilities = co_await askCapabilities(wire);
    if (m_ended)
        co_return pop3::Listing();
    if (capabilities == Capabilities::Gone) {
        serverGone();
        co_return pop3::Listing();
    }
    if (capabilities == Capabilities::Lost) {
        ScriviLog(0, u"Attenzione: connessione con il server non affidabile, chiusa senza "
                     u"QUIT: si continua un comando alla volta"_s);
        const pop3::Listing listing = co_await reconnect(wire);
        Incrementa(m_hub.contatori().Sessioni);
        co_return listing;
    }
    pop3::Listing listing;
    if (capabilities != Capabilities::Silent)
        listing = co_await messageList(wire);
    else
        ScriviLog(1, QString::number(listing.count) + u" messaggi sul server");
    if (m_ended)
        co_return pop3::Listing();
    Incrementa(m_hub.contatori().Sessioni);
    if (listFailed(listing.count))
        co_return pop3::Listing();
    pipelining = capabilities == Capabilities::Pipelining;
    co_return listing;
}

Task<Pop3Session::Capabilities> Pop3Session::askCapabilities(pop3::ScanWire& wire) {
    CLNSend("CAPA" + kCrLf);
    const pop3::Reply reply = co_await pop3::ReadReply(wire, true, kStatSeconds, m_iSecondiTimeout,
                                                       kMaxCapabilities, pop3::Beyond::Stop);
    switch (reply.status) {
    case pop3::Reply::Status::Ok:
        co_return pop3::AnnouncesPipelining(reply.lines) ? Capabilities::Pipelining
                                                         : Capabilities::OneAtATime;
    case pop3::Reply::Status::Err:
        co_return Capabilities::OneAtATime; // a server without CAPA
    case pop3::Reply::Status::Closed:
        co_return Capabilities::Gone;
    case pop3::Reply::Status::TimedOut:
        if (!reply.answered)
            co_return Capabilities::Silent;
        break;
    case pop3::Reply::Status::Invalid:
        break;
    }
    // A list cut short, endless or out of shape leaves the next reply's start unknown.
    co_return Capabilities::Lost;
}

Task<pop3::Listing> Pop3Session::messageList(pop3::ScanWire& wire) {
    CLNSend("STAT" + kCrLf);
    pop3::Listing listing;
    {
        TimeoutSlot slot(m_waits.timeouts(), kStatSeconds);
        for (;;) {
            QByteArray line;
            const Got got = co_await readLine(slot.number(), line);
            if (got != Got::Line)
                break;
            const qint32 found = pop3::StatCount(line);
            if (found >= 0) {
                listing.count = found;
                break;
            }
            if (slot.expired())
                break;
        }
    }
    if (m_ended)
        co_return pop3::Listing();
    // A server still sending after its count has not given one.
    const bool drained = co_await SvuotamentoBuffer();
    if (!drained)
        listing.count = -1;
    ScriviLog(1, QString::number(listing.count) + u" messaggi sul server");
    if (m_ended || listing.count <= 0 || listing.count > pop3::kMaxMessages)
        co_return listing;

    // The unique ids, where the server gives them: a message judged legitimate before is
    // not fetched again.
    const std::optional<QByteArray> uids =
        co_await listingLines(wire, "UIDL", kMaxUidLine, listing);
    if (m_ended)
        co_return pop3::Listing();
    if (uids)
        listing.uids = pop3::UidList(*uids, listing.count);
    if (listing.count > 0 && m_hub.options().chkKeepDeleted())
        co_await messageSizes(wire, listing);
    co_return listing;
}

Task<> Pop3Session::messageSizes(pop3::ScanWire& wire, pop3::Listing& listing) {
    // Only a message to be judged may be kept: a mailbox of known ones costs no LIST.
    const QSet<QByteArray> known = m_proxy.memory().hams(account());
    if (listing.uids.size() == listing.count &&
        std::all_of(listing.uids.cbegin(), listing.uids.cend(),
                    [&known](const QByteArray& uid) { return known.contains(uid); }))
        co_return;
    const std::optional<QByteArray> sizes =
        co_await listingLines(wire, "LIST", kMaxSizeLine, listing);
    if (sizes && !m_ended)
        listing.sizes = pop3::SizeList(*sizes, listing.count);
}

Task<std::optional<QByteArray>> Pop3Session::listingLines(pop3::ScanWire& wire,
                                                          const QByteArray& verb, qsizetype maxLine,
                                                          pop3::Listing& listing) {
    CLNSend(verb + kCrLf);
    const pop3::Reply reply =
        co_await pop3::ReadReply(wire, true, m_iSecondiTimeout, m_iSecondiTimeout,
                                 qsizetype(listing.count) * maxLine, pop3::Beyond::Stop);
    if (m_ended)
        co_return std::nullopt;
    switch (reply.status) {
    case pop3::Reply::Status::Ok:
        co_return reply.lines;
    case pop3::Reply::Status::TimedOut:
    case pop3::Reply::Status::Invalid:
        // What is left of the reply must not be taken for the next one.
        if (const bool rest = co_await SvuotamentoBuffer(); !rest)
            listing.count = -1;
        break;
    case pop3::Reply::Status::Err:
    case pop3::Reply::Status::Closed:
        break;
    }
    co_return std::nullopt;
}

bool Pop3Session::listFailed(qint32 count) {
    if (count >= 0 && count <= pop3::kMaxMessages)
        return false;
    ScriviContatori(m_hub.contatori(), m_hub.sFileIni());
    if (count < 0) {
        ScriviLog(0, u"ERRORE: timeout durante la ricezione elenco dei messaggi!"_s);
        m_hub.Esito(u"Timeout elenco messaggi"_s);
        upstreamFailed("-ERR Timeout while receiving message list from " + m_sServerPop3);
    } else {
        ScriviLog(0, u"ERRORE: numero di messaggi non valido!"_s);
        m_hub.Esito(u"Elenco messaggi non valido"_s);
        upstreamFailed("-ERR Invalid message list from " + m_sServerPop3);
    }
    return true;
}

Task<pop3::Listing> Pop3Session::reconnect(pop3::ScanWire& wire) {
    if (m_ended)
        co_return pop3::Listing();
    // Closed without QUIT: the server forgets every deletion made on that connection.
    m_cln.Close();
    if (const bool user = co_await Pop3Logon(m_sServerPop3, m_sUtente, m_iSecondiTimeout); !user) {
        if (!m_ended)
            ScriviLog(2, u"Riconnessione fallita (user)!"_s);
        co_return pop3::Listing();
    }
    if (const bool pass = co_await Pop3Password(m_sPasswordPop3, m_iSecondiTimeout); !pass) {
        if (!m_ended)
            ScriviLog(2, u"Riconnessione fallita (pass)!"_s);
        co_return pop3::Listing();
    }
    ScriviLog(2, u"Riconnessione ok."_s);
    pop3::Listing listing = co_await messageList(wire);
    if (m_ended || listFailed(listing.count))
        co_return pop3::Listing();
    co_return listing;
}

Task<bool> Pop3Session::relogin() {
    if (const bool user = co_await Pop3Logon(m_sServerPop3, m_sUtente, m_iSecondiTimeout); !user) {
        if (!m_ended)
            ScriviLog(2, u"Riconnessione fallita (user)!"_s);
        co_return false;
    }
    if (const bool pass = co_await Pop3Password(m_sPasswordPop3, m_iSecondiTimeout); !pass) {
        if (!m_ended)
            ScriviLog(2, u"Riconnessione fallita (pass)!"_s);
        co_return false;
    }
    ScriviLog(2, u"Riconnessione ok."_s);
    co_return true;
}

Task<int> Pop3Session::commit(pop3::ScanWire& wire, pop3::ScanStream& stream) {
    const QList<pop3::ScanStream::Deletion>& deletions = stream.deletions();
    CLNSend("QUIT" + kCrLf);
    stream.quitSent();
    TimeoutSlot pause(m_waits.timeouts(), kQuitSeconds);
    // The server's "+OK" to QUIT is its word that the deletions took effect.
    const pop3::Reply answer =
        co_await pop3::ReadReply(wire, false, kQuitSeconds, 0, 0, pop3::Beyond::Skip);
    const bool confirmed = answer.status == pop3::Reply::Status::Ok;
    // A refusal keeps every message on the server; without an answer the server may have
    // deleted them, and their copies stay rather than risk losing one.
    if (answer.status == pop3::Reply::Status::Err)
        stream.withdrawCopies();
    const int kept = stream.keepCopies();
    if (m_ended)
        co_return 0;
    if (confirmed) {
        logDeletions(deletions);
        m_hub.deletedMail(kept);
    } else {
        ScriviLog(0, u"Attenzione: il server non ha confermato la cancellazione di "_s +
                         QString::number(deletions.size()) + u" messaggi");
        if (kept > 0)
            ScriviLog(0, QString::number(kept) +
                             u" copie conservate tra la posta eliminata: il server potrebbe "
                             u"averle ancora");
    }
    // The rest of the pause absorbs the server's closing of the connection, unless nobody
    // waits for what follows.
    while (!m_clientGone && !pause.expired() && !m_ended)
        co_await m_waits.turn(pause.number());
    co_return confirmed ? int(deletions.size()) : 0;
}

void Pop3Session::logDeletions(const QList<pop3::ScanStream::Deletion>& deletions) {
    const bool archiviato = m_hub.options().chkSaveBody();
    // Whose they are, for a reader of a log that several sessions write at once; the lines
    // of one session's deletions follow one another.
    ScriviLog(0, u"Cancellazioni confermate per '"_s + LogText(m_sUtente) + u"' su '" +
                     LogText(m_sServerPop3) + u"':");
    for (const pop3::ScanStream::Deletion& deletion : deletions) {
        ScriviLog(0,
                  u"Msg#"_s + QString::number(deletion.message) + u": SPAM " +
                      (archiviato ? u"ARCHIVIATO"_s : u"ELIMINATO"_s) +
                      (deletion.tooLarge
                           ? u" (non conservato tra la posta eliminata: più "
                             u"grande di "_s +
                                 QString::number(DeletedMailStore::kMaxMessageSize >> 20) + u" MB)"
                           : QString()));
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
}

void Pop3Session::scanFailed(pop3::ScanStream::End end, qint32 j) {
    ScriviContatori(m_hub.contatori(), m_hub.sFileIni());
    const QString numero = QString::number(j);
    switch (end) {
    case pop3::ScanStream::End::Invalid:
        m_hub.Esito(u"Risposta non valida, messaggio "_s + numero);
        upstreamFailed("-ERR Invalid reply while receiving message headers from " + m_sServerPop3);
        break;
    case pop3::ScanStream::End::Gone:
        serverGone();
        break;
    default:
        m_hub.Esito(u"Timeout messaggio "_s + numero);
        upstreamFailed("-ERR Timeout while receiving message headers from " + m_sServerPop3);
        break;
    }
}

void Pop3Session::serverGone() {
    ScriviLog(0, u"ERRORE: il server ha chiuso la connessione!"_s);
    m_hub.Esito(QString());
    upstreamFailed("-ERR Connection closed by " + m_sServerPop3);
}

void Pop3Session::upstreamFailed(const QByteArray& line) {
    reply(line);
    // Closed without QUIT: nothing of this scan is deleted.
    m_cln.Close();
    m_cln.Tag.clear();
    m_sUtente.clear();
    m_sServerPop3.clear();
    forgetSecrets();
}

void Pop3Session::startRelay() {
    // Messages the person restored wait for this account: the relay adds them. A message
    // restored is not on the server, so no scan ever sees it.
    QList<QueuedMessage> restored = m_deleted.queue(QString::fromUtf8(account()));
    if (!restored.isEmpty())
        ScriviLog(2, u"Messaggi ripristinati in attesa per '"_s + LogText(m_sUtente) + u"': " +
                         QString::number(restored.size()));
    // Messages the scan had no time to judge stay out of the mail program's sight, on the
    // server, for the next check.
    if (!restored.isEmpty() || m_shown >= 0) {
        m_restored = std::make_unique<pop3::RestoredMailFilter>(restored, m_shown);
        restored.clear();
    }
    m_bTrasparente = true;
    m_sUtente.clear();
    forgetSecrets();
    // What the client sent meanwhile goes to the server first, unchanged.
    m_sBufferClient += m_srv.GetData();
    if (m_restored) {
        // The filter's own STAT or LIST goes first; the client's commands wait for its answer.
        sendOn({QByteArray(), m_restored->start()});
        sendOn(m_restored->fromClient(m_sBufferClient));
    } else if (!m_sBufferClient.isEmpty())
        m_cln.SendData(m_sBufferClient);
    m_sBufferClient.clear();
    m_clientSearched = 0;
    SRVSend("+OK" + kCrLf);
    if (m_holdsPanel) {
        m_holdsPanel = false;
        m_hub.releaseStatusPanel();
    }
    m_scanning = false;
    restartInactivity();
}

} // namespace nettoria

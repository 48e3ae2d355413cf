#include "pop3/scan_stream.h"

#include "core/activity_log.h"
#include "hub/nettoria.h"
#include "pop3/pop3_protocol.h"
#include "stats/counters.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace nettoria::pop3 {

namespace {

// The archive's copy waits are fixed, not the "Timeout" option.
constexpr int kArchiveTopSeconds = 30;
constexpr int kArchiveReadSeconds = 600;
// A reply for judging beyond this is no message that may be judged: it is left unjudged.
constexpr qsizetype kMaxReply = 256 * 1024 * 1024;

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The header lines of a message's lines: those before the first empty line.
QByteArray headerLines(const QByteArray& lines) {
    if (lines.startsWith(kCrLf))
        return QByteArray();
    const qsizetype end = lines.indexOf("\r\n\r\n");
    return end < 0 ? lines : lines.left(end + 2);
}

// True only when every byte reached the file and it closed cleanly: a message judged from a
// short file (a full disk) would lose its sender and be taken for spam.
bool storeWhole(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// Appends one record to today's archive; false when it could not be written whole.
bool archive(const QString& folder, const QString& report, const QByteArray& messageLines) {
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray record =
        ArchiveRecord(ArchiveStamp(now, QLocale::system()), report, messageLines);
    QFile file(folder + u'/' + ArchiveName(now.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = file.write(record) == record.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

ScanStream::ScanStream(Nettoria& hub, ScanWire& wire, Settings settings, QString mailTmp)
    : m_hub(hub), m_wire(wire), m_settings(std::move(settings)), m_mailTmp(std::move(mailTmp)) {}

Task<ScanStream::End> ScanStream::run(Listing listing, bool pipelining) {
    m_budget = m_settings.budget > 0 ? m_wire.startDeadline(m_settings.budget) : -1;
    End end = co_await runConnection(listing, pipelining);
    if (pipelining && (end == End::TimedOut || end == End::Invalid)) {
        // Nothing read on that connection can be relied on any more, and its deletions are
        // forgotten with it: the mailbox is scanned again, one command at a time.
        ScriviLog(0, u"Attenzione: connessione con il server non affidabile, chiusa senza QUIT: "
                     u"si continua un comando alla volta"_s);
        const Listing again = co_await m_wire.reconnect();
        if (again.count < 0)
            end = End::Answered;
        else
            end = co_await runConnection(again, false);
    }
    if (m_budget >= 0)
        m_wire.endDeadline(m_budget);
    m_postponed = m_outOfTime ? m_count - m_next + 1 : 0;
    co_return end;
}

Task<ScanStream::End> ScanStream::runConnection(const Listing& listing, bool pipelining) {
    m_pipelining = pipelining;
    m_count = listing.count;
    // Ids that do not match the count are no ids to go by.
    m_uids = listing.uids.size() == listing.count ? listing.uids : QList<QByteArray>();
    m_hams.clear();
    m_next = 1;
    m_topsDue = 0;
    m_stopped = false;
    m_barrierSent = false;
    m_due.clear();
    m_waiting.clear();
    m_deletions.clear();
    m_end = End::Done;
    for (;;) {
        sendDue();
        if (m_due.empty())
            co_return End::Done;
        const Step step = m_due.front();
        m_due.pop_front();
        if (step.kind == Kind::Judge)
            --m_topsDue;
        const bool archiveCopy = step.kind == Kind::Archive;
        const bool multiLine = step.kind != Kind::Dele && step.kind != Kind::Barrier;
        const Reply reply = co_await ReadReply(
            m_wire, multiLine, archiveCopy ? kArchiveTopSeconds : m_settings.timeout,
            archiveCopy ? kArchiveReadSeconds : m_settings.timeout, kMaxReply, Beyond::Skip);
        if (handle(step, reply) == Next::End)
            co_return m_end;
    }
}

bool ScanStream::judgeMore() {
    if (m_stopped || m_outOfTime || m_next > m_count)
        return false;
    if (m_wire.abandoned())
        return false;
    if (m_budget >= 0 && m_wire.expired(m_budget)) {
        m_outOfTime = true;
        ScriviLog(1, u"Tempo del controllo esaurito: i messaggi dal "_s + QString::number(m_next) +
                         u" al " + QString::number(m_count) + u" al prossimo controllo");
        return false;
    }
    while (m_next <= m_count && m_settings.knownHams.contains(uid(m_next))) {
        m_hams.insert(uid(m_next));
        ++m_next;
    }
    return m_next <= m_count;
}

void ScanStream::sendDue() {
    QByteArray out;
    const auto add = [&](const Step& step) {
        out += command(step);
        m_due.push_back(step);
        if (step.kind == Kind::Judge) {
            ++m_topsDue;
            ++m_next;
        }
    };
    if (m_pipelining) {
        // The window is topped up once half of it has been read, and the confirmations and
        // DELEs that arose meanwhile go with it: one write rather than a small one each,
        // which the sender's coalescing would hold back until the server acknowledges the
        // one before. Once every TOP has gone, they go as they arise.
        const bool moreTops = judgeMore();
        const bool topUp = moreTops && m_topsDue <= kWindow / 2;
        if (topUp || !moreTops) {
            for (const Step& step : m_waiting)
                add(step);
            m_waiting.clear();
        }
        while (topUp && m_topsDue < kWindow && judgeMore())
            add({Kind::Judge, m_next});
    } else if (m_due.empty()) {
        if (!m_waiting.empty()) {
            add(m_waiting.front());
            m_waiting.pop_front();
        } else if (judgeMore()) {
            add({Kind::Judge, m_next});
        }
    }
    // Once nothing else is due, a STAT shows that the last reply was no longer than its
    // command's, and that no reply came twice: what would be left comes before the STAT's,
    // which gives the count of messages not deleted.
    if (m_due.empty() && !m_deletions.isEmpty() && !m_barrierSent) {
        m_barrierSent = true;
        add({Kind::Barrier, m_count});
    }
    if (!out.isEmpty())
        m_wire.send(out);
}

QByteArray ScanStream::command(const Step& step) const {
    const QByteArray j = QByteArray::number(step.message);
    switch (step.kind) {
    case Kind::Judge:
        return "TOP " + j + ' ' + m_settings.readLines + kCrLf;
    case Kind::Confirm:
        return "TOP " + j + " 0" + kCrLf;
    case Kind::Archive:
        return "TOP " + j + ' ' + m_settings.saveLines + kCrLf;
    case Kind::Dele:
        return "DELE " + j + kCrLf;
    case Kind::Barrier:
        break;
    }
    return "STAT" + kCrLf;
}

ScanStream::Next ScanStream::handle(const Step& step, const Reply& reply) {
    switch (reply.status) {
    case Reply::Status::Closed:
        m_end = End::Gone;
        return Next::End;
    case Reply::Status::TimedOut:
        return fail(step.message, End::TimedOut);
    case Reply::Status::Invalid:
        return fail(step.message, End::Invalid);
    case Reply::Status::Ok:
    case Reply::Status::Err:
        break;
    }
    switch (step.kind) {
    case Kind::Judge:
        return judge(step.message, reply);
    case Kind::Confirm:
    case Kind::Archive:
        return confirm(step, reply);
    case Kind::Dele: {
        const qint32 j = step.message;
        if (reply.status == Reply::Status::Err) {
            ScriviLog(0, u"Attenzione: cancellazione del messaggio "_s + QString::number(j) +
                             u" rifiutata dal server");
            return Next::Continue;
        }
        const Judged& judged = m_judged[j];
        m_deletions.append({j, judged.report, judged.from, judged.to, judged.subject});
        return Next::Continue;
    }
    case Kind::Barrier: {
        // Servers that count the messages marked for deletion are taken too.
        const qint32 count = StatCount(reply.statusLine);
        if (count != m_count && count != m_count - m_deletions.size())
            return fail(step.message, End::Invalid);
        break;
    }
    }
    return Next::Continue;
}

ScanStream::Next ScanStream::judge(qint32 j, const Reply& reply) {
    if (reply.status == Reply::Status::Err)
        return fail(j, End::Refused);
    if (m_stopped)
        return Next::Continue; // a reply that was in flight: this message stays unjudged
    const auto known = m_judged.find(j);
    if (known == m_judged.end())
        Incrementa(m_hub.contatori().Messaggi);
    Judged& judged = m_judged[j];
    const QString numero = QString::number(j);
    if (!reply.whole) {
        // Only a message read whole may be judged, and so deleted.
        ScriviLog(0, u"Attenzione: messaggio "_s + numero +
                         u" non letto completamente, lasciato sul server");
        m_hub.AggiornaStatistiche();
        return Next::Continue;
    }
    const QByteArray lines = digest(reply.lines);
    // The same reply as before keeps its verdict; another one is judged anew, its reasons
    // counted only the first time.
    if (lines != judged.digest) {
        if (!storeWhole(m_mailTmp, reply.lines)) {
            // Nothing more can be judged: this message and the rest stay on the server.
            ScriviLog(0, u"ERRORE: impossibile scrivere il file "_s + m_mailTmp);
            m_stopped = true;
            QFile::remove(m_mailTmp);
            return Next::Continue;
        }
        const bool counted = !judged.digest.isEmpty();
        judged.spam = m_hub.classifier().MessaggioSPAM(m_mailTmp, !counted, judged.report,
                                                       judged.from, judged.to, judged.subject);
        judged.digest = lines;
        judged.headers = digest(headerLines(reply.lines));
        QFile::remove(m_mailTmp);
        // Only a spam's texts are logged; a large mailbox keeps little of each ham.
        if (!judged.spam) {
            judged.report.clear();
            judged.from.clear();
            judged.to.clear();
            judged.subject.clear();
        }
    }
    if (!judged.spam && !uid(j).isEmpty())
        m_hams.insert(uid(j));
    if (judged.spam) {
        if (m_settings.saveBody && !judged.archived) {
            m_waiting.push_back({Kind::Archive, j});
        } else {
            // The archive the user asked for is written whole before the message may go.
            if (m_settings.saveHeaders && !judged.archived) {
                if (!archive(m_hub.folder(), judged.report, reply.lines)) {
                    ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
                    m_hub.AggiornaStatistiche();
                    return Next::Continue;
                }
                judged.archived = true;
            }
            m_waiting.push_back({Kind::Confirm, j});
            // Ahead of the replies the DELE goes with its confirmation: it takes effect only
            // with QUIT, which a connection whose confirmation failed never gets.
            if (m_pipelining)
                m_waiting.push_back({Kind::Dele, j});
        }
    }
    m_hub.AggiornaStatistiche();
    return Next::Continue;
}

ScanStream::Next ScanStream::confirm(const Step& step, const Reply& reply) {
    const qint32 j = step.message;
    Judged& judged = m_judged[j];
    const QString numero = QString::number(j);
    const bool deleAhead = m_pipelining && step.kind == Kind::Confirm;
    if (reply.status == Reply::Status::Err || !reply.whole) {
        ScriviLog(0, u"Attenzione: impossibile scaricare il messaggio "_s + numero);
        // A DELE already sent for it must never be committed.
        return deleAhead ? fail(j, End::Invalid) : Next::Continue;
    }
    // Another message's reply in this one's place: the stream has lost step.
    if (digest(headerLines(reply.lines)) != judged.headers)
        return fail(j, End::Invalid);
    if (deleAhead)
        return Next::Continue;
    if (step.kind == Kind::Archive) {
        if (!archive(m_hub.folder(), judged.report, reply.lines)) {
            ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
            return Next::Continue;
        }
        judged.archived = true;
    }
    m_waiting.push_back({Kind::Dele, j});
    return Next::Continue;
}

ScanStream::Next ScanStream::fail(qint32 j, End end) {
    const QString numero = QString::number(j);
    ScriviLog(0, end == End::Invalid
                     ? u"ERRORE: risposta non valida dal server per il messaggio "_s + numero
                     : u"ERRORE: timeout durante la ricezione del messaggio "_s + numero);
    m_end = end;
    m_failed = j;
    return Next::End;
}

} // namespace nettoria::pop3

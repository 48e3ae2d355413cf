#include "pop3/scan_stream.h"

#include "core/activity_log.h"
#include "core/text.h"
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

// The reasons of a verdict, one a line, as the log writes them.
QStringList reasons(QString report) {
    QStringList lines;
    for (QString reason = EstraiRiga(report); !reason.isEmpty(); reason = EstraiRiga(report))
        lines << reason;
    return lines;
}

} // namespace

// A spam's whole message on its way into the store of deleted mail, as its RETR reply
// arrives: dot-stuffing undone, written in pieces of kPiece bytes, so a large message is never
// held whole. Its header lines are kept, to be checked against those judged, and with them,
// for the archive, the body lines that a "TOP j SaveLines" would have brought.
class ScanStream::KeptCopy : public ReplySink {
public:
    static constexpr qsizetype kPiece = 64 * 1024;

    // `archiveLines`: the body lines kept for the archive, -1 for none.
    KeptCopy(DeletedMailStore::Writer writer, int archiveLines)
        : m_writer(std::move(writer)), m_archiveLines(archiveLines) {}

    void line(QByteArrayView line) override {
        if (m_inHeader) {
            if (line == kCrLf)
                m_inHeader = false;
            else
                m_header += line;
        }
        if (m_archiveLines >= 0 && (m_inHeader || m_bodyLines <= m_archiveLines))
            m_archive += line;
        if (!m_inHeader)
            ++m_bodyLines;
        m_piece += line.startsWith('.') ? line.sliced(1) : line;
        if (m_piece.size() >= kPiece)
            flush();
    }
    // Stores the message; true when it is kept whole.
    bool commit() {
        flush();
        return m_writer.commit();
    }
    QString id() const { return m_writer.id(); }
    QString error() const { return m_writer.error(); }
    // The header lines as fetched (dot-stuffed), without the empty line after them.
    const QByteArray& header() const { return m_header; }
    // The header and the first body lines, as the archive's TOP would have fetched them.
    const QByteArray& archiveLines() const { return m_archive; }

private:
    void flush() {
        m_writer.write(m_piece);
        m_piece.clear();
    }

    DeletedMailStore::Writer m_writer;
    const int m_archiveLines;
    QByteArray m_piece;
    QByteArray m_header;
    QByteArray m_archive;
    bool m_inHeader = true;
    int m_bodyLines = 0; // the empty line after the header counts as the first
};

ScanStream::ScanStream(Nettoria& hub, ScanWire& wire, Settings settings, QString mailTmp)
    : m_hub(hub), m_wire(wire), m_settings(std::move(settings)), m_mailTmp(std::move(mailTmp)) {}

ScanStream::~ScanStream() {
    if (!m_quitSent)
        withdrawCopies();
}

int ScanStream::keepCopies() {
    const int kept = int(m_copies.size());
    m_copies.clear();
    return kept;
}

void ScanStream::withdrawCopies() {
    for (const QString& id : std::as_const(m_copies)) {
        if (m_settings.keep->withdraw(id) == DeletedMailStore::Result::Failed)
            ScriviLog(0, u"ERRORE: impossibile togliere dalla posta eliminata il messaggio "_s +
                             id + u", rimasto sul server");
    }
    m_copies.clear();
}

Task<ScanStream::End> ScanStream::run(Listing listing, bool pipelining) {
    m_budget = m_settings.budget > 0 ? m_wire.startDeadline(m_settings.budget) : -1;
    End end = co_await runConnection(listing, pipelining);
    if (pipelining && (end == End::TimedOut || end == End::Invalid)) {
        // Nothing read on that connection can be relied on any more, and its deletions are
        // forgotten with it: the mailbox is scanned again, one command at a time.
        ScriviLog(0, u"Attenzione: connessione con il server non affidabile, chiusa senza QUIT: "
                     u"si continua un comando alla volta"_s);
        withdrawCopies();
        const Listing again = co_await m_wire.reconnect();
        if (again.count < 0)
            end = End::Answered;
        else
            end = co_await runConnection(again, false);
    }
    if (m_budget >= 0)
        m_wire.endDeadline(m_budget);
    // The connection is left without QUIT: the server keeps every message.
    if (end != End::Done)
        withdrawCopies();
    m_postponed = m_outOfTime ? m_count - m_next + 1 : 0;
    co_return end;
}

Task<ScanStream::End> ScanStream::runConnection(const Listing& listing, bool pipelining) {
    m_pipelining = pipelining;
    m_count = listing.count;
    // Ids that do not match the count are no ids to go by.
    m_uids = listing.uids.size() == listing.count ? listing.uids : QList<QByteArray>();
    m_sizes = listing.sizes.size() == listing.count ? listing.sizes : QList<qint64>();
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
        // A whole message or the archive's copy may be long: fixed waits.
        const bool copy = step.kind == Kind::Archive || step.kind == Kind::Keep;
        const bool multiLine = step.kind != Kind::Dele && step.kind != Kind::Barrier;
        if (step.kind == Kind::Keep) {
            const Judged& judged = m_judged[step.message];
            m_copy = std::make_unique<KeptCopy>(
                m_settings.keep->begin(m_settings.account, reasons(judged.report)),
                m_settings.saveBody && !judged.archived ? m_settings.saveLines.toInt() : -1);
        }
        const Reply reply = co_await ReadReply(
            m_wire, multiLine, copy ? kArchiveTopSeconds : m_settings.timeout,
            copy ? kArchiveReadSeconds : m_settings.timeout, kMaxReply, Beyond::Skip, m_copy.get());
        const Next next = handle(step, reply);
        m_copy.reset();
        if (next == Next::End)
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
    case Kind::Keep:
        return "RETR " + j + kCrLf;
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
    case Kind::Keep:
        return keep(step.message, reply);
    case Kind::Dele: {
        const qint32 j = step.message;
        Judged& judged = m_judged[j];
        if (reply.status == Reply::Status::Err) {
            ScriviLog(0, u"Attenzione: cancellazione del messaggio "_s + QString::number(j) +
                             u" rifiutata dal server");
            if (!judged.kept.isEmpty()) {
                m_copies.removeOne(judged.kept);
                m_settings.keep->withdraw(judged.kept);
                judged.kept.clear();
            }
            return Next::Continue;
        }
        m_deletions.append({j, judged.report, judged.from, judged.to, judged.subject,
                            m_settings.keep && judged.kept.isEmpty()});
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
        // The archive the user asked for is written whole before the message may go; with
        // "SaveKilled" its copy comes from the second fetch.
        if (m_settings.saveHeaders && !m_settings.saveBody && !judged.archived) {
            if (!archive(m_hub.folder(), judged.report, reply.lines)) {
                ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
                m_hub.AggiornaStatistiche();
                return Next::Continue;
            }
            judged.archived = true;
        }
        const Kind fetch = secondFetch(j);
        m_waiting.push_back({fetch, j});
        // Ahead of the replies the DELE goes with its confirmation: it takes effect only
        // with QUIT, which a connection whose confirmation failed never gets. After a copy,
        // it waits until the copy is stored.
        if (fetch == Kind::Confirm && m_pipelining)
            m_waiting.push_back({Kind::Dele, j});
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

ScanStream::Kind ScanStream::secondFetch(qint32 j) const {
    const Judged& judged = m_judged.at(j);
    // A message beyond the store's limit is deleted with only the archive's record.
    if (m_settings.keep && size(j) <= DeletedMailStore::kMaxMessageSize)
        return Kind::Keep;
    return m_settings.saveBody && !judged.archived ? Kind::Archive : Kind::Confirm;
}

ScanStream::Next ScanStream::keep(qint32 j, const Reply& reply) {
    Judged& judged = m_judged[j];
    const QString numero = QString::number(j);
    if (reply.status == Reply::Status::Err || !reply.whole) {
        ScriviLog(0, u"Attenzione: impossibile scaricare il messaggio "_s + numero);
        return Next::Continue;
    }
    // Another message's reply in this one's place: the stream has lost step.
    if (digest(m_copy->header()) != judged.headers)
        return fail(j, End::Invalid);
    if (!m_copy->commit()) {
        ScriviLog(0, u"Attenzione: impossibile conservare il messaggio "_s + numero + u" (" +
                         m_copy->error() + u"): lasciato sul server");
        return Next::Continue;
    }
    const QString id = m_copy->id();
    if (m_settings.saveBody && !judged.archived) {
        if (!archive(m_hub.folder(), judged.report, m_copy->archiveLines())) {
            ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
            m_settings.keep->withdraw(id);
            return Next::Continue;
        }
        judged.archived = true;
    }
    judged.kept = id;
    m_copies << id;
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

#include "core/activity_log.h"
#include "core/waits.h"
#include "hub/nettoria.h"
#include "platform/socket.h"
#include "pop3/pop3_protocol.h"
#include "pop3/pop3_proxy.h"
#include "stats/counters.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

using namespace Qt::StringLiterals;

// The mailbox scan: the message count, each message fetched, judged, archived and deleted,
// the summary, the re-login after spam, and the switch to relaying. When the server takes
// commands ahead of their replies (PIPELINING), the TOP commands go out a window ahead and
// each reply is judged as it completes, in order; what is judged, logged and deleted stays
// the same.
namespace nettoria {

using pop3::kCrLf;
using pop3::LogText;

namespace {

// The wait for the message count and the archive waits are fixed, not the "Timeout" option.
// The capabilities are asked first after the login and wait as long as the count.
constexpr int kStatSeconds = 60;
constexpr int kArchiveTopSeconds = 30;
constexpr int kArchiveReadSeconds = 600;
// A reply for judging beyond this is no message that may be judged: it is left unjudged.
constexpr qsizetype kMaxReply = 256 * 1024 * 1024;
// So many messages in a row not read whole mean the server has stopped serving them.
constexpr int kMaxUnreadInARow = 3;

double secondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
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

} // namespace

bool Pop3Proxy::readReply(int seconds, quint64 session, QByteArray& lines) {
    const int slot = AvviaTimeout(seconds);
    bool complete = false;
    for (;;) {
        QByteArray line;
        const pop3::LineResult got = nextServerLine(line);
        if (got == pop3::LineResult::TooLong)
            break;
        if (got == pop3::LineResult::Taken) {
            if (line == ".") {
                complete = true;
                break;
            }
            lines += line + kCrLf;
            if (lines.size() > kMaxReply)
                break;
            continue;
        }
        if (TimeoutScaduto(slot) || !alive(session))
            break;
        WaitTurn(slot);
    }
    ChiudiTimeout(slot);
    return complete;
}

void Pop3Proxy::abandonScan(quint64 session, const QString& logLine, const QString& status,
                            const QByteArray& reply) {
    ScriviLog(0, logLine);
    m_hub.Esito(status);
    this->reply(session, reply);
    if (current(session))
        CLNSend("QUIT" + kCrLf);
    DoEvents();
    endSession(session);
}

bool Pop3Proxy::archive(const QString& report, const QByteArray& messageLines) {
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray record =
        pop3::ArchiveRecord(pop3::ArchiveStamp(now, QLocale::system()), report, messageLines);
    QFile file(m_hub.folder() + u'/' + pop3::ArchiveName(now.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = file.write(record) == record.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

Pop3Proxy::Capabilities Pop3Proxy::askCapabilities(quint64 session) {
    CLNSend("CAPA" + kCrLf);
    switch (Track(kStatSeconds, "+OK", "-ERR", QByteArray())) {
    case 1:
        break;
    case 2:
        return Capabilities::OneAtATime; // a server without CAPA
    default:
        return Capabilities::Silent;
    }
    QByteArray lines;
    // A list cut short is no promise to rely on.
    if (!readReply(iSecondiTimeout, session, lines))
        return Capabilities::OneAtATime;
    return pop3::AnnouncesPipelining(lines) ? Capabilities::Pipelining : Capabilities::OneAtATime;
}

pop3::TopReply Pop3Proxy::readTopReply(quint64 session, pop3::ScanStream& stream) {
    pop3::TopReply reply;
    reply.read = true;
    const int status = Track(iSecondiTimeout, "+OK", "-ERR", QByteArray());
    reply.answered = status == 1;
    if (reply.answered)
        reply.complete = readReply(iSecondiTimeout, session, reply.lines);
    // Without its status line or its end, where the next reply begins is unknown.
    if (status == 0 || (reply.answered && !reply.complete))
        stream.lose();
    return reply;
}

void Pop3Proxy::readDue(quint64 session, pop3::ScanStream& stream, qint32 message) {
    while (stream.hasDue() && !stream.lost() && alive(session)) {
        const pop3::ScanStream::Due due = stream.nextDue();
        if (!due.dele && due.message == message)
            return;
        stream.popDue();
        if (due.dele) {
            // Its outcome is not examined, only its place in the stream.
            if (Track(iSecondiTimeout, "+OK", "-ERR", QByteArray()) == 0)
                stream.lose();
            continue;
        }
        pop3::TopReply reply = readTopReply(session, stream);
        if (!stream.lost())
            stream.keep(due.message, std::move(reply));
    }
}

pop3::TopReply Pop3Proxy::topReply(quint64 session, pop3::ScanStream& stream, qint32 j,
                                   qint32 count) {
    pop3::TopReply reply;
    if (stream.takeKept(j, reply))
        return reply;
    const QByteArray readLines = m_hub.options().txtAnalizzaTesto().toUtf8();
    if (stream.pipelining()) {
        if (!alive(session))
            return reply;
        QByteArray tops;
        for (const qint32 m : stream.nextTops(j, count))
            tops += "TOP " + QByteArray::number(m) + ' ' + readLines + kCrLf;
        if (!tops.isEmpty())
            CLNSend(tops);
        readDue(session, stream, j);
        if (!stream.lost()) {
            if (!alive(session) || !stream.hasDue())
                return reply;
            stream.popDue();
            return readTopReply(session, stream);
        }
        // A DELE reply before it did not come: this TOP goes again, alone.
        if (!settle(stream))
            return reply;
    }
    CLNSend("TOP " + QByteArray::number(j) + ' ' + readLines + kCrLf);
    reply.answered = Waitfor(iSecondiTimeout, "+OK");
    return reply;
}

bool Pop3Proxy::archiveCopy(quint64 session, pop3::ScanStream& stream, qint32 j,
                            QByteArray& lines) {
    const QByteArray top =
        "TOP " + QByteArray::number(j) + ' ' + m_hub.options().txtSalvaLinee().toUtf8() + kCrLf;
    if (!stream.pipelining()) {
        CLNSend(top);
        return Waitfor(kArchiveTopSeconds, "+OK") && readReply(kArchiveReadSeconds, session, lines);
    }
    if (!alive(session))
        return false;
    CLNSend(top);
    // The replies in flight come before the copy: they are kept for their turn.
    readDue(session, stream, 0);
    if (stream.lost() || !alive(session)) {
        stream.lose();
        return false;
    }
    const int status = Track(kArchiveTopSeconds, "+OK", "-ERR", QByteArray());
    if (status == 1 && readReply(kArchiveReadSeconds, session, lines))
        return true;
    if (status != 2)
        stream.lose();
    return false;
}

bool Pop3Proxy::settle(pop3::ScanStream& stream) {
    if (!stream.pipelining())
        return SvuotamentoBuffer();
    if (!stream.lost())
        return true; // the replies in flight wait for their turn
    // The replies still coming can no longer be matched to their commands: they are let come
    // and dropped, and each command waits for its reply from now on.
    stream.fallBack();
    return drainServer(true);
}

bool Pop3Proxy::judge(int j, quint64 session, pop3::ScanStream& stream, const QString& mailTmp) {
    const Options& options = m_hub.options();
    QString report;
    QByteArray from, to, subject;
    if (!m_hub.classifier().MessaggioSPAM(mailTmp, true, report, from, to, subject))
        return false;

    // The archive the user asked for is written whole before the message may go.
    const QString numero = QString::number(j);
    if (options.chkSaveBody()) {
        QByteArray lines;
        if (!archiveCopy(session, stream, j, lines)) {
            ScriviLog(0, u"Attenzione: impossibile scaricare il messaggio "_s + numero);
            return false;
        }
        if (!archive(report, lines)) {
            ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
            return false;
        }
    } else if (options.chkSaveHeaders()) {
        QFile file(mailTmp);
        if (!file.open(QIODevice::ReadOnly) || !archive(report, file.readAll())) {
            ScriviLog(0, u"Attenzione: impossibile archiviare il messaggio "_s + numero);
            return false;
        }
    }
    if (!alive(session))
        return false;

    CLNSend("DELE " + QByteArray::number(j) + kCrLf);
    if (stream.pipelining())
        stream.deleSent(j); // its reply is read in its turn
    else
        Waitfor(iSecondiTimeout, "+OK");
    ScriviLog(0, u"Msg#"_s + numero + u": SPAM " +
                     (options.chkSaveBody() ? u"ARCHIVIATO"_s : u"ELIMINATO"_s));
    for (;;) {
        // One reason per line, up to the first empty one.
        const QString reason = EstraiRiga(report);
        if (reason.isEmpty())
            break;
        ScriviLog(1, reason);
    }
    ScriviLog(1, u"  Mittente:"_s + LogText(from));
    ScriviLog(2, u"  Destinatario:"_s + LogText(to));
    ScriviLog(2, u"  Oggetto:"_s + LogText(subject));
    Incrementa(m_hub.contatori().Spam);
    return true;
}

void Pop3Proxy::Scan(quint64 session) {
    if (!current(session))
        return;
    m_hub.waitForAddressBook();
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
    const Capabilities capabilities = askCapabilities(session);
    qint32 count = -1;
    if (capabilities != Capabilities::Silent) {
        CLNSend("STAT" + kCrLf);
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
    }
    // A server still sending after its count has not given one.
    if (current(session) && !SvuotamentoBuffer())
        count = -1;
    ScriviLog(1, QString::number(count) + u" messaggi sul server");
    Incrementa(contatori.Sessioni);
    const double start = secondsSinceMidnight();

    if (count < 0) {
        ScriviLog(0, u"ERRORE: timeout durante la ricezione elenco dei messaggi!"_s);
        m_hub.Esito(u"Timeout elenco messaggi"_s);
        reply(session, "-ERR Timeout while receiving message list from " + sServerPop3);
        DoEvents();
        endSession(session);
        return;
    }
    if (count > pop3::kMaxMessages) {
        abandonScan(session, u"ERRORE: numero di messaggi non valido!"_s,
                    u"Elenco messaggi non valido"_s,
                    "-ERR Invalid message list from " + sServerPop3);
        return;
    }

    const QString mailTmp = m_hub.folder() + u"/mail.tmp";
    qint32 spamRemoved = 0;
    int unreadInARow = 0;
    const auto topFailed = [&](qint32 j) {
        abandonScan(session,
                    u"ERRORE: timeout durante la ricezione del messaggio "_s + QString::number(j),
                    u"Timeout messaggio "_s + QString::number(j),
                    "-ERR Timeout while receiving message headers from " + sServerPop3);
    };
    pop3::ScanStream stream(capabilities == Capabilities::Pipelining);
    for (qint32 j = 1; j <= count && alive(session); ++j) {
        pop3::TopReply reply = topReply(session, stream, j, count);
        if (!reply.answered) {
            if (!current(session))
                break; // the session ended meanwhile: only the closing steps remain
            topFailed(j);
            return;
        }

        Incrementa(contatori.Messaggi);
        if (!reply.read)
            reply.complete = readReply(iSecondiTimeout, session, reply.lines);
        const bool complete = reply.complete;
        const bool stored = storeWhole(mailTmp, reply.lines);
        if (!stored) {
            // Nothing more can be judged: this message and the rest stay on the server.
            ScriviLog(0, u"ERRORE: impossibile scrivere il file "_s + mailTmp);
        } else if (!complete) {
            // Only a message read whole may be judged, and so deleted.
            ScriviLog(0, u"Attenzione: messaggio "_s + QString::number(j) +
                             u" non letto completamente, lasciato sul server");
        } else if (judge(j, session, stream, mailTmp)) {
            ++spamRemoved;
        }
        unreadInARow = complete ? 0 : unreadInARow + 1;

        if (!alive(session))
            break;
        QFile::remove(mailTmp);
        if (!settle(stream) || unreadInARow >= kMaxUnreadInARow) {
            topFailed(j);
            return;
        }
        m_hub.AggiornaStatistiche();
        if (!stored)
            break;
    }
    // What is still due: the replies to the last DELEs, or to the TOPs of a scan cut short.
    if (stream.pipelining() && alive(session)) {
        readDue(session, stream, 0);
        if (!settle(stream) && current(session)) {
            topFailed(count);
            return;
        }
    }

    const double elapsed = secondsSinceMidnight() - start;
    ScriviContatori(contatori, m_hub.sFileIni());
    if (current(session) && !SvuotamentoBuffer()) {
        topFailed(count);
        return;
    }
    const QString summary = pop3::Summary(count, spamRemoved, elapsed, QLocale::system());
    ScriviLog(0, summary);
    m_hub.Esito(summary);
    // A session reset during the scan stays reset.
    if (!current(session))
        return;

    if (spamRemoved == 0) {
        Attendi(1);
    } else {
        // The deletions take effect when the server session ends: log in again.
        bRiconnessione = true;
        CLNSend("QUIT" + kCrLf);
        Attendi(3);
        if (!current(session))
            return;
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
        m_hub.setSpamRicevuto(true);
        m_hub.ResetIcon();
    }
    if (!SvuotamentoBuffer() && current(session)) {
        topFailed(count);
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

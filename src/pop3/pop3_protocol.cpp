/*
 * Turns the POP3 proxy's bytes into values and values back into text, with no sockets and no state
 * of its own. The session cuts CR LF lines off its growing buffers here, then picks apart the
 * client's command and its "user#server" login and reads the server's status, STAT, UIDL, LIST and
 * CAPA replies. On the way out it bounds any outside text before it is logged, and it formats the
 * status summary and the records and file names of the daily spam archive.
 */
#include "pop3/pop3_protocol.h"

#include "core/host_port.h"
#include "core/text.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nettoria::pop3 {

namespace {

// kPop3Port is handed to ParseHostPort along with the text; kTlsPort is the only port that makes
// ParseServer set tls.
constexpr quint16 kPop3Port = 110;
constexpr quint16 kTlsPort = 995;

// The first separator character found in a locale's date or time format.
QChar separatorOf(const QString& format, const QString& fieldLetters, QChar fallback) {
    // A quote mark switches literal text on and off, so characters between quotes are skipped.
    // Field letters, blanks and any other letter are also passed over, and the first remaining
    // character wins. For "dd.MM.yyyy" the result is '.'; a format of letters and blanks only
    // gives the fallback.
    bool inQuote = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote || fieldLetters.contains(c) || c.isSpace())
            continue;
        if (!c.isLetter())
            return c;
    }
    return fallback;
}

} // namespace

QString LogText(const QByteArray& bytes) {
    // A UTF-8 character takes at most four bytes: the rest cannot reach the log.
    QString text = QString::fromUtf8(bytes.left((kMaxLogText + 1) * 4));
    // Sizes count UTF-16 units. A 3000-byte ASCII reply decodes to 3000 units and becomes its
    // first 1000 plus the ellipsis.
    if (text.size() <= kMaxLogText)
        return text;
    // If unit 999 is a high surrogate, its low half is unit 1000, so the cut moves back one to
    // keep the pair whole. That result is 999 units plus the ellipsis.
    const qsizetype n = text.at(kMaxLogText - 1).isHighSurrogate() ? kMaxLogText - 1 : kMaxLogText;
    return text.left(n) + u"…"_s;
}

LineResult TakeLine(QByteArray& buffer, QByteArray& line, qsizetype& searched, qsizetype limit) {
    // The CR of a line end may be the last byte already searched.
    const qsizetype from = searched > 0 && searched <= buffer.size() ? searched - 1 : 0;
    const qsizetype at = buffer.indexOf(kCrLf, from);
    if (at < 0) {
        // Every byte is now searched, so the next call resumes just before the end. With limit 10,
        // an 11-byte buffer without CR LF is TooLong at once, while a 10-byte one waits.
        searched = buffer.size();
        return buffer.size() > limit ? LineResult::TooLong : LineResult::Incomplete;
    }
    // The line end lies past the limit, so nothing is taken and `searched` is left as it is. The
    // oversized line stays at the front of the buffer for the caller to deal with.
    if (at > limit)
        return LineResult::TooLong;
    line = buffer.left(at);
    // The CR LF is dropped with the line. `searched` restarts at 0 because the indices shift after
    // the removal.
    buffer.remove(0, at + 2);
    searched = 0;
    return LineResult::Taken;
}

// Only the verb is upper-cased. The argument keeps its bytes, so user names, servers and passwords
// pass on unchanged.
Command SplitCommand(QByteArray line) {
    Command command;
    command.verb = EstraiParte(line, QByteArray(" "), QByteArray()).toUpper();
    command.argument = line;
    return command;
}

// Neither part is checked here; onUser refuses an empty user or an empty server.
Login SplitLogin(QByteArray argument) {
    Login login;
    login.user = EstraiParte(argument, QByteArray("#"), QByteArray());
    login.server = argument;
    return login;
}

ServerAddress ParseServer(const QByteArray& server) {
    ServerAddress address;
    if (const auto parsed = ParseHostPort(QString::fromUtf8(server), kPop3Port)) {
        address.host = parsed->host;
        address.port = parsed->port;
        // TLS follows the port alone, so any host given with port 995 gets TLS. When ParseHostPort
        // yields nothing, the defaults stay and valid is false.
        address.tls = address.port == kTlsPort;
        address.valid = true;
    }
    return address;
}

int MatchReply(const QByteArray& line, const QByteArray& first, const QByteArray& second,
               const QByteArray& third) {
    // Each prefix is compared with the line's first start.size() bytes, so a line shorter than the
    // prefix never matches. An empty prefix compares empty with empty and matches every line,
    // which is why only second and third are guarded. When several prefixes match, the lowest
    // number wins.
    const auto begins = [&line](const QByteArray& start) {
        return line.left(start.size()).compare(start, Qt::CaseInsensitive) == 0;
    };
    if (begins(first))
        return 1;
    if (!second.isEmpty() && begins(second))
        return 2;
    if (!third.isEmpty() && begins(third))
        return 3;
    return 0;
}

qint32 StatCount(QByteArray line) {
    if (!line.startsWith("+OK"))
        return -1;
    QByteArray campo1, campo2, campo3, campo4, resto;
    DividiCampi(line, QByteArray(" "), campo1, campo2, campo3, campo4, resto);
    const qint64 count = LeadingNumber(campo2);
    // A negative count becomes 0 and one above 2147483647 becomes that maximum, so the cast to
    // qint32 cannot wrap.
    return qint32(std::clamp<qint64>(count, 0, std::numeric_limits<qint32>::max()));
}

QList<QByteArray> UidList(const QByteArray& lines, qint32 count) {
    QList<QByteArray> uids;
    uids.reserve(count);
    qsizetype at = 0;
    while (at < lines.size()) {
        const qsizetype end = lines.indexOf(kCrLf, at);
        if (end < 0)
            return {};
        const QByteArray line = lines.mid(at, end - at);
        at = end + 2;
        const qsizetype blank = line.indexOf(' ');
        bool number = false;
        const qint64 n = line.left(blank).toLongLong(&number);
        const QByteArray id = blank < 0 ? QByteArray() : line.mid(blank + 1);
        const bool printable = std::all_of(
            id.begin(), id.end(), [](char c) { return uchar(c) >= 0x21 && uchar(c) <= 0x7e; });
        // Numbers are checked against the count of ids gathered so far, so lines must run 1, 2, 3
        // with no gap or repeat. For "1 abc\r\n3 def\r\n", the second line gives 3 where 2 is
        // expected, and the result is empty. A line with no blank leaves id empty and fails, as
        // does a last line without its CR LF. A failure never returns part of the list.
        if (!number || n != uids.size() + 1 || id.isEmpty() || id.size() > 70 || !printable)
            return {};
        uids << id;
    }
    if (uids.size() != count)
        return {};
    return uids;
}

QList<qint64> SizeList(const QByteArray& lines, qint32 count) {
    QList<qint64> sizes;
    sizes.reserve(count);
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        // The split is on LF, and trimmed() removes the CR, so a last line without its line end is
        // still read. Fields after the size are ignored. A missing size fails, because value(1) of
        // a one-field list is empty. "1 500\r\n2 80\r\n" with count 2 gives {500, 80}; with count
        // 3 it gives nothing.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        bool number = false;
        bool valid = false;
        const qint64 n = fields.value(0).toLongLong(&number);
        const qint64 size = fields.value(1).toLongLong(&valid);
        if (!number || !valid || n != sizes.size() + 1 || size < 0)
            return {};
        sizes << size;
    }
    if (sizes.size() != count)
        return {};
    return sizes;
}

bool AnnouncesPipelining(const QByteArray& capabilityLines) {
    for (const QByteArray& line : capabilityLines.split('\n')) {
        // Only each line's first word counts, in any letter case, so a line that names PIPELINING
        // further along does not match.
        const QByteArray name = line.trimmed().split(' ').value(0);
        if (name.compare("PIPELINING", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// 7 messages in 2.0 seconds with 1 spam gives "7 msg, 1 spam, 3,50 msg/sec" in a locale with a
// decimal comma. Grouping is off, so a large rate shows no group separator. With no messages or no
// elapsed time, the rate is a plain 0 and no division happens.
QString Summary(qint32 messages, qint32 spam, double elapsedSeconds, const QLocale& locale) {
    QString text = QString::number(messages) + u" msg, " + QString::number(spam) + u" spam";
    if (messages > 0 && elapsedSeconds > 0) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return text + u", " + plain.toString(messages / elapsedSeconds, 'f', 2) + u" msg/sec";
    }
    return text + u", 0 msg/sec";
}

// Year, month and day take two digits each, so within one century the names sort by date.
QString ArchiveName(const QDate& date) {
    return u"spam"_s + date.toString(u"yyMMdd"_s) + u".txt";
}

// Only the separators come from the locale. The order stays day, month, year whatever the locale's
// own order is, and hours run from 0 to 23 even where the locale uses a 12-hour clock.
QString ArchiveStamp(const QDateTime& when, const QLocale& locale) {
    const QChar dateSep = separatorOf(locale.dateFormat(QLocale::ShortFormat), u"dMy"_s, u'/');
    const QChar timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), u"hHmsaApt"_s, u':');
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    const QDate d = when.date();
    const QTime t = when.time();
    return two(d.day()) + dateSep + two(d.month()) + dateSep +
           QString::number(d.year()).rightJustified(4, u'0') + u' ' + two(t.hour()) + timeSep +
           two(t.minute()) + timeSep + two(t.second());
}

QByteArray ArchiveRecord(const QString& stamp, const QString& report,
                         const QByteArray& messageLines) {
    QByteArray record;
    // Rules of 70 '=' and 70 '-' frame the header. The message lines are appended untouched, and
    // one more CR LF follows them, so each record closes with an extra line end.
    record += QByteArray(70, '=') + kCrLf;
    record += "Cancellato il: " + stamp.toUtf8() + " Motivo:" + kCrLf;
    record += report.toUtf8() + kCrLf;
    record += QByteArray(70, '-') + kCrLf;
    record += messageLines;
    record += kCrLf;
    return record;
}

} // namespace nettoria::pop3

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

// The POP3 proxy's text handling, over bytes and without sockets.
namespace nettoria::pop3 {

inline const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// The longest client command line; a longer one closes the client.
inline constexpr qsizetype kMaxClientLine = 64 * 1024;
// The longest server line. No real message has one this long: a longer one is a failed reply.
inline constexpr qsizetype kMaxServerLine = 16 * 1024 * 1024;
// More messages than a mailbox can hold: a STAT count above it is a failed reply.
inline constexpr qint64 kMaxMessages = 1000000;
// How many characters of a text from outside a log line shows.
inline constexpr qsizetype kMaxLogText = 1000;

// Protocol bytes (a user name, a server, a reply) as they appear in a log line: cut to
// kMaxLogText characters, with "…" after a cut.
QString LogText(const QByteArray& bytes);

enum class LineResult { Taken, Incomplete, TooLong };
// Takes the first CR LF line off `buffer` into `line` (without the CR LF). `searched` is
// where the search resumes: the bytes before it are known to hold no line end, so a buffer
// that grows at its end is searched once (start it at 0; it is kept up to date). Incomplete,
// with `buffer` unchanged, when no whole line is there yet; TooLong when the first line is
// longer than `limit` bytes.
LineResult TakeLine(QByteArray& buffer, QByteArray& line, qsizetype& searched, qsizetype limit);

// A client command line: the word before the first blank in capitals, and what follows it.
struct Command {
    QByteArray verb;
    QByteArray argument;
};
Command SplitCommand(QByteArray line);

// The login "user#server": the part before the first "#" and everything after it.
struct Login {
    QByteArray user;
    QByteArray server;
};
Login SplitLogin(QByteArray argument);

// Where the server part of a login points: "host" (port 110), "host:port" or "[ipv6]:port".
// Port 995 is POP3 over TLS. `valid` is false for a malformed text or port.
struct ServerAddress {
    QString host;
    quint16 port = 110;
    bool tls = false;
    bool valid = false;
};
ServerAddress ParseServer(const QByteArray& server);

// 1, 2 or 3 when `line` begins with `first`, `second` or `third` (capital and small letters
// alike; an empty second or third text never matches), else 0. An empty `first` matches
// any line.
int MatchReply(const QByteArray& line, const QByteArray& first, const QByteArray& second,
               const QByteArray& third);

// The message count of a STAT reply: -1 unless the line begins with exactly "+OK"; the
// leading digits of its second field otherwise (none give 0), capped to 32 bits.
// A caller treats a count above kMaxMessages as a failed reply.
qint32 StatCount(QByteArray line);

// The unique ids of a UIDL reply's lines ("n id", n from 1 to `count` in order, each id 1 to
// 70 printable characters), in message order; none when the lines are not such a list.
QList<QByteArray> UidList(const QByteArray& lines, qint32 count);
// The sizes of a LIST reply's lines ("n size", numbered from 1 in order); empty unless it
// lists exactly `count` messages.
QList<qint64> SizeList(const QByteArray& lines, qint32 count);

// True when the lines of a CAPA reply (CR LF lines, without the status and "." lines) name
// PIPELINING: the server takes commands ahead of their replies and answers them in order.
bool AnnouncesPipelining(const QByteArray& capabilityLines);

// "12 msg, 2 spam, 3,50 msg/sec" with the locale's decimal separator.
QString Summary(qint32 messages, qint32 spam, double elapsedSeconds, const QLocale& locale);

// The daily archive's file name for `date`: "spamYYMMDD.txt".
QString ArchiveName(const QDate& date);

// The date and time of an archive record: dd/MM/yyyy HH:mm:ss with the locale's separators.
QString ArchiveStamp(const QDateTime& when, const QLocale& locale);

// One archive record: the header with `report` (CR LF lines), then `messageLines` (CR LF
// lines as received), then an empty line.
QByteArray ArchiveRecord(const QString& stamp, const QString& report,
                         const QByteArray& messageLines);

} // namespace nettoria::pop3

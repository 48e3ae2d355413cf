#pragma once

#include <QByteArray>

// What the mailbox scan needs of its server connection, and the one reader of a reply.
namespace nettoria::pop3 {

// Commands out, lines in, each line within a deadline. The proxy's connection waits with
// events running; a test's may keep a clock of its own.
class ScanWire {
public:
    enum class Got { Line, TooLong, Timeout, Closed };

    virtual ~ScanWire() = default;
    // Sends commands (CR LF lines) unchanged.
    virtual void send(const QByteArray& commands) = 0;
    // Opens a deadline `seconds` from now; deadlines are released in the reverse order.
    virtual int startDeadline(int seconds) = 0;
    virtual void endDeadline(int deadline) = 0;
    // The next line from the server, without its CR LF. TooLong: a line beyond the longest
    // allowed began; it is dropped up to its end and the next call goes on after it.
    // Timeout: the deadline passed first. Closed: the connection or its session has ended.
    virtual Got nextLine(int deadline, QByteArray& line) = 0;
    // Closes the connection without QUIT, so that the server forgets the deletions made on
    // it, and logs in again: the new connection's message count, or -1 when the session has
    // ended instead (the mail program has then had its answer).
    virtual qint32 reconnect() = 0;
};

// One reply, read whole.
struct Reply {
    enum class Status {
        Ok,       // a status line beginning "+OK" (and, multi-line, its lines up to ".")
        Err,      // a status line beginning "-ERR": a refusal is always one line
        TimedOut, // the status line or the "." line did not come in time
        Invalid,  // the first line is no status line, or the reply is beyond its limit
        Closed,   // the connection or its session ended
    };
    Status status = Status::Closed;
    bool answered = false; // a status line came
    QByteArray statusLine;
    QByteArray lines;  // a multi-line reply's lines, each with its CR LF, without the "." line
    bool whole = true; // every line is in `lines` (none was beyond the limits)
};

// What happens to a multi-line reply beyond its limit.
enum class Beyond {
    Skip, // the reply is read on to its end, its lines dropped: `whole` is false
    Stop, // the reply is Invalid at once
};

// Reads the next reply: a status line within `statusSeconds`, then, when `multiLine` and
// the status is "+OK", its lines up to "." within `bodySeconds`, `limit` bytes at most.
Reply ReadReply(ScanWire& wire, bool multiLine, int statusSeconds, int bodySeconds, qsizetype limit,
                Beyond beyond);

} // namespace nettoria::pop3

#pragma once

#include "core/task.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// What the mailbox scan needs of its server connection, and the one reader of a reply.
namespace nettoria::pop3 {

// What a connection's server lists: the message count (-1 when none came), and each
// message's unique id in order where the server gives them (UIDL), none otherwise.
struct Listing {
    qint32 count = -1;
    QList<QByteArray> uids;
    // Each message's size in bytes where they were asked for (LIST), none otherwise.
    QList<qint64> sizes;
};

// Commands out, lines in, each line within a deadline. The proxy's connection waits in its
// session's turns; a test's may keep a clock of its own.
class ScanWire {
public:
    enum class Got { Line, TooLong, Timeout, Closed };

    virtual ~ScanWire() = default;
    // Sends commands (CR LF lines) unchanged.
    virtual void send(const QByteArray& commands) = 0;
    // Opens a deadline `seconds` from now; deadlines are released in the reverse order.
    virtual int startDeadline(int seconds) = 0;
    virtual void endDeadline(int deadline) = 0;
    // The deadline has passed.
    virtual bool expired(int deadline) = 0;
    // The next line from the server, without its CR LF. TooLong: a line beyond the longest
    // allowed began; it is dropped up to its end and the next call goes on after it.
    // Timeout: the deadline passed first. Closed: the connection or its session has ended.
    virtual Task<Got> nextLine(int deadline, QByteArray& line) = 0;
    // Closes the connection without QUIT, so that the server forgets the deletions made on
    // it, and logs in again: the new connection's listing, with the count -1 when the
    // session cannot go on instead (the mail program has then had its answer).
    virtual Task<Listing> reconnect() = 0;
    // The mail program has gone: nothing more is to be judged, what was decided is to be
    // committed.
    virtual bool abandoned() { return false; }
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

// Where the lines of a multi-line reply go as they arrive, instead of into Reply::lines: a
// whole message is not held in memory.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // One line as the server sent it (dot-stuffed), with its CR LF.
    virtual void line(QByteArrayView line) = 0;
};

// What happens to a multi-line reply beyond its limit.
enum class Beyond {
    Skip, // the reply is read on to its end, its lines dropped: `whole` is false
    Stop, // the reply is Invalid at once
};

// Reads the next reply: a status line within `statusSeconds`, then, when `multiLine` and
// the status is "+OK", its lines up to "." within `bodySeconds`, `limit` bytes at most.
// With a `sink`, the lines go there as they arrive, and `lines` stays empty.
Task<Reply> ReadReply(ScanWire& wire, bool multiLine, int statusSeconds, int bodySeconds,
                      qsizetype limit, Beyond beyond, ReplySink* sink = nullptr);

} // namespace nettoria::pop3

/*
 * Reads one POP3 reply from a ScanWire: first the status line under its own deadline, then, for a
 * multi-line "+OK", the body lines under a second deadline until the lone "." line. Each nextLine
 * outcome maps onto a Reply::Status. Body lines go to the sink if one is given, otherwise into
 * Reply::lines, while a running byte count is checked against the limit.
 */
#include "pop3/scan_wire.h"

#include "pop3/pop3_protocol.h"

namespace nettoria::pop3 {

namespace {

// Maps an outcome other than a line to a status; TooLong falls to Invalid here.
Reply::Status lost(ScanWire::Got got) {
    switch (got) {
    case ScanWire::Got::Timeout:
        return Reply::Status::TimedOut;
    case ScanWire::Got::Closed:
        return Reply::Status::Closed;
    default:
        return Reply::Status::Invalid;
    }
}

} // namespace

Task<Reply> ReadReply(ScanWire& wire, bool multiLine, int statusSeconds, int bodySeconds,
                      qsizetype limit, Beyond beyond, ReplySink* sink) {
    Reply reply;
    QByteArray line;
    int deadline = wire.startDeadline(statusSeconds);
    ScanWire::Got got = co_await wire.nextLine(deadline, line);
    wire.endDeadline(deadline);
    if (got != ScanWire::Got::Line) {
        reply.status = lost(got);
        co_return reply;
    }
    reply.answered = true;
    reply.statusLine = line;
    // Case 1 is taken as "+OK" and case 2 as "-ERR"; a refusal ends the reply at once, since it
    // has no body.
    switch (MatchReply(line, "+OK", "-ERR", QByteArray())) {
    case 1:
        reply.status = Reply::Status::Ok;
        break;
    case 2:
        reply.status = Reply::Status::Err;
        co_return reply;
    default:
        reply.status = Reply::Status::Invalid;
        co_return reply;
    }
    if (!multiLine)
        co_return reply;

    deadline = wire.startDeadline(bodySeconds);
    qsizetype size = 0;
    for (;;) {
        got = co_await wire.nextLine(deadline, line);
        if (got == ScanWire::Got::Line && line == ".")
            break;
        if (got == ScanWire::Got::Timeout || got == ScanWire::Got::Closed) {
            reply.status = lost(got);
            break;
        }
        if (got == ScanWire::Got::Line && reply.whole) {
            // The CR LF added back is counted too, so a 3-byte line costs 5 bytes toward the
            // limit.
            size += line.size() + 2;
            line += kCrLf;
            if (sink)
                sink->line(line);
            else
                reply.lines += line;
        }
        // Past the limit, the gathered lines are dropped and later lines are neither kept nor
        // counted, because `whole` is false. With Skip the loop then only waits for the "." line.
        if (got == ScanWire::Got::TooLong || size > limit) {
            reply.whole = false;
            reply.lines.clear();
            if (beyond == Beyond::Stop) {
                reply.status = Reply::Status::Invalid;
                break;
            }
        }
    }
    wire.endDeadline(deadline);
    co_return reply;
}

} // namespace nettoria::pop3

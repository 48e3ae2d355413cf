/*
 * Follows an SMTP session by passing client bytes through a mode machine and server bytes through
 * a reply-code reader. Each client command parsed in Commands mode is queued in m_pending, and
 * each final server reply pops the front command, so pipelined commands pair with their replies in
 * order. After DATA or STARTTLS, later client bytes wait in m_held until the reply shows whether
 * they are a body, more commands or encrypted data. BDAT chunks are skipped by count. A 2xx after
 * the body's end or after a LAST chunk hands the envelope to the report callback, and blind()
 * stops everything until reset().
 */
#include "smtp/envelope_watch.h"

#include "filter/rule_editor.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace nettoria {

namespace {

// Longer command lines than any real client sends are not read (they still get a reply).
constexpr qsizetype kMaxLine = 4096;
// What a client may send after DATA before the server's go-ahead; more is not followed.
constexpr qsizetype kMaxHeld = 64 * 1024;

// Where the message stands in its ending line, CR LF "." CR LF.
enum BodyState { kMidLine, kAfterCr, kLineStart, kDot, kDotCr };

// The sizes must match first, because qstrnicmp compares only the given length.
bool equalsAscii(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithAscii(QByteArrayView text, QByteArrayView prefix) {
    return text.size() >= prefix.size() && equalsAscii(text.first(prefix.size()), prefix);
}

QByteArrayView skipBlanks(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    return text;
}

} // namespace

EnvelopeWatch::EnvelopeWatch(Report report) : m_report(std::move(report)) {
    reset();
}

void EnvelopeWatch::reset() {
    m_mode = Mode::Commands;
    m_pending.clear();
    // The greeting is queued as a command, so the server's first reply pairs with it and not with
    // the client's first line.
    m_pending.emplace_back(Verb::Greeting);
    m_clientLine.clear();
    m_serverLine.clear();
    m_clientLineTooLong = false;
    m_held.clear();
    m_chunkLeft = 0;
    m_inTransaction = false;
    m_envelope = {};
}

QString EnvelopeWatch::PathAddress(QByteArrayView argument) {
    argument = skipBlanks(argument);
    QByteArrayView address;
    if (argument.startsWith('<')) {
        const qsizetype end = argument.indexOf('>');
        if (end < 0)
            return {};
        // The text between "<" and the first ">", so "<a@b> SIZE=10" gives "a@b"; a "<" without
        // ">" gives empty.
        address = argument.sliced(1, end - 1);
    } else {
        const qsizetype end = argument.indexOf(' ');
        address = end < 0 ? argument : argument.first(end);
    }
    const QString text = QString::fromLatin1(address);
    return IsPlainAddress(text) ? text : QString();
}

bool EnvelopeWatch::IsNullPath(QByteArrayView argument) {
    argument = skipBlanks(argument);
    // The character after "<>" must be a blank or the end, so "<>x" is not the null path.
    return argument.startsWith("<>") && (argument.size() == 2 || argument.at(2) == ' ');
}

void EnvelopeWatch::clientBytes(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        switch (m_mode) {
        case Mode::Blind:
            return;
        case Mode::Held:
            // Bytes wait here until the reply to DATA or STARTTLS; past kMaxHeld the watch gives
            // up instead of growing.
            if (m_held.size() + bytes.size() > kMaxHeld) {
                blind();
                return;
            }
            m_held.append(bytes);
            return;
        case Mode::Body:
            // body() returns how many bytes belonged to the message, so whatever follows the
            // ending line is read as commands in the same pass.
            bytes = bytes.sliced(body(bytes));
            break;
        case Mode::Chunk: {
            // A chunk may span calls: BDAT 100 with 60 bytes here leaves 40 in m_chunkLeft for the
            // next call.
            const qsizetype used = qsizetype(qMin<qint64>(m_chunkLeft, bytes.size()));
            m_chunkLeft -= used;
            bytes = bytes.sliced(used);
            if (m_chunkLeft == 0)
                m_mode = Mode::Commands;
            break;
        }
        case Mode::Commands: {
            const qsizetype end = bytes.indexOf('\n');
            const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
            // An overlong line is dropped but, once its newline comes, still queued as Other, so
            // its reply keeps the pairing in step.
            if (m_clientLine.size() + part.size() > kMaxLine) {
                m_clientLineTooLong = true;
                m_clientLine.clear();
            } else if (!m_clientLineTooLong) {
                m_clientLine.append(part);
            }
            if (end < 0)
                return;
            bytes = bytes.sliced(end + 1);
            const QByteArray line = std::exchange(m_clientLine, {});
            if (std::exchange(m_clientLineTooLong, false))
                m_pending.emplace_back(Verb::Other);
            else
                clientCommand(line);
            break;
        }
        }
    }
}

void EnvelopeWatch::clientCommand(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView verb = space < 0 ? line : line.first(space);
    const QByteArrayView rest = space < 0 ? QByteArrayView() : line.sliced(space + 1);

    Command command;
    if (equalsAscii(verb, "MAIL")) {
        command.verb = Verb::Mail;
        if (startsWithAscii(rest, "FROM:")) {
            command.address = PathAddress(rest.sliced(5));
            command.nullPath = IsNullPath(rest.sliced(5));
        }
    } else if (equalsAscii(verb, "RCPT")) {
        command.verb = Verb::Rcpt;
        if (startsWithAscii(rest, "TO:"))
            command.address = PathAddress(rest.sliced(3));
    } else if (equalsAscii(verb, "DATA")) {
        command.verb = Verb::Data;
        // Later client bytes are held: only the reply shows whether they are the message (354) or
        // further commands.
        m_mode = Mode::Held;
    } else if (equalsAscii(verb, "BDAT")) {
        // BDAT size [LAST]: the chunk's bytes follow the line at once.
        const QByteArrayView args = skipBlanks(rest);
        const qsizetype blank = args.indexOf(' ');
        bool ok = false;
        const qint64 size = (blank < 0 ? args : args.first(blank)).toLongLong(&ok);
        // Without a valid size the chunk's end is unknown, so the stream can no longer be split
        // into lines.
        if (!ok || size < 0) {
            blind();
            return;
        }
        command.verb = Verb::Bdat;
        command.last = blank >= 0 && equalsAscii(skipBlanks(args.sliced(blank)), "LAST");
        m_chunkLeft = size;
        // "BDAT 0 LAST" stays in Commands mode, since no chunk bytes follow.
        if (size > 0)
            m_mode = Mode::Chunk;
    } else if (equalsAscii(verb, "RSET")) {
        command.verb = Verb::Rset;
    } else if (equalsAscii(verb, "HELO") || equalsAscii(verb, "EHLO")) {
        command.verb = Verb::Hello;
    } else if (equalsAscii(verb, "STARTTLS")) {
        command.verb = Verb::StartTls;
        // Held until the reply: after a 2xx the client's next bytes are TLS, not commands.
        m_mode = Mode::Held;
    }
    m_pending.push_back(std::move(command));
}

qsizetype EnvelopeWatch::body(QByteArrayView bytes) {
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // kMidLine jumps to the next CR with memchr; the states then match LF, ".", CR and LF, and
        // a stray CR restarts at kAfterCr. For "x\r\n.\r\n": the CR at 1 gives kAfterCr, the LF
        // gives kLineStart, "." gives kDot, the CR gives kDotCr, and the LF returns 6.
        switch (m_bodyState) {
        case kMidLine: {
            const void* cr = std::memchr(data + i, '\r', size_t(size - i));
            if (!cr)
                return size;
            i = static_cast<const char*>(cr) - data;
            m_bodyState = kAfterCr;
            break;
        }
        case kAfterCr:
            m_bodyState = c == '\n' ? kLineStart : c == '\r' ? kAfterCr : kMidLine;
            break;
        case kLineStart:
            m_bodyState = c == '.' ? kDot : c == '\r' ? kAfterCr : kMidLine;
            break;
        case kDot:
            m_bodyState = c == '\r' ? kDotCr : kMidLine;
            break;
        case kDotCr:
            if (c == '\n') {
                m_pending.emplace_back(Verb::EndOfData);
                m_mode = Mode::Commands;
                return i + 1;
            }
            m_bodyState = c == '\r' ? kAfterCr : kMidLine;
            break;
        }
    }
    return size;
}

void EnvelopeWatch::serverBytes(QByteArrayView bytes) {
    while (!bytes.isEmpty() && m_mode != Mode::Blind) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
        // The code and the character after it are all that a reply line tells here.
        m_serverLine.append(part.first(qMin(part.size(), 4 - m_serverLine.size())));
        if (end < 0)
            return;
        bytes = bytes.sliced(end + 1);
        const QByteArray line = std::exchange(m_serverLine, {});
        // A line that does not begin with three digits pops no command.
        if (line.size() < 3 || !std::isdigit(uchar(line[0])) || !std::isdigit(uchar(line[1])) ||
            !std::isdigit(uchar(line[2])))
            continue;
        // Continuation lines are not the final reply, so the command stays pending.
        if (line.size() == 4 && line[3] == '-')
            continue; // a reply goes on
        reply(line.first(3).toInt());
    }
}

void EnvelopeWatch::reply(int code) {
    if (m_pending.empty())
        return; // a reply to no command (a server closing down): nothing to match
    const Command command = std::move(m_pending.front());
    m_pending.pop_front();
    const bool ok = code / 100 == 2;
    switch (command.verb) {
    case Verb::Greeting:
    case Verb::Other:
        break;
    case Verb::Hello:
    case Verb::Rset:
        m_inTransaction = false;
        break;
    case Verb::Mail:
        // A refused MAIL still replaces the envelope; the transaction is open only on 2xx.
        m_inTransaction = ok;
        m_envelope = {command.address, {}, 0, command.nullPath};
        break;
    case Verb::Rcpt:
        // Every accepted RCPT is counted, even when PathAddress could not read its address.
        if (ok && m_inTransaction) {
            ++m_envelope.accepted;
            if (!command.address.isEmpty())
                m_envelope.rcpt << command.address;
        }
        break;
    case Verb::Data:
        // Only 354 opens the body. kLineStart lets a message that is just "." end at once. Either
        // way the held bytes are replayed in the new mode.
        if (code == 354) {
            m_mode = Mode::Body;
            m_bodyState = kLineStart;
        } else {
            m_mode = Mode::Commands;
        }
        resumeCommands();
        break;
    case Verb::EndOfData:
        // endTransaction reports only if the MAIL had been accepted.
        if (ok)
            endTransaction();
        m_inTransaction = false;
        break;
    case Verb::Bdat:
        if (ok && command.last)
            endTransaction();
        // A refused chunk also ends the transaction; an accepted chunk without LAST keeps it open
        // for more chunks.
        if (!ok || command.last)
            m_inTransaction = false;
        break;
    case Verb::StartTls:
        // From here on the session is encrypted.
        if (ok) {
            blind();
        } else {
            m_mode = Mode::Commands;
            resumeCommands();
        }
        break;
    }
}

void EnvelopeWatch::endTransaction() {
    if (m_inTransaction && m_report)
        m_report(m_envelope);
}

void EnvelopeWatch::resumeCommands() {
    // m_held is emptied before the replay, because the replayed bytes may hold again (a pipelined
    // second DATA appends to the fresh m_held).
    const QByteArray held = std::exchange(m_held, {});
    clientBytes(held);
}

void EnvelopeWatch::blind() {
    m_mode = Mode::Blind;
    // Pending commands are dropped and serverBytes stops reading, so no later reply can report a
    // transaction.
    m_pending.clear();
    m_held.clear();
    m_inTransaction = false;
}

} // namespace nettoria

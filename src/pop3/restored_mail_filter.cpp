/*
 * Sits in the relay between the mail program and the server. It adds the restored messages after
 * the server's own, numbered from the server's count plus one, and hides server messages numbered
 * above `shown`. start() sends a LIST or STAT of its own to learn that count, and the client's
 * bytes are held until the reply arrives. After that, fromClient() answers commands about added or
 * hidden numbers locally and forwards the rest, recording each in m_pending. fromServer() takes
 * the replies in that same order, rewriting STAT and the listings and slotting the local answers
 * in their turn. Anything it cannot follow turns it transparent for good.
 */
#include "pop3/restored_mail_filter.h"

#include "core/text.h"
#include "pop3/pop3_protocol.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nettoria::pop3 {

namespace {

// A line of the mail program longer than this is no command: it goes to the server as it
// is. A status line of the server longer than this is no POP3: the relay then passes
// everything unchanged.
constexpr qsizetype kMaxStatusLine = kMaxClientLine;

// At most nine digits, so toLongLong() never overflows and the value fits a POP3 message number;
// an empty text or a sign is no number.
bool isNumber(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The message as it goes out in a multi-line reply: a "." at the start of a line doubled,
// ending with a line end.
QByteArray stuffed(const QByteArray& bytes) {
    QByteArray out;
    // Room for roughly one extra dot every 50 bytes, plus a little slack, so that most messages
    // need no reallocation.
    out.reserve(bytes.size() + bytes.size() / 50 + 8);
    bool lineStart = true;
    for (const char c : bytes) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// The header and the first `lines` lines of the body, as TOP gives them.
QByteArray top(const QByteArray& bytes, qint64 lines) {
    qsizetype at = 0;
    bool inBody = false;
    while (at < bytes.size()) {
        if (inBody && lines-- <= 0)
            break;
        const qsizetype end = bytes.indexOf('\n', at);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView line = QByteArrayView(bytes).sliced(at, next - at);
        if (!inBody && (line == "\r\n" || line == "\n"))
            inBody = true;
        at = next;
    }
    return bytes.left(at);
}

bool positive(const QByteArray& line) {
    return line.startsWith("+OK");
}

} // namespace

RestoredMailFilter::RestoredMailFilter(const QList<QueuedMessage>& restored, qint64 shown)
    : m_shown(shown) {
    for (const QueuedMessage& queued : restored) {
        Message message{queued.id, Uidl(queued.id), queued.bytes};
        // A last line without its line end gets one, so the "." line stands alone.
        if (!message.bytes.isEmpty() && !message.bytes.endsWith('\n'))
            message.bytes += kCrLf;
        m_messages << message;
    }
}

// The added message's unique id: a fixed prefix before the queued id, kept apart from the server's
// own ids.
QByteArray RestoredMailFilter::Uidl(const QString& id) {
    return "nettoria-" + id.toLatin1();
}

// Returns the command to send the server first, or nothing when there is neither a message to add
// nor a limit to apply; the filter is then never consulted. LIST is needed when hiding, because
// only its lines show which numbers lie above the limit.
QByteArray RestoredMailFilter::start() {
    if (m_messages.isEmpty() && m_shown < 0)
        return QByteArray();
    m_phase = Phase::Counting;
    if (m_shown >= 0) {
        m_pending.push_back({Pending::Kind::OwnList, "LIST", QByteArray(), true});
        return "LIST" + kCrLf;
    }
    m_pending.push_back({Pending::Kind::OwnStat, "STAT", QByteArray(), false});
    return "STAT" + kCrLf;
}

// Only a QUIT the server accepted makes local deletions final; otherwise the restored messages
// stay queued.
QStringList RestoredMailFilter::deletedIds() const {
    QStringList ids;
    if (!m_quitConfirmed)
        return ids;
    for (const Message& message : m_messages) {
        if (message.deleted)
            ids << message.id;
    }
    return ids;
}

RestoredMailFilter::Output RestoredMailFilter::fromClient(const QByteArray& bytes) {
    Output out;
    if (m_phase == Phase::Transparent) {
        out.toServer = bytes;
        return out;
    }
    m_client += bytes;
    // Held until the server's count is known.
    if (m_phase == Phase::Counting)
        return out;
    qsizetype end;
    // Only whole lines are judged; a partial line stays in m_client until its line end arrives.
    while ((end = m_client.indexOf('\n')) >= 0) {
        const QByteArray line = m_client.left(end + 1);
        m_client.remove(0, end + 1);
        if (m_longLine) {
            // The end of a line too long for any command.
            m_longLine = false;
            out.toServer += line;
            continue;
        }
        handleClientLine(line, out);
    }
    // Pushed once per long line, so the single status line the server sends for it is matched to
    // this entry.
    if (!m_longLine && m_client.size() > kMaxStatusLine) {
        // A line too long for any command: the server answers it, maybe before its end.
        m_longLine = true;
        m_pending.push_back({Pending::Kind::Server, QByteArray(), QByteArray(), false});
    }
    if (m_longLine) {
        out.toServer += m_client;
        m_client.clear();
    }
    return out;
}

void RestoredMailFilter::handleClientLine(const QByteArray& line, Output& out) {
    QByteArray text = line;
    text.chop(text.endsWith("\r\n") ? 2 : 1);
    const Command command = SplitCommand(text);
    const QByteArray& verb = command.verb;
    const QByteArrayList args = command.argument.split(' ');
    const QByteArray first = args.value(0);

    // Commands about one of our messages are answered here, in their turn.
    const bool aboutOne =
        verb == "LIST" || verb == "UIDL" || verb == "RETR" || verb == "TOP" || verb == "DELE";
    // Hidden numbers are also caught here. ours() finds nothing for them, so they get "-ERR no
    // such message" and never reach the server.
    if (aboutOne && !command.argument.isEmpty() && (ours(first) || hidden(first))) {
        // A reply owed to an earlier forwarded command must reach the client first. A Local entry
        // waits in the queue until answerLocal() reaches it.
        if (m_pending.empty()) {
            out.toClient += localReply(verb, command.argument);
        } else {
            m_pending.push_back({Pending::Kind::Local, verb, command.argument, false});
        }
        return;
    }
    // Only LIST and UIDL without an argument get a multi-line reply. With a number they answer in
    // one line.
    const bool listing = (verb == "LIST" || verb == "UIDL") && command.argument.isEmpty();
    const bool multiLine = listing || verb == "RETR" || verb == "TOP" || verb == "CAPA";
    m_pending.push_back({Pending::Kind::Server, verb, command.argument, multiLine});
    out.toServer += line;
}

RestoredMailFilter::Message* RestoredMailFilter::ours(const QByteArray& number) {
    if (!isNumber(number))
        return nullptr;
    // With a server count of 5 and two restored messages, "6" gives the first, "7" the second, and
    // "8" nothing.
    const qint64 n = number.toLongLong() - m_serverCount;
    return n >= 1 && n <= m_messages.size() ? &m_messages[n - 1] : nullptr;
}

bool RestoredMailFilter::hidden(const QByteArray& number) const {
    return m_hiddenCount > 0 && isNumber(number) &&
           number.toLongLong() > m_serverCount + m_messages.size();
}

QByteArray RestoredMailFilter::localReply(const QByteArray& verb, const QByteArray& argument) {
    const QByteArrayList args = argument.split(' ');
    const QByteArray number = args.value(0);
    Message* message = ours(number);
    if (!message)
        return "-ERR no such message" + kCrLf;
    if (message->deleted)
        return "-ERR message " + number + " already deleted" + kCrLf;
    if (verb == "LIST")
        return "+OK " + number + ' ' + QByteArray::number(message->bytes.size()) + kCrLf;
    if (verb == "UIDL")
        return "+OK " + number + ' ' + message->uidl + kCrLf;
    // Only marks the message. The server never hears of it, and deletedIds() reports it once QUIT
    // is confirmed; RSET or turning transparent clears the mark.
    if (verb == "DELE") {
        message->deleted = true;
        return "+OK message " + number + " deleted" + kCrLf;
    }
    if (verb == "RETR")
        return "+OK " + QByteArray::number(message->bytes.size()) + " octets" + kCrLf +
               stuffed(message->bytes) + '.' + kCrLf;
    // TOP
    if (args.size() != 2 || !isNumber(args.at(1)))
        return "-ERR invalid arguments" + kCrLf;
    // A line count of 0 gives the header and the blank line only.
    return "+OK" + kCrLf + stuffed(top(message->bytes, args.at(1).toLongLong())) + '.' + kCrLf;
}

RestoredMailFilter::Output RestoredMailFilter::fromServer(const QByteArray& bytes) {
    Output out;
    if (m_phase == Phase::Transparent) {
        out.toClient = bytes;
        return out;
    }
    m_server += bytes;
    handleServer(out);
    return out;
}

void RestoredMailFilter::handleServer(Output& out) {
    while (m_phase != Phase::Transparent && !m_server.isEmpty()) {
        if (m_pending.empty()) {
            // Nothing asked: a server's word before it closes, passed on as it is.
            out.toClient += m_server;
            m_server.clear();
            return;
        }
        const Pending& head = m_pending.front();
        // Reading the filter's own LIST. Its lines count the shown and hidden messages and are
        // never passed to the client.
        if (m_inBody && head.kind == Pending::Kind::OwnList) {
            if (!readOwnList()) {
                if (m_server.size() > kMaxStatusLine)
                    becomeTransparent(out);
                return;
            }
            m_inBody = false;
            m_pending.pop_front();
            counted(out);
            continue;
        }
        if (m_inBody) {
            // A full LIST or UIDL while messages are hidden: the server's lines for hidden numbers
            // must be dropped, not just passed.
            const bool shownOnly = m_hiddenCount > 0 && head.argument.isEmpty() &&
                                   (head.verb == "LIST" || head.verb == "UIDL");
            if (!(shownOnly ? passShownLines(out) : passBody(out))) {
                // An unfinished line longer than any listing line means the reply cannot be
                // followed, so filtering stops.
                if (shownOnly && m_server.size() > kMaxStatusLine)
                    becomeTransparent(out);
                return;
            }
            finished(out);
            continue;
        }
        QByteArray line;
        if (!takeStatus(line)) {
            if (m_server.size() > kMaxStatusLine)
                becomeTransparent(out);
            return;
        }
        if (head.kind == Pending::Kind::OwnList) {
            if (!positive(line)) {
                becomeTransparent(out);
                return;
            }
            m_inBody = true;
            continue;
        }
        // A count that cannot be read leaves the numbering unknown, so nothing can be added
        // safely.
        if (head.kind == Pending::Kind::OwnStat) {
            const qint32 count = StatCount(line.trimmed());
            m_pending.pop_front();
            if (count < 0) {
                becomeTransparent(out);
                return;
            }
            m_serverCount = count;
            counted(out);
            continue;
        }
        const bool ok = positive(line);
        // Only the client's own STAT is rewritten. A refusal is passed through as it is.
        if (head.verb == "STAT" && ok)
            out.toClient += statReply(line);
        else
            out.toClient += line;
        if (ok && head.verb == "RSET") {
            for (Message& message : m_messages)
                message.deleted = false;
        }
        if (ok && head.verb == "QUIT")
            m_quitConfirmed = true;
        // A refused multi-line command has no body, so it is finished at once.
        if (ok && head.multiLine) {
            m_inBody = true;
            m_atLineStart = true;
            continue;
        }
        finished(out);
    }
}

// With nothing to add and nothing hidden after the count, for example when `shown` is at least the
// server's count, the filter steps out of the way.
void RestoredMailFilter::counted(Output& out) {
    if (m_messages.isEmpty() && m_hiddenCount == 0) {
        becomeTransparent(out);
        return;
    }
    m_phase = Phase::Filtering;
    // What the mail program sent meanwhile.
    const QByteArray held = m_client;
    m_client.clear();
    // Replays the held bytes through fromClient() now that the phase is Filtering, so they are
    // split and queued as if they had just arrived.
    const Output more = fromClient(held);
    out.toClient += more.toClient;
    out.toServer += more.toServer;
}

bool RestoredMailFilter::readOwnList() {
    qsizetype at = 0;
    bool ended = false;
    for (qsizetype end; !ended && (end = m_server.indexOf('\n', at)) >= 0; at = end + 1) {
        const QByteArray line = m_server.sliced(at, end + 1 - at).trimmed();
        if (line == ".") {
            ended = true;
            continue;
        }
        // "number size"
        const QByteArrayList fields = line.simplified().split(' ');
        if (!isNumber(fields.first()))
            continue;
        // With `shown` 3 and a listing of 1 to 5, the server count becomes 3 and two messages are
        // hidden, with their sizes added to m_hiddenOctets.
        if (fields.first().toLongLong() <= m_shown) {
            ++m_serverCount;
        } else {
            ++m_hiddenCount;
            const QByteArray size = fields.value(1);
            m_hiddenOctets += isNumber(size) ? size.toLongLong() : 0;
        }
    }
    m_server.remove(0, at);
    return ended;
}

bool RestoredMailFilter::passShownLines(Output& out) {
    const QByteArray verb = m_pending.front().verb;
    qsizetype at = 0;
    bool ended = false;
    for (qsizetype end; !ended && (end = m_server.indexOf('\n', at)) >= 0; at = end + 1) {
        const QByteArrayView line = QByteArrayView(m_server).sliced(at, end + 1 - at);
        if (line == ".\r\n" || line == ".\n") {
            out.toClient += listing(verb) + line;
            ended = true;
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        const QByteArray number =
            line.first(space < 0 ? line.size() : space).trimmed().toByteArray();
        // Lines that are not numbered, such as continuation text, pass through, as do numbers the
        // client may see.
        if (!isNumber(number) || number.toLongLong() <= m_serverCount)
            out.toClient += line;
    }
    m_server.remove(0, at);
    return ended;
}

bool RestoredMailFilter::takeStatus(QByteArray& line) {
    const qsizetype end = m_server.indexOf('\n');
    if (end < 0)
        return false;
    line = m_server.left(end + 1);
    m_server.remove(0, end + 1);
    return true;
}

// Returns true once the "." line has been passed, with the added listing placed before it for LIST
// and UIDL.
bool RestoredMailFilter::passBody(Output& out) {
    // The bytes before `at` go to the mail program, in one piece.
    qsizetype at = 0;
    qsizetype terminator = 0;
    while (at < m_server.size()) {
        // A ".." line is stuffed content and passes through. Only a lone "." ends the body.
        if (m_atLineStart && m_server.at(at) == '.') {
            const QByteArrayView rest = QByteArrayView(m_server).sliced(at);
            terminator = rest.startsWith(".\r\n") ? 3 : rest.startsWith(".\n") ? 2 : 0;
            // The start of what may still be the "." line: wait for the rest.
            if (terminator > 0 || rest == "." || rest == ".\r")
                break;
        }
        const qsizetype end = m_server.indexOf('\n', at);
        // A chunk ending mid-line leaves the next chunk's first byte inside that line, so it
        // cannot begin the "." line.
        m_atLineStart = end >= 0;
        at = end < 0 ? m_server.size() : end + 1;
    }
    out.toClient += QByteArrayView(m_server).first(at);
    // For "abc\r\n.\r\n", at is 5 and the terminator 3. The client gets "abc\r\n", then the added
    // lines, then ".\r\n".
    if (terminator > 0) {
        const Pending& head = m_pending.front();
        if (head.verb == "LIST" || head.verb == "UIDL")
            out.toClient += listing(head.verb);
        out.toClient += QByteArrayView(m_server).sliced(at, terminator);
    }
    m_server.remove(0, at + terminator);
    return terminator > 0;
}

void RestoredMailFilter::finished(Output& out) {
    m_inBody = false;
    m_pending.pop_front();
    answerLocal(out);
}

// Answers the local commands that were queued behind the reply just finished, up to the next
// command that went to the server.
void RestoredMailFilter::answerLocal(Output& out) {
    while (!m_pending.empty() && m_pending.front().kind == Pending::Kind::Local) {
        out.toClient += localReply(m_pending.front().verb, m_pending.front().argument);
        m_pending.pop_front();
    }
}

// If the server sends "+OK 10 5000", with 5 messages hidden totalling 2000 octets and two
// undeleted restored messages of 300 and 400 bytes, the client gets "+OK 7 3700". Any further
// fields are kept.
QByteArray RestoredMailFilter::statReply(const QByteArray& line) const {
    QByteArray rest = line.trimmed();
    QByteArray status, count, size, field4, remainder;
    DividiCampi(rest, QByteArray(" "), status, count, size, field4, remainder);
    if (!isNumber(count) || !isNumber(size))
        return line;
    // The messages hidden are never deleted, so the server counts every one of them.
    qint64 n = std::max<qint64>(0, count.toLongLong() - m_hiddenCount);
    qint64 octets = std::max<qint64>(0, size.toLongLong() - m_hiddenOctets);
    for (const Message& message : m_messages) {
        if (!message.deleted) {
            ++n;
            octets += message.bytes.size();
        }
    }
    QByteArray reply = "+OK " + QByteArray::number(n) + ' ' + QByteArray::number(octets);
    for (const QByteArray& more : {field4, remainder}) {
        if (!more.isEmpty())
            reply += ' ' + more;
    }
    return reply + kCrLf;
}

QByteArray RestoredMailFilter::listing(const QByteArray& verb) const {
    QByteArray lines;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const Message& message = m_messages.at(i);
        if (message.deleted)
            continue;
        // The added messages follow the shown ones. A deleted one leaves its number unused rather
        // than renumbering the rest.
        lines += QByteArray::number(m_serverCount + i + 1) + ' ' +
                 (verb == "LIST" ? QByteArray::number(message.bytes.size()) : message.uidl) + kCrLf;
    }
    return lines;
}

// Local deletions are dropped, since the numbering they used no longer holds. Held bytes flush to
// their sides, and queued local answers are discarded.
void RestoredMailFilter::becomeTransparent(Output& out) {
    m_phase = Phase::Transparent;
    for (Message& message : m_messages)
        message.deleted = false;
    out.toServer += m_client;
    out.toClient += m_server;
    m_client.clear();
    m_server.clear();
    m_pending.clear();
    m_inBody = false;
}

} // namespace nettoria::pop3

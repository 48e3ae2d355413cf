// Following an SMTP session from the relay's seat: which transactions the server accepted and
// with which recipients, whatever the pipelining and however the bytes are cut.
#include "smtp/envelope_watch.h"

#include <gtest/gtest.h>
#include <vector>

using namespace nettoria;
using namespace Qt::StringLiterals;

namespace {

struct Step {
    bool client; // else the server
    QByteArray bytes;
};
Step C(const QByteArray& bytes) {
    return {true, bytes};
}
Step S(const QByteArray& bytes) {
    return {false, bytes};
}

struct Seen {
    QString from;
    QStringList rcpt;
    int accepted;
    bool nullSender = false;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << (seen.nullSender ? "<>" : seen.from.toStdString()) << " -> "
               << seen.rcpt.join(u',').toStdString() << " (" << seen.accepted << ")";
}

// Plays the conversation once as written and once a byte at a time.
void play(const std::vector<Step>& steps, const std::vector<Seen>& expected) {
    for (const bool byByte : {false, true}) {
        SCOPED_TRACE(byByte ? "a byte at a time" : "as written");
        std::vector<Seen> seen;
        EnvelopeWatch watch([&](const EnvelopeWatch::Envelope& e) {
            seen.push_back({e.from, e.rcpt, e.accepted, e.nullSender});
        });
        for (const Step& step : steps) {
            const auto feed = [&](QByteArrayView bytes) {
                step.client ? watch.clientBytes(bytes) : watch.serverBytes(bytes);
            };
            if (!byByte) {
                feed(step.bytes);
                continue;
            }
            for (qsizetype i = 0; i < step.bytes.size(); ++i)
                feed(QByteArrayView(step.bytes).sliced(i, 1));
        }
        EXPECT_EQ(seen, expected);
    }
}

const QByteArray kGreeting = "220-sink.test ESMTP\r\n220 ready\r\n";
const QByteArray kEhloReply = "250-sink.test\r\n250-PIPELINING\r\n250-CHUNKING\r\n250 HELP\r\n";

TEST(EnvelopeWatchTest, OnlyRecipientsOfAcceptedMessagesCount) {
    play({S(kGreeting), C("EHLO client.test\r\n"), S(kEhloReply),
          C("MAIL FROM:<me@home.example> SIZE=100\r\n"), S("250 ok\r\n"),
          C("rcpt to: <Anna@Example.org> NOTIFY=SUCCESS\r\n"), S("250 ok\r\n"),
          C("RCPT TO:<nobody@example.org>\r\n"), S("550 5.1.1 unknown\r\n"),
          C("RCPT TO:<\"odd name\"@example.org>\r\n"), S("250 ok\r\n"), C("DATA\r\n"),
          S("354 go ahead\r\n"),
          // Lines that look like commands, a stuffed dot, a dot inside a line: all message.
          C("Subject: x\r\n\r\nRCPT TO:<inside@example.org>\r\n..\r\n"), C("a . line\r\n.\r"),
          C("\n"), S("250 queued\r\n"),
          // Refused after the message: nothing.
          C("MAIL FROM:<me@home.example>\r\n"), S("250 ok\r\n"), C("RCPT TO:<b@example.org>\r\n"),
          S("250 ok\r\n"), C("DATA\r\n"), S("354 go\r\n"), C("x\r\n.\r\n"),
          S("554 5.7.1 rejected\r\n"),
          // Reset between recipients: only those after the new MAIL FROM.
          C("MAIL FROM:<me@home.example>\r\n"), S("250 ok\r\n"), C("RCPT TO:<c@example.org>\r\n"),
          S("250 ok\r\n"), C("RSET\r\n"), S("250 ok\r\n"), C("MAIL FROM:<>\r\n"), S("250 ok\r\n"),
          C("RCPT TO:<d@example.org>\r\n"), S("250 ok\r\n"), C("DATA\r\n"), S("354 go\r\n"),
          C(".\r\n"), S("250 queued\r\n"), C("QUIT\r\n"), S("221 bye\r\n")},
         {{u"me@home.example"_s, {u"Anna@Example.org"_s}, 2},
          {QString(), {u"d@example.org"_s}, 1, true}});
}

// Commands sent together are matched with their replies in order.
TEST(EnvelopeWatchTest, PipelinedCommandsMatchTheirReplies) {
    play({S(kGreeting), C("EHLO client.test\r\n"), S(kEhloReply),
          C("MAIL FROM:<me@home.example>\r\nRCPT TO:<a@example.org>\r\n"
            "RCPT TO:<b@example.org>\r\nRCPT TO:<c@example.org>\r\nDATA\r\n"),
          S("250 ok\r\n250 ok\r\n550 no\r\n250-ok\r\n250 really\r\n354 go\r\n"),
          C("hello\r\n.\r\nMAIL FROM:<me@home.example>\r\nRCPT TO:<d@example.org>\r\nDATA\r\n"),
          S("250 queued\r\n250 ok\r\n550 no\r\n554 no valid recipients\r\n"),
          // After the refused DATA the client speaks commands again.
          C("RSET\r\nMAIL FROM:<me@home.example>\r\nRCPT TO:<e@example.org>\r\nDATA\r\n"),
          S("250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"), C("x\r\n.\r\nQUIT\r\n"),
          S("250 queued\r\n221 bye\r\n")},
         {{u"me@home.example"_s, {u"a@example.org"_s, u"c@example.org"_s}, 2},
          {u"me@home.example"_s, {u"e@example.org"_s}, 1}});
}

// A client that sends its message without waiting for the go-ahead is followed once the
// go-ahead comes; had DATA been refused, the bytes would have been read as commands.
TEST(EnvelopeWatchTest, MessageSentBeforeTheGoAhead) {
    play({S(kGreeting), C("HELO client.test\r\n"), S("250 ok\r\n"),
          C("MAIL FROM:<me@home.example>\r\nRCPT TO:<a@example.org>\r\nDATA\r\n"
            "RCPT TO:<not-a-command@example.org>\r\n.\r\n"),
          S("250 ok\r\n250 ok\r\n354 go\r\n250 queued\r\n")},
         {{u"me@home.example"_s, {u"a@example.org"_s}, 1}});
}

TEST(EnvelopeWatchTest, ChunkedMessagesEndWithTheLastChunk) {
    play({S(kGreeting), C("EHLO client.test\r\n"), S(kEhloReply),
          C("MAIL FROM:<me@home.example>\r\nRCPT TO:<a@example.org>\r\n"),
          S("250 ok\r\n250 ok\r\n"), C("BDAT 25\r\nRCPT TO:<z@example.org>\r\n"),
          C("bdat 0 last\r\n"), S("250 chunk\r\n250 queued\r\n"),
          // A refused chunk ends the transaction.
          C("MAIL FROM:<me@home.example>\r\nRCPT TO:<b@example.org>\r\nBDAT 3\r\nabcBDAT 0 "
            "LAST\r\n"),
          S("250 ok\r\n250 ok\r\n552 too big\r\n503 no transaction\r\n")},
         {{u"me@home.example"_s, {u"a@example.org"_s}, 1}});
}

// After STARTTLS the session is encrypted: nothing that follows is taken for commands.
TEST(EnvelopeWatchTest, NothingIsReadAfterStartTls) {
    play({S(kGreeting), C("EHLO client.test\r\n"), S(kEhloReply), C("STARTTLS\r\n"),
          S("220 go ahead\r\n"),
          C("MAIL FROM:<me@home.example>\r\nRCPT TO:<a@example.org>\r\nDATA\r\n"),
          S("250 ok\r\n250 ok\r\n354 go\r\n"), C(".\r\n"), S("250 queued\r\n")},
         {});
}

TEST(EnvelopeWatchTest, AddressOfAnArgument) {
    const std::pair<QByteArray, QString> cases[] = {
        {"<a@b.example>", u"a@b.example"_s},
        {"  <Mario.Rossi+x@Example.IT> SIZE=10 BODY=8BITMIME", u"Mario.Rossi+x@Example.IT"_s},
        {"a@b.example NOTIFY=NEVER", u"a@b.example"_s},
        {"<>", QString()},
        {"<postmaster>", QString()},
        {"<a=b@c.example>", QString()},
        {"<\"a b\"@c.example>", QString()},
        {"<@relay.example:a@b.example>", QString()},
        {"<a@[192.0.2.1]>", QString()},
        {"<a@b.example", QString()},
        {"<a@.b.example>", QString()},
        {"<a@b..example>", QString()},
        {"<a@b@c.example>", QString()},
        {"<\xc3\xa0@b.example>", QString()},
        // Stored as a friend, the rest of the address would be a whole domain.
        {QByteArrayLiteral("<\0@bigfreemail.example>"), QString()},
        {"<a\x01@bigfreemail.example>", QString()},
        {"<a\t@bigfreemail.example>", QString()},
        {"<a\x7f@bigfreemail.example>", QString()},
        {"<a@it>", QString()},
        {"<a@b.example.>", QString()},
        {QByteArrayLiteral("<a@b\0.example>"), QString()},
    };
    for (const auto& [argument, address] : cases)
        EXPECT_EQ(EnvelopeWatch::PathAddress(argument), address) << argument.toStdString();
}

// A bounce, a receipt or an automatic reply has the null sender; an unreadable one does not.
TEST(EnvelopeWatchTest, NullSender) {
    const std::pair<QByteArray, bool> cases[] = {
        {"<>", true},
        {" <> SIZE=100", true},
        {"<a@b.example>", false},
        {"<\"\"@b.example>", false},
        {"<>x", false},
        {"", false},
    };
    for (const auto& [argument, null] : cases)
        EXPECT_EQ(EnvelopeWatch::IsNullPath(argument), null) << argument.toStdString();
}

} // namespace

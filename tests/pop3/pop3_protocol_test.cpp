// The proxy's text handling without sockets: lines, commands, logins, server addresses,
// reply matching, the message count, the capabilities, loopback addresses, the summary and the
// archive.
#include "pop3/pop3_protocol.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::pop3;

TEST(Pop3Protocol, TakesWholeLinesOnly) {
    QByteArray buffer("+OK one\r\n\r\nhalf\r");
    QByteArray line;
    qsizetype searched = 0;
    // Each line is returned without its CR LF and removed from the buffer together with it.
    ASSERT_EQ(TakeLine(buffer, line, searched, 100), LineResult::Taken);
    EXPECT_EQ(line, "+OK one");
    ASSERT_EQ(TakeLine(buffer, line, searched, 100), LineResult::Taken);
    EXPECT_EQ(line, "");
    EXPECT_EQ(TakeLine(buffer, line, searched, 100), LineResult::Incomplete);
    EXPECT_EQ(buffer, "half\r");
    // 5 is the whole length of "half\r", so the next call does not scan those bytes again.
    EXPECT_EQ(searched, 5);
    // The search resumes where it stopped, a CR at the end included.
    buffer += "\nnext";
    ASSERT_EQ(TakeLine(buffer, line, searched, 100), LineResult::Taken);
    EXPECT_EQ(line, "half");
    EXPECT_EQ(buffer, "next");
}

// The limit counts the line without its CR LF. Ten bytes pass, while eleven are TooLong even
// before any CR LF arrives.
TEST(Pop3Protocol, ALineBeyondTheLimitIsTooLong) {
    const struct {
        QByteArray buffer;
        LineResult result;
    } cases[] = {
        {QByteArray(10, 'a') + "\r\n", LineResult::Taken},
        {QByteArray(10, 'a'), LineResult::Incomplete},
        {QByteArray(11, 'a') + "\r\n", LineResult::TooLong},
        {QByteArray(11, 'a'), LineResult::TooLong},
    };
    for (const auto& c : cases) {
        QByteArray buffer = c.buffer;
        QByteArray line;
        qsizetype searched = 0;
        EXPECT_EQ(TakeLine(buffer, line, searched, 10), c.result) << c.buffer.constData();
    }
}

TEST(Pop3Protocol, LoggedTextIsCut) {
    // The cut counts decoded characters, not bytes. 1000 characters pass whole; anything longer
    // keeps 1000 and adds "…".
    EXPECT_EQ(LogText(QByteArray(1000, 'a')), QString(1000, u'a'));
    EXPECT_EQ(LogText(QByteArray(1024 * 1024, 'a')), QString(1000, u'a') + u"…"_s);
    EXPECT_EQ(LogText("caff\xc3\xa8"), u"caffè"_s);
    QByteArray euros;
    for (int i = 0; i < 1001; ++i)
        euros += "\xe2\x82\xac";
    // 1001 three-byte euro signs come out as 1000 whole characters, so no UTF-8 sequence is split.
    EXPECT_EQ(LogText(euros), QString(1000, u'€') + u"…"_s);
}

// SplitCommand uppercases the verb and splits at the first space only. The rest is kept as it
// came: "PASS  two  blanks" gives " two  blanks".
TEST(Pop3Protocol, SplitsCommandsAndLogins) {
    const struct {
        QByteArray line, verb, argument;
    } commands[] = {
        {"user mario#pop.example.it", "USER", "mario#pop.example.it"},
        {"PASS  two  blanks", "PASS", " two  blanks"},
        {"quit", "QUIT", ""},
        {"", "", ""},
        {"capa", "CAPA", ""},
    };
    for (const auto& c : commands) {
        const Command command = SplitCommand(c.line);
        EXPECT_EQ(command.verb, c.verb) << c.line.constData();
        EXPECT_EQ(command.argument, c.argument) << c.line.constData();
    }

    // SplitLogin splits at the first '#': "mario#a#b" gives user "mario" and server "a#b". Without
    // a '#', the server is empty.
    const struct {
        QByteArray argument, user, server;
    } logins[] = {
        {"mario#pop.example.it", "mario", "pop.example.it"},
        {"mario#a#b", "mario", "a#b"},
        {"mario", "mario", ""},
        {"#pop.example.it", "", "pop.example.it"},
        {"mario#", "mario", ""},
    };
    for (const auto& c : logins) {
        const Login login = SplitLogin(c.argument);
        EXPECT_EQ(login.user, c.user) << c.argument.constData();
        EXPECT_EQ(login.server, c.server) << c.argument.constData();
    }
}

// The port defaults to 110 and must be plain digits from 1 to 65535; here TLS is chosen only for
// 995. Brackets may hold only an IPv6 address, while a bare "fd00::2" is taken whole as a host.
TEST(Pop3Protocol, ParsesServerAddresses) {
    const struct {
        QByteArray text;
        bool valid;
        QString host;
        quint16 port;
        bool tls;
    } cases[] = {
        {"pop.example.it", true, u"pop.example.it"_s, 110, false},
        {"pop.example.it:1110", true, u"pop.example.it"_s, 1110, false},
        {"pop.example.it:995", true, u"pop.example.it"_s, 995, true},
        {"[::1]:995", true, u"::1"_s, 995, true},
        {"[fd00::2]", true, u"fd00::2"_s, 110, false},
        {"fd00::2", true, u"fd00::2"_s, 110, false},
        {"host:", false, {}, 0, false},
        {"host:0", false, {}, 0, false},
        {"host:65536", false, {}, 0, false},
        {"host:+5", false, {}, 0, false},
        {"host:x1", false, {}, 0, false},
        {":110", false, {}, 0, false},
        {"[::1", false, {}, 0, false},
        {"[::1]x", false, {}, 0, false},
        {"[pop.example.it]:110", false, {}, 0, false},
        {"a#b", false, {}, 0, false}, // no host name
    };
    for (const auto& c : cases) {
        const ServerAddress address = ParseServer(c.text);
        EXPECT_EQ(address.valid, c.valid) << c.text.constData();
        if (!c.valid)
            continue;
        EXPECT_EQ(address.host, c.host) << c.text.constData();
        EXPECT_EQ(address.port, c.port) << c.text.constData();
        EXPECT_EQ(address.tls, c.tls) << c.text.constData();
    }
}

// MatchReply returns the 1-based position of the first prefix that matches, ignoring case, or 0 if
// none does. An empty prefix matches anything, and "+O" is too short to match "+OK".
TEST(Pop3Protocol, MatchesRepliesWithoutRegardToCase) {
    EXPECT_EQ(MatchReply("+ok ready", "+OK", "-ERR", ""), 1);
    EXPECT_EQ(MatchReply("-err no such user", "+OK", "-ERR", ""), 2);
    EXPECT_EQ(MatchReply("* junk", "+OK", "-ERR", ""), 0);
    EXPECT_EQ(MatchReply("anything", "", "", ""), 1);
    EXPECT_EQ(MatchReply("+O", "+OK", "", ""), 0);
    EXPECT_EQ(MatchReply("X-three", "+OK", "-ERR", "x-"), 3);
}

// The result is -1 unless the line starts with "+OK" in capitals. A missing or non-numeric count
// gives 0, and counts too large are held at 2147483647.
TEST(Pop3Protocol, ReadsTheMessageCount) {
    const struct {
        QByteArray line;
        qint32 count;
    } cases[] = {
        {"+OK 5 1234", 5},
        {"+OK", 0},
        {"+OK many", 0},
        {"+OK 40000 99999999", 40000},
        {"+OK 99999999999 1", 2147483647},
        {"+ok 5 1234", -1}, // only the capital form counts
        {"-ERR 5", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatCount(c.line), c.count) << c.line.constData();
}

// Ids are returned only when the list has exactly `count` lines, numbered 1 to count in order,
// each with one id made of printable characters.
TEST(Pop3Protocol, ReadsTheUniqueIdsOnlyFromAWholeList) {
    EXPECT_EQ(UidList("1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n", 2),
              (QList<QByteArray>{"whqtswO00WBw418f9t5JxYwZ", "QhdPYR:00WBw1Ph7x7"}));
    EXPECT_EQ(UidList("", 0), QList<QByteArray>());
    // Anything but one id per message, in order, is no list to go by.
    const QByteArray beyond = "1 " + QByteArray(71, 'x') + "\r\n";
    for (const auto& [lines, count] : {std::pair<QByteArray, qint32>{"1 a\r\n", 2},
                                       {"1 a\r\n2 b\r\n", 1},
                                       {"2 a\r\n1 b\r\n", 2},
                                       {"1 a\r\n1 b\r\n", 2},
                                       {"1\r\n", 1},
                                       {"1 a b\r\n", 1},
                                       {"1 a\x01\r\n", 1},
                                       {"x a\r\n", 1},
                                       {"1 a", 1},
                                       {beyond, 1}})
        EXPECT_TRUE(UidList(lines, count).isEmpty()) << lines.constData();
}

// Only a whole line equal to PIPELINING counts, in any case; a prefix or a word inside another
// line does not.
TEST(Pop3Protocol, FindsPipeliningAmongTheCapabilities) {
    const struct {
        QByteArray lines;
        bool pipelining;
    } cases[] = {
        {"TOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nSASL PLAIN\r\n", true},
        {"pipelining\r\n", true},
        {"TOP\r\nUSER\r\n", false},
        {"", false},
        {"X-PIPELINING\r\nIMPLEMENTATION PIPELINING\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnouncesPipelining(c.lines), c.pipelining) << c.lines.constData();
}

// The third argument is seconds and the rate is messages divided by it: 12 / (12 / 3.5) = 3.50.
// Decimals follow the locale, with no thousands separator, and zero messages or zero seconds give
// a bare "0".
TEST(Pop3Protocol, WritesTheSummaryInTheLocalesNumbers) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(Summary(12, 2, 12 / 3.5, italian), u"12 msg, 2 spam, 3,50 msg/sec");
    EXPECT_EQ(Summary(12, 2, 12 / 3.5, english), u"12 msg, 2 spam, 3.50 msg/sec");
    EXPECT_EQ(Summary(3, 0, 10, italian), u"3 msg, 0 spam, 0,30 msg/sec");
    EXPECT_EQ(Summary(5000, 1, 2, italian), u"5000 msg, 1 spam, 2500,00 msg/sec");
    EXPECT_EQ(Summary(0, 0, 2, italian), u"0 msg, 0 spam, 0 msg/sec");
    EXPECT_EQ(Summary(4, 1, 0, italian), u"4 msg, 1 spam, 0 msg/sec");
}

TEST(Pop3Protocol, BuildsArchiveNamesStampsAndRecords) {
    // The name is "spam" plus yyMMdd plus ".txt": 11 December 2002 gives "spam021211.txt".
    EXPECT_EQ(ArchiveName(QDate(2002, 12, 11)), u"spam021211.txt");
    const QDateTime when(QDate(2002, 12, 1), QTime(9, 5, 7));
    // The date and time separators come from the locale, and every field is zero-padded.
    EXPECT_EQ(ArchiveStamp(when, QLocale(QLocale::Italian, QLocale::Italy)),
              u"01/12/2002 09:05:07");
    EXPECT_EQ(ArchiveStamp(when, QLocale(QLocale::German, QLocale::Germany)),
              u"01.12.2002 09:05:07");
    EXPECT_EQ(ArchiveStamp(when, QLocale(QLocale::Finnish, QLocale::Finland)),
              u"01.12.2002 09.05.07");

    const QByteArray record =
        ArchiveRecord(u"01/12/2002 09:05:07"_s, u"Mittente vuoto\r\nOggetto vuoto\r\n"_s,
                      "Subject: x\r\n\r\nbody\r\n");
    // The record is a row of 70 '=', then the stamp line, the reason text, a blank line, a row of
    // 70 '-', the headers and one more CR LF.
    EXPECT_EQ(record, QByteArray(70, '=') + "\r\n" +
                          "Cancellato il: 01/12/2002 09:05:07 Motivo:\r\n"
                          "Mittente vuoto\r\nOggetto vuoto\r\n\r\n" +
                          QByteArray(70, '-') + "\r\n" + "Subject: x\r\n\r\nbody\r\n\r\n");
}

/*
 * Tests the text helpers on QString and QByteArray. EstraiParte and EstraiRiga take a piece off
 * the front of their argument and leave the rest in it. DividiCampi fills output fields in order,
 * with the last field taking the remainder. LeadingNumber reads the integer at the start of a
 * text.
 */
#include "core/text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

TEST(TextTest, EstraiParte) {
    struct Case {
        QString text, separator, fallback, part, rest;
    };
    // With no separator, the whole text is the part and the rest is empty. An empty part before
    // the separator, or an empty text, gives the fallback instead.
    const Case cases[] = {
        {u"user#pop.example.it"_s, u"#"_s, {}, u"user"_s, u"pop.example.it"_s},
        {u"a#b#c"_s, u"#"_s, {}, u"a"_s, u"b#c"_s},
        {u"nohash"_s, u"#"_s, {}, u"nohash"_s, {}},
        {u"#server"_s, u"#"_s, u"x"_s, u"x"_s, u"server"_s},
        {{}, u"|"_s, u"d"_s, u"d"_s, {}},
    };
    for (const Case& c : cases) {
        // A copy is taken because EstraiParte shortens its argument in place.
        QString text = c.text;
        EXPECT_EQ(EstraiParte(text, c.separator, c.fallback), c.part) << qPrintable(c.text);
        EXPECT_EQ(text, c.rest) << qPrintable(c.text);
    }
}

TEST(TextTest, EstraiRigaOnTextAndBytes) {
    QString report = u"Primo motivo\r\n\r\nresto"_s;
    EXPECT_EQ(EstraiRiga(report), u"Primo motivo");
    EXPECT_EQ(EstraiRiga(report), QString()); // an empty line gives the empty text
    EXPECT_EQ(report, u"resto");
    QByteArray bytes("+OK\r\n");
    EXPECT_EQ(EstraiRiga(bytes), "+OK");
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(TextTest, DividiCampiLeavesFieldsBeyondTheTextAsTheyWere) {
    QByteArray stat("+OK 5 1234");
    QByteArray c1, c2, c3, c4("keep"), rest("keep");
    // Three fields fill c1 to c3; c4 and the remainder keep "keep" because the text runs out
    // first.
    DividiCampi(stat, QByteArray(" "), c1, c2, c3, c4, rest);
    EXPECT_EQ(c1, "+OK");
    EXPECT_EQ(c2, "5");
    EXPECT_EQ(c3, "1234");
    EXPECT_EQ(c4, "keep");
    EXPECT_EQ(rest, "keep");

    QString line = u"a|b|c|d|e|f"_s;
    QString f1, f2, f3, f4, resto;
    // Six fields into four outputs plus remainder: the fifth separator onward stays joined, so
    // resto is "e|f".
    DividiCampi(line, u"|"_s, f1, f2, f3, f4, resto);
    EXPECT_EQ(f4, u"d");
    EXPECT_EQ(resto, u"e|f");
}

TEST(TextTest, LeadingNumber) {
    // Leading spaces and a sign are accepted, non-digits give 0, and a value too big for qint64
    // gives its maximum. Each case is checked on both text and Latin-1 bytes.
    const std::pair<QString, qint64> cases[] = {
        {u"  12abc"_s, 12}, {u"-1"_s, -1},  {u"+7"_s, 7},
        {u"abc"_s, 0},      {QString(), 0}, {u"99999999999999999999999"_s, 9223372036854775807},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(LeadingNumber(text), number) << qPrintable(text);
        EXPECT_EQ(LeadingNumber(text.toLatin1()), number) << qPrintable(text);
    }
}

} // namespace
} // namespace nettoria

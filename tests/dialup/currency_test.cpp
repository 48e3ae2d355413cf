/*
 * Checks Currency, a fixed-point amount held as a count of ten-thousandths, so 6.2 is raw 62000.
 * The checks cover three things: parsing typed text with either decimal point, writing plain and
 * two-decimal text, and arithmetic that rounds on division and clamps on overflow. Each output
 * case also parses its own plain text again, so what is written and what is read agree.
 */
#include "dialup/currency.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;

// The table fixes which texts parse: digits with a leading minus, at most one decimal point, no
// digit grouping, and spaces around the number allowed. Digits past the fourth decimal are
// rounded, so 0.00005 gives raw 1 and 0.00004 gives 0.
TEST(Currency, ParsesWholeDecimalTexts) {
    struct Case {
        QString text;
        QString decimalPoint;
        std::optional<qint64> raw;
    };
    const Case cases[] = {
        {u"6.2"_s, u"."_s, 62000},
        {u"5"_s, u"."_s, 50000},
        {u" 0.0417 "_s, u"."_s, 417},
        {u"-1.5"_s, u"."_s, -15000},
        {u".5"_s, u"."_s, 5000},
        {u"6,2"_s, u","_s, 62000},
        {u"6.2"_s, u","_s, 62000}, // "." is always a decimal point
        {u"0.00005"_s, u"."_s, 1}, // fifth decimal rounds
        {u"0.00004"_s, u"."_s, 0},
        {u""_s, u"."_s, std::nullopt},
        {u"abc"_s, u"."_s, std::nullopt},
        {u"5abc"_s, u"."_s, std::nullopt},
        {u"1.2.3"_s, u"."_s, std::nullopt},
        {u"1,000"_s, u"."_s, std::nullopt}, // no digit grouping
        {u"."_s, u"."_s, std::nullopt},
        {u"99999999999999999999"_s, u"."_s, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto value = Currency::parse(c.text, c.decimalPoint);
        // ASSERT ends the test on a mismatch, so a missing value is never dereferenced below; the
        // streamed text names the failing case.
        ASSERT_EQ(value.has_value(), c.raw.has_value()) << c.text.toStdString();
        if (value) {
            EXPECT_EQ(value->raw(), *c.raw) << c.text.toStdString();
        }
    }
}

// toPlainText drops trailing zeros and the point of a whole number. toCentsText rounds to two
// decimals away from zero, so raw 50 (0.005) gives 0.01 and raw -50 gives -0.01.
TEST(Currency, WritesPlainAndCentsTexts) {
    struct Case {
        qint64 raw;
        QString plain;
        QString cents;
    };
    const Case cases[] = {
        {62000, u"6.2"_s, u"6.20"_s},
        {50000, u"5"_s, u"5.00"_s},
        {417, u"0.0417"_s, u"0.04"_s},
        {376418, u"37.6418"_s, u"37.64"_s},
        {0, u"0"_s, u"0.00"_s},
        {50, u"0.005"_s, u"0.01"_s}, // half a cent rounds up
        {-15000, u"-1.5"_s, u"-1.50"_s},
        {-50, u"-0.005"_s, u"-0.01"_s},
        {123456789012345, u"12345678901.2345"_s, u"12345678901.23"_s},
    };
    for (const Case& c : cases) {
        const Currency value = Currency::fromRaw(c.raw);
        EXPECT_EQ(value.toPlainText(), c.plain);
        EXPECT_EQ(value.toCentsText(), c.cents);
        // Plain text keeps all four decimals, so parsing it gives back the exact raw value, even
        // for a 15-digit amount.
        EXPECT_EQ(Currency::parse(value.toPlainText())->raw(), c.raw) << "round trip";
    }
    // The argument replaces the "." written in the output.
    EXPECT_EQ(Currency::fromRaw(62000).toPlainText(u","_s), u"6,2"_s);
}

TEST(Currency, ArithmeticIsExactAndDivisionRounds) {
    // Division rounds half away from zero: 25000 / 60 = 416.67 gives 417, 30 / 60 = 0.5 gives 1
    // and -30 / 60 gives -1.
    EXPECT_EQ(Currency::fromRaw(25000).dividedBy(60).raw(), 417); // 2.5 / 60 = 0.041666..
    EXPECT_EQ(Currency::fromRaw(12000).dividedBy(60).raw(), 200);
    EXPECT_EQ(Currency::fromRaw(30).dividedBy(60).raw(), 1); // a half rounds away from zero
    EXPECT_EQ(Currency::fromRaw(-30).dividedBy(60).raw(), -1);
    // 417 * 754 = 314418, plus 62000 gives 376418, with no rounding in the sum or the integer
    // product.
    EXPECT_EQ((Currency::fromRaw(62000) + Currency::fromRaw(417) * 754).raw(), 376418);

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Overflow clamps instead of wrapping: max + 1 stays max, and (max / 2) * 3 clamps to max, or
    // to min with a negative factor.
    EXPECT_EQ((Currency::fromRaw(max) + Currency::fromRaw(1)).raw(), max);
    EXPECT_EQ((Currency::fromRaw(max / 2) * 3).raw(), max);
    EXPECT_EQ((Currency::fromRaw(max / 2) * -3).raw(), std::numeric_limits<qint64>::min());
}

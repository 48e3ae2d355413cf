#pragma once

#include <QString>
#include <compare>
#include <optional>

namespace nettoria {

// An amount of money as a 64-bit fixed-point number with four decimals (value × 10,000).
// Addition and multiplication by a whole number are exact; results beyond the range stay
// at its bounds instead of wrapping.
class Currency {
public:
    static constexpr qint64 kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 raw) {
        Currency c;
        c.m_raw = raw;
        return c;
    }
    // The value × 10,000.
    constexpr qint64 raw() const { return m_raw; }

    Currency operator+(Currency other) const;
    Currency operator*(qint64 factor) const;
    // The quotient rounded to four decimals, halves away from zero.
    Currency dividedBy(qint64 divisor) const;
    // Rounded to two decimals, halves away from zero.
    Currency roundedToCents() const;

    constexpr auto operator<=>(const Currency&) const = default;

    // Plain decimal text: no grouping, no trailing zeros, no decimal part for a whole amount,
    // `decimalPoint` between the parts ("6.2", "5", "0.0417").
    QString toPlainText(const QString& decimalPoint = QStringLiteral(".")) const;
    // At least one integer digit and exactly two decimals with ".", rounded ("37.64").
    QString toCentsText() const;

    // A whole text read as a decimal number: optional blanks around it, an optional sign,
    // digits, and one decimal point that is "." or `decimalPoint`. Decimals beyond the
    // fourth are rounded. Nothing for an empty text, anything else, or an amount out of range.
    static std::optional<Currency> parse(const QString& text,
                                         const QString& decimalPoint = QStringLiteral("."));

private:
    qint64 m_raw = 0;
};

} // namespace nettoria

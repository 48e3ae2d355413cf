/*
 * Fixed-point money arithmetic on a qint64 count of ten-thousandths. Sums and products use the
 * compiler's overflow checks and pin an overflowing result to the bound of its sign. Division and
 * cent rounding share one helper that rounds halves away from zero. Text output splits the
 * unsigned magnitude into whole and fractional digits, and the parser builds the raw value digit
 * by digit with the same overflow checks.
 */
#include "dialup/currency.h"

#include <limits>

namespace nettoria {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The bound an overflowing result is pinned to: the minimum when its true sign is negative, else
// the maximum.
qint64 saturate(bool negative) {
    return negative ? kMin : kMax;
}

// numerator / divisor rounded half away from zero.
qint64 roundedQuotient(qint64 numerator, qint64 divisor) {
    if (divisor == 0)
        return saturate(numerator < 0);
    // The one quotient that overflows, kMin / -1, would be 2^63, so it is pinned to the maximum.
    if (divisor == -1 && numerator == kMin)
        return kMax;
    qint64 quotient = numerator / divisor;
    const qint64 remainder = numerator % divisor;
    // |2r| >= |d| without overflowing: compare |r| with |d| - |r|.
    const quint64 absRemainder =
        remainder < 0 ? quint64(0) - quint64(remainder) : quint64(remainder);
    const quint64 absDivisor = divisor < 0 ? quint64(0) - quint64(divisor) : quint64(divisor);
    // Example: 7 / 2 gives quotient 3 and remainder 1; since 1 >= 2 - 1, the quotient moves one
    // step away from zero to 4, and -7 / 2 likewise goes from -3 to -4.
    if (absRemainder >= absDivisor - absRemainder)
        quotient += ((numerator < 0) != (divisor < 0)) ? -1 : 1;
    return quotient;
}

} // namespace

Currency Currency::operator+(Currency other) const {
    qint64 sum;
    if (__builtin_add_overflow(m_raw, other.m_raw, &sum))
        return fromRaw(saturate(m_raw < 0));
    return fromRaw(sum);
}

Currency Currency::operator*(qint64 factor) const {
    qint64 product;
    if (__builtin_mul_overflow(m_raw, factor, &product))
        return fromRaw(saturate((m_raw < 0) != (factor < 0)));
    return fromRaw(product);
}

Currency Currency::dividedBy(qint64 divisor) const {
    return fromRaw(roundedQuotient(m_raw, divisor));
}

Currency Currency::roundedToCents() const {
    constexpr qint64 kCent = kScale / 100;
    // Example: raw 376449 (37.6449) divided by 100 rounds to 3764, because remainder 49 is less
    // than 51; multiplied by 100 it gives 376400.
    return fromRaw(roundedQuotient(m_raw, kCent)) * kCent;
}

QString Currency::toPlainText(const QString& decimalPoint) const {
    const bool negative = m_raw < 0;
    // The magnitude is taken in unsigned arithmetic so that kMin's magnitude, 2^63, fits.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_raw) : quint64(m_raw);
    QString text = QString::number(magnitude / kScale);
    quint64 fraction = magnitude % kScale;
    if (fraction != 0) {
        // Four digits because kScale has four zeros: raw 417 gives fraction 417, padded to "0417",
        // so the text is "0.0417".
        QString decimals = QString::number(fraction).rightJustified(4, u'0');
        while (decimals.endsWith(u'0'))
            decimals.chop(1);
        text += decimalPoint + decimals;
    }
    return negative ? u'-' + text : text;
}

QString Currency::toCentsText() const {
    const qint64 cents = roundedQuotient(m_raw, kScale / 100);
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    const QString text = QString::number(magnitude / 100) + u'.' +
                         QString::number(magnitude % 100).rightJustified(2, u'0');
    return negative ? u'-' + text : text;
}

std::optional<Currency> Currency::parse(const QString& text, const QString& decimalPoint) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    QString whole;
    QString decimals;
    bool seenPoint = false;
    while (i < t.size()) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            (seenPoint ? decimals : whole).append(c);
            ++i;
        } else if (!seenPoint && (c == u'.' || (!decimalPoint.isEmpty() &&
                                                QStringView(t).mid(i).startsWith(decimalPoint)))) {
            seenPoint = true;
            i += c == u'.' ? 1 : decimalPoint.size();
        } else {
            return std::nullopt;
        }
    }
    if (whole.isEmpty() && decimals.isEmpty())
        return std::nullopt;

    // Whole part and the first four decimals exactly; the fifth decides the rounding.
    const QString kept = decimals.left(4).leftJustified(4, u'0');
    const bool roundUp = decimals.size() > 4 && decimals[4] >= u'5';
    qint64 raw = 0;
    const QString digits = whole + kept;
    for (const QChar c : digits) {
        if (__builtin_mul_overflow(raw, qint64(10), &raw) ||
            __builtin_add_overflow(raw, qint64(c.unicode() - u'0'), &raw))
            return std::nullopt;
    }
    if (roundUp && __builtin_add_overflow(raw, qint64(1), &raw))
        return std::nullopt;
    return fromRaw(negative ? -raw : raw);
}

} // namespace nettoria

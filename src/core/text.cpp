/*
 * Reads a signed decimal prefix from QString or QByteArray text through one template that sees
 * each code unit as char16_t.
 */
#include "core/text.h"

#include <limits>

namespace nettoria {

namespace {

template <class Char> qint64 leadingNumber(const Char* text, qsizetype n) {
    const auto at = [&](qsizetype i) { return char16_t(text[i]); };
    qsizetype i = 0;
    while (i < n && (at(i) == u' ' || at(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (at(i) == u'-' || at(i) == u'+')) {
        negative = at(i) == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < n && at(i) >= u'0' && at(i) <= u'9'; ++i) {
        // Stops before value * 10 + 9 could pass the maximum: a digit run that long, such as
        // twenty nines, returns the maximum or its negation at once.
        if (value > (kMax - 9) / 10)
            return negative ? -kMax : kMax;
        value = value * 10 + (at(i) - u'0');
    }
    return negative ? -value : value;
}

} // namespace

qint64 LeadingNumber(const QString& text) {
    return leadingNumber(text.utf16(), text.size());
}

qint64 LeadingNumber(const QByteArray& text) {
    return leadingNumber(reinterpret_cast<const unsigned char*>(text.constData()), text.size());
}

} // namespace nettoria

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

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray DecodeQuotedPrintable(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break: "=" at the end of a line, maybe before trailing blanks.
        qsizetype j = i + 1;
        while (j < text.size() && (text.at(j) == ' ' || text.at(j) == '\t'))
            ++j;
        if (j < text.size() && (text.at(j) == '\n' || text.at(j) == '\r')) {
            i = text.at(j) == '\r' && j + 1 < text.size() && text.at(j + 1) == '\n' ? j + 1 : j;
            continue;
        }
        if (i + 2 < text.size() && hexDigit(text.at(i + 1)) >= 0 && hexDigit(text.at(i + 2)) >= 0) {
            out += char(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace nettoria

#pragma once

#include <QByteArray>
#include <QString>

// Text cutting shared by every part of the program. Each works on QString (settings,
// reports) and on QByteArray (protocol and message bytes) alike.
namespace nettoria {

// Returns the part of `text` before the first `separator` and leaves in `text` what follows
// it; without a separator returns the whole text and empties `text`. An empty result
// becomes `fallback`.
template <class Text> Text EstraiParte(Text& text, const Text& separator, const Text& fallback) {
    const auto pos = text.indexOf(separator);
    Text part;
    if (pos < 0) {
        part = text;
        text.clear();
    } else {
        part = text.left(pos);
        text.remove(0, pos + separator.size());
    }
    return part.isEmpty() ? fallback : part;
}

// Cuts the first CR LF line off `text`.
inline QString EstraiRiga(QString& text) {
    return EstraiParte(text, QStringLiteral("\r\n"), QString());
}
inline QByteArray EstraiRiga(QByteArray& text) {
    return EstraiParte(text, QByteArrayLiteral("\r\n"), QByteArray());
}

// Splits `text` into up to four fields and a remainder; fields reached once `text` is
// empty are left as they were.
template <class Text>
void DividiCampi(Text& text, const Text& separator, Text& campo1, Text& campo2, Text& campo3,
                 Text& campo4, Text& resto) {
    for (Text* campo : {&campo1, &campo2, &campo3, &campo4}) {
        if (!text.isEmpty())
            *campo = EstraiParte(text, separator, Text());
    }
    if (!text.isEmpty())
        resto = text;
}

// The usual leading-number rule: optional blanks and sign, then leading digits; no digits
// give 0. Saturates at the bounds of the result type.
qint64 LeadingNumber(const QString& text);
qint64 LeadingNumber(const QByteArray& text);

} // namespace nettoria

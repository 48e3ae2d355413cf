/*
 * Turns vCard text into a map from lower-case address to display name. CardReader walks the data
 * line by line and unfolds continuation lines and quoted-printable soft breaks into one property
 * at a time. Each finished property goes through parseProperty for its name, encoding and charset,
 * then through handle, which collects EMAIL, FN and N between BEGIN:VCARD and END. commit writes
 * the collected addresses at END. splitOutside and unescape hold the quoting and backslash rules
 * shared by property heads, N parts and values.
 */
#include "platform/vcard_reader.h"

#include "core/mime.h"

#include <QByteArrayList>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Splits at `separator` where it is neither inside double quotes nor escaped by a backslash.
template <class Text, class Char> QList<Text> splitOutside(const Text& text, Char separator) {
    QList<Text> parts;
    Text part;
    bool quoted = false;
    // A backslash keeps both characters and skips the escaped one, so it never splits; quotes are
    // kept in the part. Example: `a;"b;c";d\;e` splits into `a`, `"b;c"` and `d\;e`.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            part += c;
            part += text.at(++i);
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part is always appended, so the result is never empty and callers may take first();
    // empty text gives one empty part.
    parts.append(part);
    return parts;
}

// Backslash escapes of text values; version 2.1 knows only "\;".
QString unescape(const QString& text, bool v21) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        ++i;
        // For 3.0 and later, `a\,b\nc` becomes "a,b", a newline, then "c". In 2.1 only `\;`
        // becomes ";", and `\n` stays as a backslash and n.
        if (next == u';' || (!v21 && (next == u',' || next == u'\\' || next == u':'))) {
            out += next;
        } else if (!v21 && (next == u'n' || next == u'N')) {
            out += u'\n';
        } else {
            out += c;
            out += next;
        }
    }
    return out;
}

struct Property {
    QByteArray name; // upper case, group removed
    QString value;   // decoded, escapes still in place
};

bool isQuotedPrintable(const QByteArray& line) {
    // The head ends at the first colon outside quotes. Only the head is searched, so a value
    // containing the word does not count.
    const qsizetype colon = splitOutside(line, ':').first().size();
    return line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

Property parseProperty(const QByteArray& line) {
    const QByteArrayList halves = splitOutside(line, ':');
    const QByteArray head = halves.first();
    // Without a colon the head is the whole line and the value is empty.
    QByteArray value = line.mid(head.size() + 1);
    const QByteArrayList parts = splitOutside(head, ';');

    Property property;
    property.name = parts.first().trimmed().toUpper();
    // lastIndexOf gives -1 without a dot, so mid(0) keeps the whole name.
    property.name = property.name.mid(property.name.lastIndexOf('.') + 1); // "item1.EMAIL"

    QByteArray encoding;
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        const QByteArray key = eq < 0 ? QByteArray() : parts[i].left(eq).trimmed().toUpper();
        QByteArray val = (eq < 0 ? parts[i] : parts[i].mid(eq + 1)).trimmed();
        if (val.startsWith('"') && val.endsWith('"') && val.size() >= 2)
            val = val.mid(1, val.size() - 2);
        const QByteArray upper = val.toUpper();
        // A parameter without "=" (2.1 style) sets the encoding only for these two words, so a
        // bare ";HOME" is ignored.
        if (key == "ENCODING" ||
            (key.isEmpty() && (upper == "QUOTED-PRINTABLE" || upper == "BASE64")))
            encoding = upper;
        else if (key == "CHARSET")
            charset = val;
    }
    // "B" is the base64 name of later versions. The transfer encoding is undone before the charset
    // is applied.
    if (encoding == "QUOTED-PRINTABLE")
        value = DecodeQuotedPrintable(value);
    else if (encoding == "B" || encoding == "BASE64")
        value = DecodeBase64(value);
    property.value = DecodeCharset(value, charset);
    return property;
}

// N is "family;given;additional;prefix;suffix": shown as prefix, given, additional,
// family, suffix.
QString nameFromN(const QString& value, bool v21) {
    const QStringList parts = splitOutside(value, u';');
    QStringList shown;
    // Example: "Rossi;Mario;;Dott.;" shows as "Dott. Mario Rossi", because empty parts are
    // skipped.
    for (int index : {3, 1, 2, 0, 4}) {
        if (index < parts.size()) {
            const QString part = unescape(parts.at(index), v21).trimmed();
            if (!part.isEmpty())
                shown.append(part);
        }
    }
    return shown.join(u' ');
}

// Reads the cards of one file into `book` (an address already known keeps its entry).
class CardReader {
public:
    CardReader(QHash<QString, QString>& book, qsizetype maxAddresses)
        : m_book(book), m_maxAddresses(maxAddresses) {}

    // False when the book would pass its limit; the reading stops there.
    bool read(const QByteArrayView data) {
        bool started = false;
        for (qsizetype start = 0; start < data.size() && !m_full;) {
            qsizetype end = data.indexOf('\n', start);
            if (end < 0)
                end = data.size();
            QByteArrayView line = data.sliced(start, end - start);
            start = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            // After a soft break, whatever line comes next continues the value, even one starting
            // with a blank; the chop removes the "=".
            if (started && m_quotedPrintable && m_softBreak) {
                m_current.chop(1); // quoted-printable soft line break
                append(line);
            } else if (started && (line.startsWith(' ') || line.startsWith('\t'))) {
                // Version 2.1 folds before a blank that belongs to the value; later
                // versions insert the blank.
                append(m_version == "2.1" ? line : line.sliced(1));
            } else {
                // A property is handled only once the next one starts, or below once the data
                // ends.
                if (started)
                    handle(m_current);
                m_current.clear();
                m_tooLong = false;
                append(line);
                m_quotedPrintable = isQuotedPrintable(m_current);
                started = true;
            }
        }
        // This handles the last property, usually END. A card whose END never arrives never
        // reaches commit.
        if (started && !m_full)
            handle(m_current);
        return !m_full;
    }

private:
    // Longer than any name or address: a photo, an attachment. Such a property is not read.
    static constexpr qsizetype kMaxProperty = 1024 * 1024;

    void append(QByteArrayView piece) {
        // Updated even for a dropped property, so its continuation lines are still recognised as
        // such.
        m_softBreak = piece.endsWith('=');
        if (m_tooLong)
            return;
        // An oversized property is dropped whole, for example a 3 MB PHOTO. m_tooLong holds until
        // the next property starts, and handle then ignores it.
        if (m_current.size() + piece.size() > kMaxProperty) {
            m_tooLong = true;
            m_current = QByteArray();
            return;
        }
        m_current += piece;
    }

    void handle(const QByteArray& line) {
        if (m_tooLong || line.trimmed().isEmpty())
            return;
        const Property property = parseProperty(line);
        // Taken from the VERSION already seen, so escapes before a VERSION line follow the rules
        // of later versions.
        const bool v21 = m_version == "2.1";
        // BEGIN clears the card's fields, so a second BEGIN before END drops what the first card
        // collected.
        if (property.name == "BEGIN" &&
            property.value.trimmed().compare(u"VCARD"_s, Qt::CaseInsensitive) == 0) {
            m_inCard = true;
            m_version.clear();
            m_emails.clear();
            m_fn.clear();
            m_n.clear();
        } else if (!m_inCard) {
            return;
        } else if (property.name == "END") {
            commit();
            m_inCard = false;
        } else if (property.name == "VERSION") {
            m_version = property.value.trimmed().toLatin1();
        } else if (property.name == "EMAIL") {
            const QString address = unescape(property.value, v21).trimmed();
            if (!address.isEmpty())
                m_emails.append(address);
        } else if (property.name == "FN") {
            m_fn = unescape(property.value, v21).simplified();
        } else if (property.name == "N") {
            m_n = nameFromN(property.value, v21).simplified();
        }
    }

    void commit() {
        // FN wins over N; when both are empty, the address itself is stored as the name.
        const QString name = !m_fn.isEmpty() ? m_fn : m_n;
        for (const QString& address : std::as_const(m_emails)) {
            const QString key = address.toLower();
            // Keys are lower-cased, so an address differing only in case, in this card or earlier,
            // keeps the first entry.
            if (m_book.contains(key))
                continue;
            // Only a new address meets the limit. With a limit of 2 and two entries in the book,
            // the next new address stops the reading, and the card's remaining addresses are not
            // added.
            if (m_maxAddresses >= 0 && m_book.size() >= m_maxAddresses) {
                m_full = true;
                return;
            }
            m_book.insert(key, name.isEmpty() ? address : name);
        }
    }

    QHash<QString, QString>& m_book;
    qsizetype m_maxAddresses;
    bool m_full = false;
    QByteArray m_current; // the property being unfolded
    bool m_tooLong = false;
    bool m_quotedPrintable = false;
    bool m_softBreak = false; // its last line ended with "="
    bool m_inCard = false;
    QByteArray m_version;
    QStringList m_emails;
    QString m_fn;
    QString m_n;
};

} // namespace

bool ReadVCards(QByteArrayView data, QHash<QString, QString>& book, qsizetype maxAddresses) {
    return CardReader(book, maxAddresses).read(data);
}

} // namespace nettoria

/*
 * Decodes the parts of MIME mail: transfer encodings, charsets, encoded words in headers, header
 * parameters, and the lines of multipart bodies. quotedPrintable and Base64Decoder write through
 * the push overloads, so one template fills either a std::string or a QByteArray. Base64Decoder
 * keeps its partial bits between feed calls, so a body can be decoded line by line. DecodeHeader
 * unfolds a header, finds words with NextEncodedWord, and converts each piece with DecodeCharset.
 * MultipartWalker classifies one line at a time against a stack of boundaries, which enter pushes
 * onto.
 */
#include "core/mime.h"

#include <QStringDecoder>

namespace nettoria {

namespace {

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
constexpr bool isSpace(char c) {
    return isBlank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Returns -1 for a character that is not a hex digit, and callers test for that before combining
// two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Returns -1 outside the standard alphabet, so line breaks and other stray bytes are skipped by
// the decoder.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

void push(std::string& out, char c) {
    out.push_back(c);
}
void push(QByteArray& out, char c) {
    out.append(c);
}

// Any "=" that is neither a soft break nor followed by two hex digits is copied as it is, and so
// is every other byte. With encodedWord set, "_" becomes a blank. For example, "a=3Db" gives "a=b"
// and "x= \r\ny" gives "xy".
template <class Out> void quotedPrintable(Out& out, QByteArrayView s, bool encodedWord) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '=') {
            // A soft line break: "=" at the end of a line, maybe before trailing blanks.
            qsizetype j = i + 1;
            while (j < n && isBlank(s[j]))
                ++j;
            if (j < n && s[j] == '\n') {
                i = j;
                continue;
            }
            if (j + 1 < n && s[j] == '\r' && s[j + 1] == '\n') {
                i = j + 1;
                continue;
            }
            // The check i + 2 < n makes sure both digits exist, so "=4" at the end of the input
            // stays as the two bytes "=4".
            if (i + 2 < n && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
                push(out, char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
                i += 2;
                continue;
            }
        }
        push(out, c == '_' && encodedWord ? ' ' : c);
    }
}

qsizetype findNoCase(QByteArrayView s, QByteArrayView needle, qsizetype from) {
    for (qsizetype i = from; i + needle.size() <= s.size(); ++i) {
        qsizetype k = 0;
        while (k < needle.size() && lower(s[i + k]) == lower(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return -1;
}

QByteArrayView trimmed(QByteArrayView s) {
    while (!s.isEmpty() && isSpace(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isSpace(s.back()))
        s.chop(1);
    return s;
}

} // namespace

TransferEncoding TransferEncodingOf(QByteArrayView value) {
    const QByteArrayView name = trimmed(value);
    if (name.compare("base64", Qt::CaseInsensitive) == 0)
        return TransferEncoding::Base64;
    if (name.compare("quoted-printable", Qt::CaseInsensitive) == 0)
        return TransferEncoding::QuotedPrintable;
    return TransferEncoding::Plain;
}

void AppendQuotedPrintable(std::string& out, QByteArrayView text, bool encodedWord) {
    quotedPrintable(out, text, encodedWord);
}

void AppendQuotedPrintable(QByteArray& out, QByteArrayView text, bool encodedWord) {
    quotedPrintable(out, text, encodedWord);
}

QByteArray DecodeQuotedPrintable(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    quotedPrintable(out, text, false);
    return out;
}

// Collects 6 bits per valid character and emits a byte whenever 8 or more are held. For example,
// "TWE" gives "Ma": 'W' brings the count to 12, emits one byte and leaves 4, and 'E' brings it to
// 10, emits another and leaves 2.
template <class Out> void Base64Decoder::decode(QByteArrayView text, Out& out) {
    for (const char c : text) {
        // Padding drops any leftover bits, so whatever follows starts a fresh group.
        if (c == '=') {
            reset();
            continue;
        }
        const int v = base64Value(c);
        if (v < 0)
            continue;
        m_bits = (m_bits << 6) | quint32(v);
        m_count += 6;
        if (m_count >= 8) {
            m_count -= 8;
            push(out, char((m_bits >> m_count) & 0xFF));
        }
    }
}

void Base64Decoder::feed(QByteArrayView text, std::string& out) {
    decode(text, out);
}

void Base64Decoder::feed(QByteArrayView text, QByteArray& out) {
    decode(text, out);
}

void Base64Decoder::reset() {
    m_bits = 0;
    m_count = 0;
}

QByteArray DecodeBase64(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    Base64Decoder().feed(text, out);
    return out;
}

QByteArray DecodeTransfer(QByteArrayView body, TransferEncoding encoding) {
    switch (encoding) {
    case TransferEncoding::QuotedPrintable:
        return DecodeQuotedPrintable(body);
    case TransferEncoding::Base64:
        return DecodeBase64(body);
    case TransferEncoding::Plain:
        break;
    }
    return body.toByteArray();
}

// Uses the named charset when QStringDecoder knows it. An empty, unknown or ASCII name falls back
// to UTF-8, and bytes that are not valid UTF-8 are read as Latin-1.
QString DecodeCharset(QByteArrayView bytes, QByteArrayView charset) {
    const QByteArray name = trimmed(charset).toByteArray().toLower();
    if (!name.isEmpty() && name != "us-ascii" && name != "ascii") {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Looks for "=?charset?X?text?=" at or after from, where X must be a single character. "b" or "B"
// means base64, and anything else means the header form of quoted-printable. word.bytes gets the
// bytes before any charset conversion, and word.end points just past "?=". Returns false when the
// first "=?" found does not begin a complete word.
bool NextEncodedWord(QByteArrayView s, qsizetype from, EncodedWord& word) {
    const qsizetype start = s.indexOf("=?", from);
    if (start < 0)
        return false;
    const qsizetype q1 = s.indexOf('?', start + 2);
    const qsizetype q2 = q1 < 0 ? -1 : s.indexOf('?', q1 + 1);
    const qsizetype end = q2 < 0 ? -1 : s.indexOf("?=", q2 + 1);
    if (end < 0 || q2 != q1 + 2)
        return false;
    word.start = start;
    word.end = end + 2;
    word.charset = s.sliced(start + 2, q1 - start - 2);
    const QByteArrayView text = s.sliced(q2 + 1, end - q2 - 1);
    word.bytes.clear();
    if (lower(s[q1 + 1]) == 'b')
        Base64Decoder().feed(text, word.bytes);
    else
        quotedPrintable(word.bytes, text, true);
    return true;
}

// Returns the decoded bytes with no charset conversion. An empty charset receives the first word's
// charset in lower case, and a non-empty one stays as it came in.
std::string DecodeEncodedWords(QByteArrayView value, std::string& charset) {
    std::string out;
    EncodedWord word;
    qsizetype at = 0;
    while (NextEncodedWord(value, at, word)) {
        out.append(value.data() + at, std::size_t(word.start - at));
        if (charset.empty()) {
            charset.assign(word.charset.data(), std::size_t(word.charset.size()));
            for (char& c : charset)
                c = lower(c);
        }
        out.append(word.bytes.constData(), std::size_t(word.bytes.size()));
        at = word.end;
    }
    out.append(value.data() + at, std::size_t(value.size() - at));
    return out;
}

QString DecodeHeader(QByteArrayView folded) {
    // Unfolded: a line break and the blank after it are one blank.
    QByteArray value = folded.toByteArray();
    value.replace("\r\n", QByteArray()).replace('\n', QByteArray());
    QString out;
    EncodedWord word;
    qsizetype at = 0;
    bool lastWasWord = false;
    while (NextEncodedWord(value, at, word)) {
        const QByteArrayView between = QByteArrayView(value).sliced(at, word.start - at);
        // Blanks between two encoded words are not part of the text.
        if (!(lastWasWord && trimmed(between).isEmpty()))
            out += DecodeCharset(between, {});
        // A language after the charset (RFC 2231: "utf-8*it") is not part of its name.
        const qsizetype star = word.charset.indexOf('*');
        out += DecodeCharset(word.bytes, star < 0 ? word.charset : word.charset.first(star));
        at = word.end;
        lastWasWord = true;
    }
    out += DecodeCharset(QByteArrayView(value).sliced(at), {});
    // Tabs from the folding, and any lone CR left after the line breaks were removed, become plain
    // spaces.
    for (QChar& c : out) {
        if (c == u'\r' || c == u'\t')
            c = u' ';
    }
    return out;
}

// Gives the value before the first ";", trimmed: "text/plain; charset=utf-8" gives "text/plain".
QByteArrayView MimeValue(QByteArrayView field) {
    const qsizetype semicolon = field.indexOf(';');
    return trimmed(semicolon < 0 ? field : field.first(semicolon));
}

// Accepts name only where it starts a word (at the start, or after ";" or a blank) and is followed
// by "=", with blanks allowed around it, so "xcharset" never matches "charset". A quoted value
// runs to the next quote, or to the end when it is unclosed. An unquoted value ends at ";" or a
// blank. For example, boundary="ab c" gives "ab c".
QByteArray MimeParameter(QByteArrayView value, QByteArrayView name) {
    for (qsizetype from = 0;;) {
        const qsizetype pos = findNoCase(value, name, from);
        if (pos < 0)
            return {};
        qsizetype i = pos + name.size();
        const bool wordStart = pos == 0 || value[pos - 1] == ';' || isBlank(value[pos - 1]);
        while (i < value.size() && isSpace(value[i]))
            ++i;
        if (!wordStart || i >= value.size() || value[i] != '=') {
            from = pos + name.size();
            continue;
        }
        ++i;
        while (i < value.size() && isSpace(value[i]))
            ++i;
        if (i < value.size() && value[i] == '"') {
            const qsizetype close = value.indexOf('"', i + 1);
            return value.sliced(i + 1, (close < 0 ? value.size() : close) - i - 1).toByteArray();
        }
        qsizetype end = i;
        while (end < value.size() && value[end] != ';' && !isBlank(value[end]))
            ++end;
        return value.sliced(i, end - i).toByteArray();
    }
}

// With no boundary every line is body. With a boundary, lines are outside until the first
// delimiter.
MultipartWalker::MultipartWalker(QByteArrayView boundary)
    : m_state(boundary.isEmpty() ? State::Body : State::Outside) {
    if (!boundary.isEmpty())
        m_boundaries.push_back(boundary.toByteArray());
}

// Boundaries are tested innermost first. "--b--" drops b and every boundary inside it and returns
// to outside. "--b" followed only by blanks starts a new part of b, drops the inner boundaries,
// and expects headers. Any other line is classified by the current state.
MultipartWalker::Line MultipartWalker::feed(QByteArrayView line) {
    if (!m_boundaries.empty() && line.startsWith("--")) {
        const QByteArrayView after = line.sliced(2);
        for (std::size_t i = m_boundaries.size(); i-- > 0;) {
            const QByteArray& b = m_boundaries[i];
            if (!after.startsWith(b))
                continue;
            const QByteArrayView rest = after.sliced(b.size());
            if (rest.startsWith("--")) {
                m_boundaries.resize(i);
                m_state = State::Outside;
                return Line::Closing;
            }
            if (trimmed(rest).isEmpty()) {
                m_boundaries.resize(i + 1);
                m_state = State::Headers;
                return Line::Boundary;
            }
        }
    }
    switch (m_state) {
    case State::Outside:
        return Line::Outside;
    case State::Headers:
        // The first empty line ends the headers, and what follows is body until the next
        // delimiter.
        if (line.isEmpty()) {
            m_state = State::Body;
            return Line::HeadersEnd;
        }
        return Line::Header;
    case State::Body:
        break;
    }
    return Line::Body;
}

// For a part that is itself multipart, the new boundary becomes the innermost one. Once
// kMaxNesting boundaries are held it is not pushed, yet the state still becomes Outside.
void MultipartWalker::enter(QByteArrayView boundary) {
    if (m_boundaries.size() < kMaxNesting)
        m_boundaries.push_back(boundary.toByteArray());
    m_state = State::Outside;
}

} // namespace nettoria

#include "deleted/mail_text.h"

#include "core/text.h"

#include <QByteArrayList>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Deeper nesting than any real message: a part beyond it is only named.
constexpr int kMaxDepth = 20;

// The lines of `bytes`, each without its LF or CR LF.
QByteArrayList lines(const QByteArray& bytes) {
    QByteArrayList out = bytes.split('\n');
    for (QByteArray& line : out) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return out;
}

// Where the body of an entity starts: after the first empty line (at the end when none).
qsizetype bodyStart(const QByteArray& entity) {
    qsizetype at = 0;
    while (at < entity.size()) {
        const qsizetype end = entity.indexOf('\n', at);
        const qsizetype next = end < 0 ? entity.size() : end + 1;
        const qsizetype length = (end < 0 ? entity.size() : end) - at;
        if (length == 0 || (length == 1 && entity.at(at) == '\r'))
            return next;
        at = next;
    }
    return entity.size();
}

// A header value's main part ("text/plain") in lower case and its parameters, names in lower
// case, values unquoted. A parameter in the extended form (name*=charset''text) is decoded.
struct Parameters {
    QByteArray value;
    QHash<QByteArray, QString> params;
};

Parameters parseParameters(const QByteArray& field) {
    QByteArrayList pieces;
    QByteArray piece;
    bool quoted = false;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '"')
            quoted = !quoted;
        if (c == '\\' && quoted && i + 1 < field.size()) {
            piece += field.at(++i);
            continue;
        }
        if (c == ';' && !quoted) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    Parameters result;
    result.value = pieces.takeFirst().trimmed().toLower();
    for (const QByteArray& p : std::as_const(pieces)) {
        const qsizetype eq = p.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray name = p.left(eq).trimmed().toLower();
        QByteArray value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        value.replace('"', QByteArray());
        if (name.endsWith('*')) {
            name.chop(1);
            const QByteArrayList parts = value.split('\'');
            if (parts.size() == 3) {
                result.params.insert(
                    name, DecodeCharset(QByteArray::fromPercentEncoding(parts.at(2)), parts.at(0)));
                continue;
            }
        }
        result.params.insert(name, DecodeHeader(value));
    }
    return result;
}

QByteArray decodeTransfer(const QByteArray& body, const QByteArray& encoding) {
    if (encoding == "base64")
        return QByteArray::fromBase64(body);
    if (encoding == "quoted-printable")
        return DecodeQuotedPrintable(body);
    return body;
}

// One encoded word's text ("B" or "Q" encoding).
QByteArray decodeWord(const QByteArray& encoding, const QByteArray& text) {
    if (encoding.compare("B", Qt::CaseInsensitive) == 0)
        return QByteArray::fromBase64(text);
    QByteArray spaced = text;
    spaced.replace('_', ' ');
    return DecodeQuotedPrintable(spaced);
}

QString entity(const QString& name) {
    static const QHash<QString, QString> named = {
        {u"amp"_s, u"&"_s},    {u"lt"_s, u"<"_s},     {u"gt"_s, u">"_s},     {u"quot"_s, u"\""_s},
        {u"apos"_s, u"'"_s},   {u"nbsp"_s, u" "_s},   {u"euro"_s, u"€"_s},   {u"copy"_s, u"©"_s},
        {u"reg"_s, u"®"_s},    {u"egrave"_s, u"è"_s}, {u"eacute"_s, u"é"_s}, {u"agrave"_s, u"à"_s},
        {u"igrave"_s, u"ì"_s}, {u"ograve"_s, u"ò"_s}, {u"ugrave"_s, u"ù"_s}, {u"Egrave"_s, u"È"_s},
        {u"hellip"_s, u"…"_s}, {u"laquo"_s, u"«"_s},  {u"raquo"_s, u"»"_s},  {u"ndash"_s, u"–"_s},
        {u"mdash"_s, u"—"_s},  {u"rsquo"_s, u"’"_s},  {u"lsquo"_s, u"‘"_s},  {u"rdquo"_s, u"”"_s},
        {u"ldquo"_s, u"“"_s},  {u"bull"_s, u"•"_s},   {u"middot"_s, u"·"_s},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                      : name.mid(1).toUInt(&ok);
        if (ok && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code)))
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        return QString();
    }
    return named.value(name);
}

// Text of an HTML document: markup dropped (scripts, styles and the head with their
// contents), block ends as line breaks, entities decoded, a link's address after its text.
QString htmlText(const QString& html) {
    static const QStringList blocks = {u"br"_s, u"p"_s,     u"div"_s, u"tr"_s,        u"li"_s,
                                       u"h1"_s, u"h2"_s,    u"h3"_s,  u"h4"_s,        u"h5"_s,
                                       u"h6"_s, u"table"_s, u"hr"_s,  u"blockquote"_s};
    static const QStringList hidden = {u"script"_s, u"style"_s, u"head"_s, u"title"_s};
    QString out;
    QString link;
    bool space = false;
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html.at(i);
        if (c == u'<') {
            if (html.mid(i, 4) == u"<!--") {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i);
            if (end < 0)
                break;
            const QString tag = html.mid(i + 1, end - i - 1);
            i = end + 1;
            const bool closing = tag.startsWith(u'/');
            const QString name =
                tag.mid(closing ? 1 : 0).section(QRegularExpression(u"[\\s/]"_s), 0, 0).toLower();
            if (!closing && hidden.contains(name)) {
                const qsizetype close = html.indexOf(u"</"_s + name, i, Qt::CaseInsensitive);
                const qsizetype after = close < 0 ? -1 : html.indexOf(u'>', close);
                i = after < 0 ? html.size() : after + 1;
                continue;
            }
            if (blocks.contains(name)) {
                out += u'\n';
                space = false;
            } else if (name == u"a" && !closing) {
                static const QRegularExpression href(u"href\\s*=\\s*[\"']?([^\"'\\s>]+)"_s,
                                                     QRegularExpression::CaseInsensitiveOption);
                link = href.match(tag).captured(1);
            } else if (name == u"a" && closing && !link.isEmpty()) {
                if (!out.endsWith(link))
                    out += u" <"_s + link + u'>';
                link.clear();
            } else if (name == u"img" && !closing) {
                out += u"[immagine]"_s;
            }
            continue;
        }
        if (c.isSpace()) {
            space = true;
            ++i;
            continue;
        }
        if (space && !out.isEmpty() && !out.endsWith(u'\n'))
            out += u' ';
        space = false;
        if (c == u'&') {
            const qsizetype semi = html.indexOf(u';', i);
            if (semi > i && semi - i <= 10) {
                const QString decoded = entity(html.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty() || html.at(i + 1) == u'#') {
                    out += decoded;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    // At most one empty line in a row.
    QStringList kept;
    for (const QString& line : out.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() && (kept.isEmpty() || kept.constLast().isEmpty()))
            continue;
        kept << trimmed;
    }
    return kept.join(u'\n').trimmed();
}

QString sizeText(qsizetype bytes) {
    return QLocale::system().formattedDataSize(bytes, 0);
}

class Preview {
public:
    explicit Preview(qsizetype limit) : m_limit(limit) {}

    void headers(const QByteArray& block) {
        const struct {
            const char* field;
            QString caption;
        } shown[] = {{"From", u"Da: "_s},
                     {"To", u"A: "_s},
                     {"Cc", u"Cc: "_s},
                     {"Date", u"Data: "_s},
                     {"Subject", u"Oggetto: "_s}};
        for (const auto& field : shown) {
            const QByteArray value = HeaderField(block, field.field);
            if (!value.isEmpty())
                add(field.caption + DecodeHeader(value) + u'\n');
        }
        add(u"\n"_s);
    }

    void entity(const QByteArray& bytes, int depth) {
        const QByteArray head = HeaderBlock(bytes);
        const QByteArray body = bytes.mid(bodyStart(bytes));
        Parameters type = parseParameters(HeaderField(head, "Content-Type"));
        if (type.value.isEmpty() || !type.value.contains('/'))
            type.value = "text/plain";
        const QByteArray encoding =
            HeaderField(head, "Content-Transfer-Encoding").trimmed().toLower();
        const Parameters disposition = parseParameters(HeaderField(head, "Content-Disposition"));
        const QString name = disposition.params.value("filename", type.params.value("name"));
        const bool attachment = disposition.value == "attachment";

        if (type.value.startsWith("multipart/") && depth < kMaxDepth) {
            multipart(type, body, depth);
        } else if (type.value == "message/rfc822" && depth < kMaxDepth) {
            add(u"\n--- Messaggio allegato ---\n"_s);
            const QByteArray inner = decodeTransfer(body, encoding);
            headers(HeaderBlock(inner));
            entity(inner, depth + 1);
        } else if (type.value.startsWith("text/") && !attachment) {
            const QString text = DecodeCharset(decodeTransfer(body, encoding),
                                               type.params.value("charset").toLatin1());
            if (type.value == "text/html")
                add(htmlText(text) + u'\n');
            else
                add(QString(text).replace(u"\r\n"_s, u"\n"_s));
        } else {
            const QByteArray decoded = decodeTransfer(body, encoding);
            add(u"\n[Allegato: "_s + (name.isEmpty() ? u"senza nome"_s : name) + u" (" +
                QString::fromLatin1(type.value) + u", " + sizeText(decoded.size()) + u")]\n");
        }
    }

    QString text() const { return m_text; }

private:
    void multipart(const Parameters& type, const QByteArray& body, int depth) {
        const QByteArray boundary = type.params.value("boundary").toLatin1();
        QList<QByteArray> parts;
        if (!boundary.isEmpty()) {
            const QByteArray delimiter = "--" + boundary;
            QByteArray part;
            bool inside = false;
            for (const QByteArray& line : lines(body)) {
                if (line.startsWith(delimiter)) {
                    if (inside)
                        parts << part;
                    part.clear();
                    inside = !line.mid(delimiter.size()).startsWith("--");
                    if (!inside)
                        break;
                    continue;
                }
                if (inside)
                    part += line + "\r\n";
            }
            if (inside)
                parts << part;
        }
        if (parts.isEmpty()) {
            add(QString::fromUtf8(body));
            return;
        }
        if (type.value == "multipart/alternative") {
            // The plain text when there is one, else the first alternative.
            for (const QByteArray& part : std::as_const(parts)) {
                const QByteArray partType =
                    parseParameters(HeaderField(HeaderBlock(part), "Content-Type")).value;
                if (partType.isEmpty() || partType == "text/plain") {
                    entity(part, depth + 1);
                    return;
                }
            }
            entity(parts.first(), depth + 1);
            return;
        }
        for (const QByteArray& part : std::as_const(parts))
            entity(part, depth + 1);
    }

    void add(const QString& text) {
        if (m_text.size() >= m_limit)
            return;
        m_text += text;
        if (m_text.size() >= m_limit) {
            m_text.truncate(m_limit);
            m_text += u"\n[…]"_s;
        }
    }

    qsizetype m_limit;
    QString m_text;
};

} // namespace

QByteArray HeaderBlock(const QByteArray& message) {
    const qsizetype start = bodyStart(message);
    QByteArray block = message.left(start);
    // Without the empty line that ends it.
    if (block.endsWith("\r\n\r\n"))
        block.chop(2);
    else if (block.endsWith("\n\n"))
        block.chop(1);
    else if (block == "\r\n" || block == "\n")
        block.clear();
    return block;
}

QByteArray HeaderField(const QByteArray& headers, QByteArrayView name) {
    QByteArray value;
    bool inField = false;
    for (const QByteArray& line : lines(headers)) {
        if (inField) {
            if (line.startsWith(' ') || line.startsWith('\t')) {
                value += line;
                continue;
            }
            break;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            value = line.mid(colon + 1);
            inField = true;
        }
    }
    return value.trimmed();
}

QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    const QByteArray name = charset.trimmed().toLower();
    if (!name.isEmpty() && name != "us-ascii" && name != "ascii") {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString DecodeHeader(const QByteArray& folded) {
    static const QRegularExpression word(u"=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="_s);
    // Unfolded: a line break and the blank after it are one blank.
    QByteArray value = folded;
    value.replace("\r\n", QByteArray()).replace('\n', QByteArray());
    const QString latin = QString::fromLatin1(value);
    QString out;
    qsizetype at = 0;
    bool lastWasWord = false;
    auto it = word.globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray between = value.mid(at, m.capturedStart() - at);
        // Blanks between two encoded words are not part of the text.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += DecodeCharset(between, QByteArray());
        const QByteArray charset = m.captured(1).section(u'*', 0, 0).toLatin1();
        out +=
            DecodeCharset(decodeWord(m.captured(2).toLatin1(), m.captured(3).toLatin1()), charset);
        at = m.capturedEnd();
        lastWasWord = true;
    }
    out += DecodeCharset(value.mid(at), QByteArray());
    for (QChar& c : out) {
        if (c == u'\r' || c == u'\t')
            c = u' ';
    }
    return out;
}

QString PreviewText(const QByteArray& message, qsizetype limit) {
    Preview preview(limit);
    preview.headers(HeaderBlock(message));
    preview.entity(message, 0);
    return preview.text();
}

} // namespace nettoria

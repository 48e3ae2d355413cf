/*
 * Turns a stored message's bytes into readable text. PreviewText prints the main header fields,
 * then hands the whole message to Preview::entity. That function reads each entity's Content-Type
 * and either recurses into multipart parts and attached messages (to kMaxDepth levels), decodes
 * text parts (HTML through htmlText), or prints one line naming the part. Every piece of output
 * goes through Preview::add, which enforces the character limit. HeaderBlock, HeaderField and
 * bodyStart split entities into header and body for both the public functions and the preview.
 */
#include "deleted/mail_text.h"

#include "core/mime.h"

#include <QByteArrayList>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Deeper nesting than any real message: a part beyond it is only named.
constexpr int kMaxDepth = 20;

// The lines of `bytes`, each without its LF or CR LF.
QByteArrayList lines(const QByteArray& bytes) {
    // A trailing LF leaves one last empty element, which the callers treat as an empty line.
    QByteArrayList out = bytes.split('\n');
    for (QByteArray& line : out) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return out;
}

// Where the body of an entity starts: after the first empty line (at the end when none).
qsizetype bodyStart(const QByteArray& entity) {
    // Lines are scanned one by one. For "A: b\r\n\r\nX", the first line has length 5 and is
    // skipped. At index 6 the line is a lone CR, so the result is 8, the position of 'X'.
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

// The main part of a structured header value ("text/plain") in lower case.
QByteArray mainValue(const QByteArray& field) {
    return MimeValue(field).toByteArray().toLower();
}

// A parameter of a structured header value as a person reads it: its extended form
// (name*=charset'language'text, RFC 2231) decoded when it has one, else its encoded words.
QString parameterText(const QByteArray& field, const QByteArray& name) {
    // With the form charset'language'text, split yields exactly three pieces:
    // "utf-8'it'report.pdf" gives the text "report.pdf", percent-decoded and then decoded as
    // utf-8. Any other number of pieces, including a text holding an apostrophe, falls back to the
    // plain parameter.
    const QByteArrayList extended = MimeParameter(field, QByteArray(name + '*')).split('\'');
    if (extended.size() == 3)
        return DecodeCharset(QByteArray::fromPercentEncoding(extended.at(2)), extended.at(0));
    return DecodeHeader(MimeParameter(field, name));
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
    // A numeric reference is hex after "#x" or "#X" and decimal after "#". Zero, values above
    // 0x10FFFF, non-printable characters and unparsable digits all give an empty string.
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                      : name.mid(1).toUInt(&ok);
        if (ok && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code)))
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        return QString();
    }
    // An unknown name gives an empty string, which htmlText takes as "not an entity".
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
            // A comment with no closing "-->" swallows the rest of the document.
            if (html.mid(i, 4) == u"<!--") {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                i = end < 0 ? html.size() : end + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i);
            // A '<' that has no '>' after it ends the text there.
            if (end < 0)
                break;
            const QString tag = html.mid(i + 1, end - i - 1);
            i = end + 1;
            const bool closing = tag.startsWith(u'/');
            // The name is the tag's first word before whitespace or a slash, in lower case, so
            // "BR/" and "br class=x" both give "br".
            const QString name =
                tag.mid(closing ? 1 : 0).section(QRegularExpression(u"[\\s/]"_s), 0, 0).toLower();
            // The whole element is skipped up to the '>' after the next "</name", compared without
            // case. With no closing tag, everything after it is dropped.
            if (!closing && hidden.contains(name)) {
                const qsizetype close = html.indexOf(u"</"_s + name, i, Qt::CaseInsensitive);
                const qsizetype after = close < 0 ? -1 : html.indexOf(u'>', close);
                i = after < 0 ? html.size() : after + 1;
                continue;
            }
            // Opening and closing tags of a block both give a line break.
            if (blocks.contains(name)) {
                out += u'\n';
                space = false;
            } else if (name == u"a" && !closing) {
                static const QRegularExpression href(u"href\\s*=\\s*[\"']?([^\"'\\s>]+)"_s,
                                                     QRegularExpression::CaseInsensitiveOption);
                // The address is kept without its quotes until the closing </a>.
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
        // Runs of whitespace become one space, written only before the next visible character and
        // never at the start of the text or of a line.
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
            // An entity is decoded only when its ';' lies within 10 characters: "&amp;" has semi -
            // i = 4.
            if (semi > i && semi - i <= 10) {
                const QString decoded = entity(html.mid(i + 1, semi - i - 1));
                // An unknown named entity leaves the '&' as plain text. A numeric reference that
                // fails to decode is dropped along with its digits.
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
    // Lines are trimmed, leading empty lines are dropped, and runs of empty lines shrink to one.
    for (const QString& line : out.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() && (kept.isEmpty() || kept.constLast().isEmpty()))
            continue;
        kept << trimmed;
    }
    return kept.join(u'\n').trimmed();
}

QString sizeText(qsizetype bytes) {
    // Zero decimals, in the system locale's units.
    return QLocale::system().formattedDataSize(bytes, 0);
}

// Builds the preview text of one message, recursing through its MIME structure. Every piece goes
// through add, which caps the text at m_limit.
class Preview {
public:
    explicit Preview(qsizetype limit) : m_limit(limit) {}

    // The captions are the Italian labels of the five shown fields. Missing fields are left out,
    // and a blank line follows the list.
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
        const QByteArray typeField = HeaderField(head, "Content-Type");
        QByteArray type = mainValue(typeField);
        // A missing type, or one without '/', is read as text/plain.
        if (type.isEmpty() || !type.contains('/'))
            type = "text/plain";
        const TransferEncoding encoding =
            TransferEncodingOf(HeaderField(head, "Content-Transfer-Encoding"));
        const QByteArray dispositionField = HeaderField(head, "Content-Disposition");
        // The disposition's filename takes precedence over the type's name.
        QString name = parameterText(dispositionField, "filename");
        if (name.isEmpty())
            name = parameterText(typeField, "name");
        const bool attachment = mainValue(dispositionField) == "attachment";

        // Past kMaxDepth, a multipart or attached message falls to the last branch and is only
        // named.
        if (type.startsWith("multipart/") && depth < kMaxDepth) {
            multipart(type, MimeParameter(typeField, "boundary"), body, depth);
        } else if (type == "message/rfc822" && depth < kMaxDepth) {
            add(u"\n--- Messaggio allegato ---\n"_s);
            const QByteArray inner = DecodeTransfer(body, encoding);
            // The attached message's headers are printed first, then its own structure is read one
            // level deeper.
            headers(HeaderBlock(inner));
            entity(inner, depth + 1);
        } else if (type.startsWith("text/") && !attachment) {
            const QString text =
                DecodeCharset(DecodeTransfer(body, encoding), MimeParameter(typeField, "charset"));
            if (type == "text/html")
                add(htmlText(text) + u'\n');
            else
                add(QString(text).replace(u"\r\n"_s, u"\n"_s));
        } else {
            // The size shown is the decoded size, not the size of the encoded body.
            const QByteArray decoded = DecodeTransfer(body, encoding);
            add(u"\n[Allegato: "_s + (name.isEmpty() ? u"senza nome"_s : name) + u" (" +
                QString::fromLatin1(type) + u", " + sizeText(decoded.size()) + u")]\n");
        }
    }

    QString text() const { return m_text; }

private:
    void multipart(const QByteArray& type, const QByteArray& boundary, const QByteArray& body,
                   int depth) {
        // The parts of this level; a part that is multipart itself is read by its own entity.
        QList<QByteArray> parts;
        if (!boundary.isEmpty()) {
            MultipartWalker walker(boundary);
            for (const QByteArray& line : lines(body)) {
                switch (walker.feed(line)) {
                case MultipartWalker::Line::Boundary:
                    // Each boundary line opens a new part; the lines that follow are joined back
                    // with CR LF, so each part is an entity in its own right.
                    parts << QByteArray();
                    break;
                case MultipartWalker::Line::Header:
                case MultipartWalker::Line::HeadersEnd:
                case MultipartWalker::Line::Body:
                    parts.last() += line + "\r\n";
                    break;
                case MultipartWalker::Line::Closing:
                case MultipartWalker::Line::Outside:
                    break;
                }
            }
        }
        // With no boundary, or no part found, the body is shown raw as UTF-8.
        if (parts.isEmpty()) {
            add(QString::fromUtf8(body));
            return;
        }
        if (type == "multipart/alternative") {
            // The plain text when there is one, else the first alternative.
            for (const QByteArray& part : std::as_const(parts)) {
                const QByteArray partType =
                    mainValue(HeaderField(HeaderBlock(part), "Content-Type"));
                // A part with no Content-Type counts as plain text here, matching the text/plain
                // default in entity.
                if (partType.isEmpty() || partType == "text/plain") {
                    entity(part, depth + 1);
                    return;
                }
            }
            entity(parts.first(), depth + 1);
            return;
        }
        // Every other multipart kind shows all its parts in order.
        for (const QByteArray& part : std::as_const(parts))
            entity(part, depth + 1);
    }

    void add(const QString& text) {
        // Once the limit is reached, later text is ignored. Text that crosses the limit is cut and
        // marked with "\n[…]", so the result can be four characters longer than m_limit.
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
    // "A: b\r\n\r\nX" gives "A: b\r\n\r\n" here and "A: b\r\n" after the chop. A message starting
    // with an empty line has an empty header block.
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
            // A continuation is appended without its line break and keeps its leading blank:
            // "Subject: a" then " b" gives "a b" after trimming.
            if (line.startsWith(' ') || line.startsWith('\t')) {
                value += line;
                continue;
            }
            // Only the first matching field is read; the scan stops at the line after it.
            break;
        }
        const qsizetype colon = line.indexOf(':');
        // colon > 0 means a line starting with ':' never matches. Spaces before the colon are
        // ignored.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            value = line.mid(colon + 1);
            inField = true;
        }
    }
    return value.trimmed();
}

QString PreviewText(const QByteArray& message, qsizetype limit) {
    Preview preview(limit);
    preview.headers(HeaderBlock(message));
    preview.entity(message, 0);
    return preview.text();
}

} // namespace nettoria

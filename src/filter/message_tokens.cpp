/*
 * Cuts one mail message (a POP3 TOP-style text: header lines, an empty line, body lines) into
 * short string tokens and turns them into 64-bit hashes. A Tokenizer reads the message line by
 * line, gathers the unfolded header fields and sends tokens for them under prefixes such as "h:",
 * "subject:" and "received:". It then walks the body with a MultipartWalker, decodes each text
 * part into one buffer and cuts that buffer into words at every boundary. Every token goes to a
 * callback as a view of a reused buffer, so it is only valid during that call. uniqueHashes hashes
 * the tokens and keeps each hash once. MessageTokens keeps all of them, and HeaderIdentityTokens
 * keeps only header tokens that are not about the message's make or its recipients.
 */
#include "filter/message_tokens.h"

#include "core/mime.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <string>

namespace nettoria {

namespace {

using Sink = std::function<void(std::string_view)>;

// Bounds on what one message may make the tokenizer hold: an unfolded header field, the
// decoded text of one body part.
constexpr std::size_t kMaxField = 16 * 1024;
// decode() checks this before each line, so a part's text can pass it by the decoded output of one
// line.
constexpr std::size_t kMaxPart = 256 * 1024;
// Words shorter than this say nothing; longer ones are summed up by their first character
// and length (a URL-less run of letters that long is a name, a hash or encoded text).
constexpr std::size_t kShortest = 3;
// Words of 3 to 12 characters are kept whole and lower-cased; longer ones become "skip:" tokens (a
// 27-letter word beginning with "Q" gives "skip:q:20").
constexpr std::size_t kLongest = 12;
// The longest header value kept whole as a token (a mail program's name and version).
constexpr std::size_t kWholeValue = 40;

// ASCII only: bytes of UTF-8 or other multibyte text pass unchanged, so words in other scripts
// keep their case.
constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII letters only; isHostName and subjectShape rely on this.
constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isOneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Wraps the same bytes without copying, so the string_view's data must outlive the returned view.
QByteArrayView view(std::string_view s) {
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

std::string parameterOf(std::string_view value, const char* name) {
    return MimeParameter(view(value), name).toStdString();
}

std::string lowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

// The position of `needle` (lower case) in `s` in any case.
std::size_t findNoCase(std::string_view s, std::string_view needle) {
    if (needle.size() > s.size())
        return std::string_view::npos;
    // Only `s` is lowered, so `needle` must already be lower case; an empty needle matches at 0.
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(s[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // The search runs over just the first prefix.size() bytes, so a later match cannot count.
    return s.size() >= prefix.size() && findNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// The make of a text, which a program that makes such texts repeats: letters become "a"
// (capitals "A"), digits "9", and a run of one kind counts once ("vcq7_2gk15" gives
// "a9_9a9"). Cut at `limit` characters.
std::string shapeOf(std::string_view s, std::size_t limit = 16) {
    // The limit counts shape characters, not input characters; other characters stand for
    // themselves and collapse the same way ("Hello42" gives "Aa9", "--" gives "-").
    std::string shape;
    for (const char c : s) {
        const char kind = isDigit(c)               ? '9'
                          : (c >= 'a' && c <= 'z') ? 'a'
                          : (c >= 'A' && c <= 'Z') ? 'A'
                                                   : c;
        if (shape.empty() || shape.back() != kind)
            shape.push_back(kind);
        if (shape.size() >= limit)
            break;
    }
    return shape;
}

// A host name: dotted labels, the last of them letters (not a version number).
bool isHostName(std::string_view s) {
    const std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || s.size() - dot < 3)
        return false;
    return std::all_of(s.begin() + dot + 1, s.end(), isAlpha);
}

// Loopback, private and link-local IPv4 addresses: the user's own network.
bool isPrivateAddress(std::string_view quad) {
    // Only called on strings that passed isDottedQuad, so the dots searched for are there; each
    // octet is read as digits up to the next non-digit.
    const auto octet = [&](int n) {
        std::size_t pos = 0;
        for (int i = 0; i < n; ++i)
            pos = quad.find('.', pos) + 1;
        int value = 0;
        while (pos < quad.size() && isDigit(quad[pos]))
            value = value * 10 + (quad[pos++] - '0');
        return value;
    };
    const int a = octet(0);
    const int b = octet(1);
    return a == 127 || a == 10 || a == 0 || (a == 192 && b == 168) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254);
}

// Only the characters and the count of dots are checked, not the length or value of each octet.
bool isDottedQuad(std::string_view s) {
    int dots = 0;
    for (const char c : s) {
        if (c == '.')
            ++dots;
        else if (!isDigit(c))
            return false;
    }
    return dots == 3;
}

// One header field after unfolding: the value is trimmed and cut to kMaxField bytes.
struct Field {
    std::string name; // lower case
    std::string value;
};

// What a MIME part holds and how its lines are encoded.
struct Part {
    // A part with no Content-Type counts as text.
    bool text = true;
    bool html = false;
    TransferEncoding encoding = TransferEncoding::Plain;
    std::string boundary; // set for a multipart part
};

// One instance reads one message and holds views into it. m_token and m_prefix are reused buffers,
// so each token handed to the sink is valid only until the next add.
class Tokenizer {
public:
    explicit Tokenizer(const Sink& sink) : m_sink(sink) {}

    // The header ends at the first empty line; because nextLine removes one leading dot, a line
    // holding only "." also ends it.
    void run(QByteArrayView message) {
        m_message = std::string_view(message.data(), std::size_t(message.size()));
        m_pos = 0;
        std::vector<Field> fields;
        std::string_view line;
        // Set only when an empty line is found; a message without one gives header tokens alone.
        bool hasBody = false;
        while (nextLine(line)) {
            if (line.empty()) {
                hasBody = true;
                break;
            }
            addHeaderLine(fields, line);
        }
        // The top header with an empty scope: this is the only call that adds "missing:" tokens,
        // and its Part gives the boundary the body walk starts from.
        const Part top = headerTokens(fields, "");
        if (hasBody)
            body(top);
    }

private:
    // Returns the next line without its LF, a trailing CR and one leading dot. A last line without
    // a newline is still returned, and m_pos always moves past the newline.
    bool nextLine(std::string_view& line) {
        if (m_pos >= m_message.size())
            return false;
        std::size_t end = m_message.find('\n', m_pos);
        const std::size_t next = end == std::string_view::npos ? m_message.size() : end + 1;
        if (end == std::string_view::npos)
            end = m_message.size();
        line = m_message.substr(m_pos, end - m_pos);
        m_pos = next;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '.')
            line.remove_prefix(1); // the server's byte-stuffing
        return true;
    }

    // A line that begins with a blank continues the last field and is joined with one space, up to
    // kMaxField. Otherwise the name is the text before a colon, which must sit within the first 60
    // characters. "Subject: Hi" gives name "subject" and value "Hi"; lines without a usable colon
    // are dropped.
    static void addHeaderLine(std::vector<Field>& fields, std::string_view line) {
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            std::string& value = fields.back().value;
            if (value.size() < kMaxField) {
                value.push_back(' ');
                // value.size() was below kMaxField before the space was added, so it is now at
                // most kMaxField and the subtraction cannot wrap.
                value.append(trim(line).substr(0, kMaxField - value.size()));
            }
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 60)
            return;
        fields.push_back(Field{lowerCopy(trim(line.substr(0, colon))),
                               std::string(trim(line.substr(colon + 1)).substr(0, kMaxField))});
    }

    // m_token keeps its capacity between tokens, so most tokens cost no allocation.
    void add(std::string_view prefix, std::string_view text) {
        m_token.assign(prefix);
        m_token.append(text);
        m_sink(m_token);
    }
    void add3(std::string_view a, std::string_view b, std::string_view c) {
        m_token.assign(a);
        m_token.append(b);
        m_token.append(c);
        m_sink(m_token);
    }

    // The header fields of the message (empty `scope`) or of a body part ("part:"); returns
    // what the fields say of the part's content.
    Part headerTokens(const std::vector<Field>& fields, std::string_view scope) {
        Part part;
        bool seen[5] = {};
        static constexpr std::array<std::string_view, 5> kExpected = {"message-id", "date", "to",
                                                                      "subject", "from"};
        for (const Field& field : fields) {
            const std::string& name = field.name;
            const std::string_view value = field.value;
            // Fields written on the receiving side are dropped first, so they neither give tokens
            // nor count toward `seen`.
            if (IsRecipientSideField(QByteArrayView(name.data(), qsizetype(name.size()))))
                continue;
            for (std::size_t i = 0; i < kExpected.size(); ++i)
                seen[i] = seen[i] || name == kExpected[i];
            // Gives "h:from" for the message and "part:h:content-type" for a part; names over 40
            // characters give no field-name token.
            if (name.size() <= kWholeValue)
                add3(scope, "h:", name);
            if (name == "content-type") {
                const std::string_view type = trim(value.substr(0, value.find(';')));
                const std::string lowerType = lowerCopy(type);
                // These tokens carry no scope, so a part's Content-Type gives the same token as
                // the message's.
                add("content-type:", lowerType);
                const std::string charset = lowerCopy(parameterOf(value, "charset"));
                if (!charset.empty())
                    add("charset:", charset);
                // A multipart part with a boundary has no text of its own; its children are
                // reached through walker.enter in body().
                if (lowerType.starts_with("multipart/")) {
                    // Without a boundary the parts cannot be told apart: all is text.
                    part.boundary = parameterOf(value, "boundary");
                    part.text = part.boundary.empty();
                } else {
                    // An empty type counts as text; text/html also sets `html`, so flush() strips
                    // its tags.
                    part.text = lowerType.empty() || lowerType.starts_with("text/");
                    part.html = lowerType == "text/html";
                }
                fileName(parameterOf(value, "name"));
            } else if (name == "content-transfer-encoding") {
                const std::string encoding = lowerCopy(trim(value));
                add("cte:", encoding);
                part.encoding = TransferEncodingOf(view(encoding));
            } else if (name == "content-disposition") {
                fileName(parameterOf(value, "filename"));
            } else if (!scope.empty()) {
                // Within a part, only type, encoding and disposition reach this point; any other
                // field gives just its "part:h:" token.
                continue; // a part's other fields say nothing of the message
            } else if (name == "subject") {
                std::string charset;
                // DecodeEncodedWords reports the charset it met, which becomes its own token
                // before the subject's words.
                const std::string text = DecodeEncodedWords(view(value), charset);
                if (!charset.empty())
                    add("subject:charset:", charset);
                words("subject:", text);
                subjectShape(text);
            } else if (name == "from" || name == "reply-to" || name == "sender" ||
                       name == "return-path" || name == "to" || name == "cc" ||
                       name == "errors-to") {
                addressField(name, value);
            } else if (name == "received") {
                received(value);
            } else if (name == "message-id") {
                const std::size_t at = value.rfind('@');
                std::string_view local = value.substr(0, at);
                if (!local.empty() && local.front() == '<')
                    local.remove_prefix(1);
                add("message-id:shape:", shapeOf(local));
                if (at == std::string_view::npos) {
                    add("message-id:", "no-at");
                } else {
                    std::string_view domain = value.substr(at + 1);
                    domain = domain.substr(0, domain.find('>'));
                    hostSuffixes("message-id:dom:", lowerCopy(trim(domain)));
                }
            } else if (name == "x-mailer" || name == "user-agent" || name == "x-mimeole" ||
                       name == "organization" || name == "precedence" || name == "x-priority" ||
                       name == "x-msmail-priority" || name == "importance" || name == "list-id") {
                // The first 40 characters, lower-cased, are one token, and the value's words
                // follow under "name:w:". The prefix is built in m_prefix because words() takes
                // only a view.
                const std::string whole = lowerCopy(value.substr(0, kWholeValue));
                add3(name, ":", whole);
                m_prefix.assign(name);
                m_prefix.append(":w:");
                words(m_prefix, value);
            }
        }
        // Only for the message header: each of the five expected fields not seen gives
        // "missing:<name>".
        if (scope.empty()) {
            for (std::size_t i = 0; i < kExpected.size(); ++i) {
                if (!seen[i])
                    add("missing:", kExpected[i]);
            }
        }
        return part;
    }

    // Keeps only an extension of at most four characters: "invoice.pdf.exe" gives "filename:exe".
    // A name ending in a dot gives "filename:" with nothing after it.
    void fileName(std::string_view name) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && name.size() - dot <= 5)
            add("filename:", lowerCopy(name.substr(dot + 1)));
    }

    // What a subject looks like beyond its words: shouting, exclamation marks, money, a
    // code appended after a run of blanks.
    void subjectShape(std::string_view text) {
        // "capitals" needs at least six letters with three quarters or more upper case: "FREE
        // OFFER" has 9 of 9 and qualifies, "Hello World" does not.
        int upper = 0;
        int letters = 0;
        for (const char c : text) {
            if (isAlpha(c)) {
                ++letters;
                upper += c >= 'A' && c <= 'Z';
            }
        }
        if (letters >= 6 && upper * 4 >= letters * 3)
            add("subject:shape:", "capitals");
        if (text.find("!!") != std::string_view::npos)
            add("subject:shape:", "!!");
        else if (text.find('!') != std::string_view::npos)
            add("subject:shape:", "!");
        if (text.find('$') != std::string_view::npos)
            add("subject:shape:", "$");
        const std::string_view trimmed = trim(text);
        // A code after three blanks: in "Hello   X7k2" the last blank is at 7, the three
        // characters from 5 are blanks, and the token is "subject:shape:blanks+A9a9".
        const std::size_t lastBlank = trimmed.find_last_of(" \t");
        if (lastBlank != std::string_view::npos && lastBlank >= 3 &&
            trimmed.substr(lastBlank - 2, 3) == "   ")
            add("subject:shape:", "blanks+" + shapeOf(trimmed.substr(lastBlank + 1)));
    }

    // An address field: the domains and local parts of its addresses, the other words
    // (display names, "undisclosed-recipients"), and how many addresses it names.
    void addressField(const std::string& name, std::string_view value) {
        std::string charset;
        const std::string text = DecodeEncodedWords(view(value), charset);
        const std::string_view s = text;
        m_prefix.assign(name);
        m_prefix.append(":dom:");
        const std::string domainPrefix = m_prefix;
        int addresses = 0;
        std::string rest;
        std::size_t copied = 0;
        for (std::size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
            std::size_t left = at;
            while (left > 0 && !isOneOf(s[left - 1], " <>\"(),;:[]\t"))
                --left;
            std::size_t right = at + 1;
            while (right < s.size() && !isOneOf(s[right], " <>\"(),;:[]\t"))
                ++right;
            // An '@' inside an address already taken (such as the second one in "a@b@c") starts no
            // new address.
            if (left < copied)
                continue;
            rest.append(s.substr(copied, left - copied));
            copied = right;
            ++addresses;
            // The recipients are the user and the user's lists: their addresses say nothing.
            if (name == "to" || name == "cc")
                continue;
            const std::string local = lowerCopy(s.substr(left, at - left));
            if (!local.empty() && local.size() <= 30)
                add3(name, ":local:", local);
            add3(name, ":shape:", shapeOf(s.substr(left, at - left)));
            hostSuffixes(domainPrefix, lowerCopy(s.substr(at + 1, right - at - 1)));
            // right is always past at, so the next search starts just after this address.
            at = right > at ? right - 1 : at;
        }
        if (copied < s.size())
            rest.append(s.substr(copied));
        m_prefix.assign(name);
        m_prefix.append(":w:");
        words(m_prefix, rest);
        // 0 to 3 addresses are named by their number, 4 to 10 by "4-10", more by "many": five
        // addresses give "to:count:4-10".
        if (name == "to" || name == "cc")
            add3(name, ":count:",
                 addresses < 4     ? std::string(1, char('0' + addresses))
                 : addresses <= 10 ? "4-10"
                                   : "many");
    }

    // A Received line: the names and networks (the first two and three parts of the
    // address) of the host that handed the message on. The receiving host ("by ...") and the
    // recipient ("for ...") are left out: they are the user's own mail system, which every
    // message passes, spam or not; so are private and loopback addresses.
    void received(std::string_view value) {
        // Finds the first "by " at the start or after a blank or ')', so "nearby " does not count.
        // With none found, the whole value is the sender part.
        std::size_t by = 0;
        for (by = value.find("by "); by != std::string_view::npos && by > 0 &&
                                     !isSpace(value[by - 1]) && value[by - 1] != ')';
             by = value.find("by ", by + 1)) {
        }
        const std::string_view sender = value.substr(0, by);
        std::size_t i = 0;
        // Pieces are split at blanks, brackets, '=' and quotes. Trailing dots and colons are
        // dropped, as is anything up to a last '@', so an envelope address leaves its host.
        while (i < sender.size()) {
            while (i < sender.size() && isOneOf(sender[i], " \t()[];,<>=\"'"))
                ++i;
            std::size_t end = i;
            while (end < sender.size() && !isOneOf(sender[end], " \t()[];,<>=\"'"))
                ++end;
            std::string piece = lowerCopy(sender.substr(i, end - i));
            i = end;
            while (!piece.empty() && isOneOf(piece.back(), ".:"))
                piece.pop_back();
            const std::size_t at = piece.rfind('@');
            if (at != std::string::npos)
                piece.erase(0, at + 1);
            if (isDottedQuad(piece)) {
                if (isPrivateAddress(piece))
                    continue;
                const std::size_t dot1 = piece.find('.');
                const std::size_t dot2 = piece.find('.', dot1 + 1);
                const std::size_t dot3 = piece.find('.', dot2 + 1);
                add("received:ip:", std::string_view(piece).substr(0, dot2));
                add("received:ip:", std::string_view(piece).substr(0, dot3));
            } else if (isHostName(piece)) {
                hostSuffixes("received:", piece);
                add("received:shape:", shapeOf(std::string_view(piece).substr(0, piece.find('.'))));
            }
        }
    }

    // A host name by its parts that say who it belongs to: its country (a two-letter
    // top-level domain; a generic one says nothing), its registered domain ("example.com",
    // "example.co.uk") and the whole name.
    void hostSuffixes(std::string_view prefix, std::string_view host) {
        // Trailing dots are removed; empty names and names over 100 characters give nothing, a
        // dotted quad gives only "ip", and a single label is one token.
        while (!host.empty() && host.back() == '.')
            host.remove_suffix(1);
        if (host.empty() || host.size() > 100)
            return;
        if (isDottedQuad(host)) {
            add(prefix, "ip");
            return;
        }
        const std::size_t last = host.rfind('.');
        if (last == std::string_view::npos) {
            add(prefix, host);
            return;
        }
        const std::string_view top = host.substr(last + 1);
        const bool country = top.size() == 2;
        if (country)
            add(prefix, top);
        std::size_t start = host.rfind('.', last - 1);
        // Under a country, short second-level labels (co, com, ne, or) are registries.
        if (country && start != std::string_view::npos && last - start - 1 <= 3)
            start = start == 0 ? std::string_view::npos : host.rfind('.', start - 1);
        const std::string_view registered =
            start == std::string_view::npos ? host : host.substr(start + 1);
        add(prefix, registered);
        if (registered.size() != host.size())
            add(prefix, host);
    }

    void url(std::string_view chunk) {
        const std::string s = lowerCopy(chunk);
        const std::size_t scheme = s.find("://");
        std::size_t start = 0;
        if (scheme != std::string::npos) {
            start = scheme + 3;
            if (scheme <= 10)
                add("url:scheme:", std::string_view(s).substr(0, scheme));
        }
        std::size_t end = s.find_first_of("/?#:\"'<>\\", start);
        if (end == std::string::npos)
            end = s.size();
        std::string_view host = std::string_view(s).substr(start, end - start);
        const std::size_t at = host.rfind('@');
        if (at != std::string_view::npos)
            host.remove_prefix(at + 1);
        hostSuffixes("url:", host);
    }

    // Local parts over 30 characters give no token; the domain always goes through hostSuffixes
    // under "email:".
    void address(std::string_view chunk) {
        const std::size_t at = chunk.find('@');
        const std::string local = lowerCopy(chunk.substr(0, at));
        if (local.size() <= 30)
            add("email:local:", local);
        hostSuffixes("email:", lowerCopy(chunk.substr(at + 1)));
    }

    // The words of a text, each after `prefix`.
    void words(std::string_view prefix, std::string_view text) {
        // Splits only at ASCII blanks; word() then trims punctuation from each piece.
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isSpace(text[i]))
                ++i;
            std::size_t end = i;
            while (end < text.size() && !isSpace(text[end]))
                ++end;
            if (end > i)
                word(prefix, text.substr(i, end - i));
            i = end;
        }
    }

    // URLs and addresses are tested before length and give "url:" and "email:" tokens without
    // `prefix`, so a link in the subject and one in the body give the same tokens. An address
    // needs an '@' after the first character and a dot after that '@'.
    void word(std::string_view prefix, std::string_view chunk) {
        while (!chunk.empty() && isOneOf(chunk.front(), "\"'([{<*"))
            chunk.remove_prefix(1);
        while (!chunk.empty() && isOneOf(chunk.back(), "\"')]}>.,;:!?*"))
            chunk.remove_suffix(1);
        if (chunk.empty())
            return;
        if (chunk.find("://") != std::string_view::npos || startsWithNoCase(chunk, "www.")) {
            url(chunk);
            return;
        }
        const std::size_t at = chunk.find('@');
        if (at != std::string_view::npos && at > 0 &&
            chunk.find('.', at) != std::string_view::npos) {
            address(chunk);
            return;
        }
        if (chunk.size() < kShortest)
            return;
        if (chunk.size() > kLongest) {
            m_token.assign(prefix);
            m_token.append("skip:");
            m_token.push_back(lower(chunk.front()));
            m_token.push_back(':');
            // The length is rounded down to tens: 13 to 19 characters give 10.
            m_token.append(std::to_string(chunk.size() / 10 * 10));
            m_sink(m_token);
            return;
        }
        // The chunk is lower-cased in place after the prefix, so the token is built once.
        m_token.assign(prefix);
        const std::size_t start = m_token.size();
        m_token.append(chunk);
        for (std::size_t i = start; i < m_token.size(); ++i)
            m_token[i] = lower(m_token[i]);
        m_sink(m_token);
    }

    // HTML: the text between the tags and the links of the tags; comments vanish (they are
    // put inside words to hide them), tags part words.
    void html(std::string_view s) {
        // Each tag becomes a blank, so "Buy<b>now" gives two words, while a comment vanishes, so
        // "ab<!--x-->cd" reads as "abcd". An unclosed tag or comment takes the rest of the text,
        // and an entity counts only when its ';' is within eight characters.
        std::string text;
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '<') {
                if (s.substr(i, 4) == "<!--") {
                    const std::size_t end = s.find("-->", i + 4);
                    i = end == std::string_view::npos ? s.size() : end + 3;
                    continue;
                }
                const std::size_t end = s.find('>', i + 1);
                const std::string_view tag = s.substr(
                    i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
                links(tag);
                text.push_back(' ');
                i = end == std::string_view::npos ? s.size() : end + 1;
            } else if (c == '&') {
                const std::size_t semi = s.find(';', i + 1);
                if (semi != std::string_view::npos && semi - i <= 8) {
                    entity(s.substr(i + 1, semi - i - 1), text);
                    i = semi + 1;
                } else {
                    text.push_back(c);
                    ++i;
                }
            } else {
                text.push_back(c);
                ++i;
            }
        }
        words("", text);
    }

    // Only decimal numeric entities are read: codes 1 to 255 become that byte and other codes a
    // blank. A hexadecimal form, or one that passes 1000 before its last digit, adds nothing,
    // though html() still skips its text.
    static void entity(std::string_view name, std::string& text) {
        if (!name.empty() && name.front() == '#') {
            int code = 0;
            for (const char c : name.substr(1)) {
                if (!isDigit(c) || code > 1000)
                    return;
                code = code * 10 + (c - '0');
            }
            text.push_back(code < 256 && code > 0 ? char(code) : ' ');
        } else if (name == "amp") {
            text.push_back('&');
        } else if (name == "lt") {
            text.push_back('<');
        } else if (name == "gt") {
            text.push_back('>');
        } else if (name == "quot") {
            text.push_back('"');
        } else {
            text.push_back(' '); // &nbsp; and the rest
        }
    }

    // The addresses a tag points to (href, src, action).
    void links(std::string_view tag) {
        // The attribute name is found in any case and also inside a longer name ("data-href"), but
        // it counts only when '=' follows. A quoted value runs to the matching quote, an unquoted
        // one to the next blank.
        for (const std::string_view attribute : {"href", "src", "action"}) {
            std::size_t from = 0;
            for (;;) {
                const std::size_t at = findNoCase(tag.substr(from), attribute);
                if (at == std::string_view::npos)
                    break;
                std::size_t i = from + at + attribute.size();
                from = i;
                while (i < tag.size() && isSpace(tag[i]))
                    ++i;
                if (i >= tag.size() || tag[i] != '=')
                    continue;
                ++i;
                while (i < tag.size() && isSpace(tag[i]))
                    ++i;
                std::size_t end = i;
                if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                    const char quote = tag[i++];
                    end = tag.find(quote, i);
                    if (end == std::string_view::npos)
                        end = tag.size();
                } else {
                    while (end < tag.size() && !isSpace(tag[end]))
                        ++end;
                }
                const std::string_view target = trim(tag.substr(i, end - i));
                if (startsWithNoCase(target, "mailto:")) {
                    // Without a '?', the subtraction wraps and substr takes the rest of the
                    // target.
                    const std::string_view mail = target.substr(7, target.find('?') - 7);
                    if (mail.find('@') != std::string_view::npos)
                        address(mail);
                } else if (target.find("://") != std::string_view::npos ||
                           startsWithNoCase(target, "www.")) {
                    url(target);
                }
                // The search for the same attribute goes on after this value, so a tag can give
                // several links.
                from = end;
            }
        }
    }

    // The body: MIME parts are followed by their boundaries; the text of each text part is
    // decoded and cut into words; the preamble, the epilogue and other parts only give their
    // header tokens.
    void body(const Part& top) {
        // The walker starts with the top boundary, which is empty when the message is not
        // multipart, and classifies each line. At a boundary the text gathered so far is flushed
        // with the Part it was read under. That Part stays in use until the next part's header
        // ends.
        MultipartWalker walker(view(top.boundary));
        std::vector<Field> partFields;
        Part part = top;
        std::string_view line;
        while (nextLine(line)) {
            switch (walker.feed(view(line))) {
            case MultipartWalker::Line::Boundary:
                flush(part);
                partFields.clear();
                break;
            case MultipartWalker::Line::Closing:
                flush(part);
                break;
            case MultipartWalker::Line::Header:
                addHeaderLine(partFields, line);
                break;
            case MultipartWalker::Line::HeadersEnd:
                part = headerTokens(partFields, "part:");
                if (!part.boundary.empty())
                    walker.enter(view(part.boundary));
                break;
            case MultipartWalker::Line::Body:
                if (part.text)
                    decode(part, line);
                break;
            case MultipartWalker::Line::Outside:
                break;
            }
        }
        // Flushes what follows the last boundary, or the whole body of a single-part message.
        flush(part);
    }

    // Quoted-printable lines ending in '=' are joined to the next without a newline. Base64 goes
    // through m_base64, which carries state from line to line until flush() resets it.
    void decode(const Part& part, std::string_view line) {
        if (m_text.size() >= kMaxPart)
            return;
        switch (part.encoding) {
        case TransferEncoding::Plain:
            m_text.append(line);
            m_text.push_back('\n');
            break;
        case TransferEncoding::QuotedPrintable:
            if (!line.empty() && line.back() == '=') {
                AppendQuotedPrintable(m_text, view(line.substr(0, line.size() - 1)));
            } else {
                AppendQuotedPrintable(m_text, view(line));
                m_text.push_back('\n');
            }
            break;
        case TransferEncoding::Base64:
            m_base64.feed(view(line), m_text);
            break;
        }
    }

    // Body words get an empty prefix, so they differ from header words such as "subject:" ones.
    // Clearing the text and resetting the decoder keeps one part from running into the next.
    void flush(const Part& part) {
        if (part.html)
            html(m_text);
        else
            words("", m_text);
        m_text.clear();
        m_base64.reset();
    }

    // Held by reference: the sink must outlive the Tokenizer, as the temporary in ForEachToken
    // does.
    const Sink& m_sink;
    std::string_view m_message;
    std::size_t m_pos = 0;
    std::string m_token;
    std::string m_prefix;
    std::string m_text; // the decoded text of the current part
    Base64Decoder m_base64;
};

} // namespace

// Names fields that the receiving side adds (folder status, delivery, spam-filter marks), so
// tokens stay the same wherever a message is kept. Full names are compared whole, prefixes at the
// start, both in any case.
bool IsRecipientSideField(QByteArrayView name) {
    static const QByteArrayView kFields[] = {"status",      "x-status",      "x-keywords",
                                             "x-uid",       "x-account-key", "content-length",
                                             "lines",       "delivered-to",  "x-original-to",
                                             "envelope-to", "delivery-date", "x-delivery-date"};
    static const QByteArrayView kPrefixes[] = {"x-mozilla-", "x-evolution", "x-spam-"};
    for (const QByteArrayView field : kFields) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const QByteArrayView prefix : kPrefixes) {
        if (name.size() >= prefix.size() &&
            name.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A fresh Tokenizer for each message; the views handed to `token` are valid only during each call.
void ForEachToken(QByteArrayView message, const std::function<void(std::string_view)>& token) {
    Tokenizer(token).run(message);
}

quint64 TokenHash(std::string_view token) {
    // MurmurHash64A with a fixed seed, the bytes read little-endian: the same hash on every
    // machine and in every version, so that a store outlives the program that wrote it.
    constexpr quint64 kMultiplier = 0xc6a4a7935bd1e995ULL;
    constexpr int kShift = 47;
    constexpr quint64 kSeed = 0x4e6574746f726961ULL; // "Nettoria"
    const std::size_t size = token.size();
    quint64 hash = kSeed ^ (size * kMultiplier);
    const char* data = token.data();
    const char* const blocksEnd = data + size / 8 * 8;
    // Whole 8-byte blocks are read little-endian, so byte order on the machine does not change the
    // hash.
    for (; data != blocksEnd; data += 8) {
        quint64 block = qFromLittleEndian<quint64>(data);
        block *= kMultiplier;
        block ^= block >> kShift;
        block *= kMultiplier;
        hash ^= block;
        hash *= kMultiplier;
    }
    // The last one to seven bytes go in at bits 8i to 8i+7, read as a little-endian number. An
    // empty token skips both loops and hashes only the seed and the length.
    const std::size_t rest = size & 7;
    if (rest != 0) {
        for (std::size_t i = rest; i-- > 0;)
            hash ^= quint64(quint8(data[i])) << (8 * i);
        hash *= kMultiplier;
    }
    hash ^= hash >> kShift;
    hash *= kMultiplier;
    hash ^= hash >> kShift;
    return hash;
}

namespace {

// The hashes of the tokens that `keep` accepts, each once, kept by an open-addressing set
// that grows as the tokens come; a hash of 0 marks an empty slot, so the token whose hash is
// 0 is kept as 1.
template <class Keep> std::vector<quint64> uniqueHashes(QByteArrayView message, Keep keep) {
    std::vector<quint64> hashes;
    hashes.reserve(512);
    // The table size is always a power of two, so `mask` turns a hash into a slot and linear
    // probing wraps around.
    std::vector<quint64> table(1024, 0);
    std::size_t mask = table.size() - 1;
    const auto insert = [&](quint64 hash) {
        std::size_t i = std::size_t(hash) & mask;
        while (table[i] != 0 && table[i] != hash)
            i = (i + 1) & mask;
        if (table[i] != 0)
            return false;
        table[i] = hash;
        return true;
    };
    ForEachToken(message, [&](std::string_view token) {
        if (!keep(token))
            return;
        const quint64 hash = std::max<quint64>(TokenHash(token), 1);
        if (!insert(hash))
            return;
        hashes.push_back(hash);
        // The table grows when more than half full: the 513th hash in a 1024-slot table doubles it
        // to 2048, and every kept hash is inserted again. `hashes` keeps the order in which the
        // tokens first came.
        if (hashes.size() * 2 > table.size()) {
            table.assign(table.size() * 2, 0);
            mask = table.size() - 1;
            for (const quint64 kept : hashes)
                insert(kept);
        }
    });
    return hashes;
}

// A header token that says what the message is made of, or who receives it.
bool isMakeOrRecipient(std::string_view token) {
    static constexpr std::string_view kPrefixes[] = {
        "content-type:",      "charset:",        "cte:",        "h:",         "missing:",
        "filename:",          "x-mailer:",       "user-agent:", "x-mimeole:", "x-priority:",
        "x-msmail-priority:", "importance:",     "precedence:", "to:",        "cc:",
        "subject:charset:",   "message-id:no-at"};
    for (const std::string_view prefix : kPrefixes) {
        if (token.starts_with(prefix))
            return true;
    }
    return token.find(":shape:") != std::string_view::npos;
}

} // namespace

// Every token of header and body, each hash once.
std::vector<quint64> MessageTokens(QByteArrayView message) {
    return uniqueHashes(message, [](std::string_view) { return true; });
}

// Keeps header tokens such as subject words, sender addresses, Received hosts and networks, and
// Message-ID domains. The body is never given to the tokenizer.
std::vector<quint64> HeaderIdentityTokens(QByteArrayView message) {
    // The header ends at the first empty line; what follows is not read.
    qsizetype end = 0;
    // `end` stops at the start of the first line holding only LF or CR LF, or at the end of the
    // message when there is none.
    while (end < message.size()) {
        const qsizetype lineEnd = message.indexOf('\n', end);
        const qsizetype next = lineEnd < 0 ? message.size() : lineEnd + 1;
        const QByteArrayView line = message.sliced(end, next - end);
        if (line == "\n" || line == "\r\n")
            break;
        end = next;
    }
    // The cut text has no empty line, so the tokenizer reads only header fields.
    return uniqueHashes(message.first(end),
                        [](std::string_view token) { return !isMakeOrRecipient(token); });
}

} // namespace nettoria

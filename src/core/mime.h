#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

// Reading MIME: the transfer encodings, encoded words in header values, the parameters of a
// header value and the parts of a multipart body. One reader for every part of the program
// that looks into a message or a vCard, so that all of them read a message alike. Lenient
// throughout: what is not well formed is kept as it stands, never refused.
namespace nettoria {

enum class TransferEncoding { Plain, QuotedPrintable, Base64 };

// The encoding a Content-Transfer-Encoding value names (any case; unknown ones are Plain).
TransferEncoding TransferEncodingOf(QByteArrayView value);

// Quoted-printable appended to `out`: "=XX" is a byte, a soft line break ("=" at the end of a
// line, maybe before blanks) goes, anything else stays. For the text of an encoded word,
// `encodedWord` makes "_" a blank.
void AppendQuotedPrintable(std::string& out, QByteArrayView text, bool encodedWord = false);
void AppendQuotedPrintable(QByteArray& out, QByteArrayView text, bool encodedWord = false);
QByteArray DecodeQuotedPrintable(QByteArrayView text);

// Base64 decoding fed piece by piece (a line at a time): characters outside the alphabet
// are skipped, and "=" ends a group.
class Base64Decoder {
public:
    void feed(QByteArrayView text, std::string& out);
    void feed(QByteArrayView text, QByteArray& out);
    void reset();

private:
    template <class Out> void decode(QByteArrayView text, Out& out);
    quint32 m_bits = 0;
    int m_count = 0;
};
QByteArray DecodeBase64(QByteArrayView text);

// A whole body (line ends included) with its transfer encoding undone.
QByteArray DecodeTransfer(QByteArrayView body, TransferEncoding encoding);

// `bytes` in `charset`; an unknown or missing charset reads as UTF-8 when the bytes are
// valid UTF-8, else as Latin-1.
QString DecodeCharset(QByteArrayView bytes, QByteArrayView charset);

// One encoded word of a header value ("=?charset?B?...?=" or "=?charset?Q?...?=").
struct EncodedWord {
    qsizetype start = 0; // where "=?" begins
    qsizetype end = 0;   // just after "?="
    QByteArrayView charset;
    QByteArray bytes; // the decoded text, still in `charset`
};
// The first encoded word of `value` at or after `from`. False when there is none, or when
// the next "=?" does not begin a well-formed word: the rest of the value is then plain text.
bool NextEncodedWord(QByteArrayView value, qsizetype from, EncodedWord& word);

// A header value with its encoded words decoded in place, as bytes: the text between them
// kept as it is. `charset` gets the first word's character set in lower case when it was
// empty.
std::string DecodeEncodedWords(QByteArrayView value, std::string& charset);

// A header value as a person reads it: encoded words decoded from their charsets (the
// blanks between two of them dropped), other bytes as by DecodeCharset, line breaks and
// tabs as blanks.
QString DecodeHeader(QByteArrayView value);

// The main part of a structured header value ("text/plain" of "text/plain; charset=x"),
// trimmed, as written.
QByteArrayView MimeValue(QByteArrayView field);
// A parameter of a structured value (Content-Type, Content-Disposition): the text after
// `name=` where `name` (any case) begins a word, unquoted; empty when there is none. The
// extended form of RFC 2231 is asked for as "name*" and comes back as written.
QByteArray MimeParameter(QByteArrayView field, QByteArrayView name);

// Follows the parts of a multipart body line by line (lines without their ends). Each line
// is said to begin a part, to close a multipart (and those inside it), to be a header line
// of the part that began, the empty line that ends those headers, a body line of the
// current part, or outside every part (a preamble, an epilogue). A part that is itself
// multipart is followed into when `enter` is given its boundary after its headers; beyond
// kMaxNesting levels its lines are only Outside.
class MultipartWalker {
public:
    enum class Line { Boundary, Closing, Header, HeadersEnd, Body, Outside };
    static constexpr std::size_t kMaxNesting = 8;

    // `boundary` of the message's own multipart type; empty for a message of one part, whose
    // every line is then Body.
    explicit MultipartWalker(QByteArrayView boundary);
    Line feed(QByteArrayView line);
    // The part whose headers just ended is a multipart one with this boundary.
    void enter(QByteArrayView boundary);
    // How many multipart levels are open.
    std::size_t depth() const { return m_boundaries.size(); }

private:
    enum class State { Outside, Headers, Body };
    std::vector<QByteArray> m_boundaries;
    State m_state;
};

} // namespace nettoria

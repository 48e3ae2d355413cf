// The one MIME reader: transfer encodings, encoded words, parameters and the parts of a
// multipart body, as the tokenizer, the preview and the vCard reader all read them.
#include "core/mime.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Encoded words in B and Q form, windows-1252, a language suffix after *, and bare 8-bit bytes
// read as Latin-1 unless they form UTF-8. An unknown charset is read as UTF-8, an unclosed word is
// kept literally, and a folded line is joined with one blank.
TEST(Mime, HeaderValuesAreDecoded) {
    const struct {
        QByteArray raw;
        QString shown;
    } cases[] = {
        {"Plain text", u"Plain text"_s},
        {"=?UTF-8?B?Q2lhbyDDqA==?=", u"Ciao è"_s},
        {"=?iso-8859-1?q?caff=E8_freddo?=", u"caffè freddo"_s},
        // Blanks between encoded words are not text; around them they are.
        {"Re: =?utf-8?Q?a?= =?utf-8?Q?b?= fine", u"Re: ab fine"_s},
        {"=?windows-1252?Q?=80_10?=", u"€ 10"_s},
        {"=?utf-8*it?Q?lingua?=", u"lingua"_s},
        {"Caf\xe9 8-bit", u"Café 8-bit"_s},
        {"Caf\xc3\xa9 UTF-8", u"Café UTF-8"_s},
        {"=?x-unknown?Q?caff=C3=A8?=", u"caffè"_s},
        {"=?utf-8?Q?not closed", u"=?utf-8?Q?not closed"_s},
        {"riga\r\n\tpiegata", u"riga piegata"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHeader(c.raw), c.shown) << c.raw.constData();
}

TEST(Mime, QuotedPrintableSoftBreaksAndEscapes) {
    // =E8 becomes byte E8, and a = at a line end, CR LF or LF alike, disappears along with the
    // break. =3D becomes =, while the invalid =XY and a final lone = stay as they are.
    EXPECT_EQ(DecodeQuotedPrintable("caff=E8 =\r\nlungo=3D=\nriga=XY="), "caff\xe8 lungo=riga=XY=");
}

TEST(Mime, QuotedPrintableOfAnEncodedWordHasBlanksForUnderscores) {
    QByteArray out;
    // true selects encoded-word rules: _ becomes a blank while =5F gives a literal underscore; the
    // result is appended to out.
    AppendQuotedPrintable(out, "a_b=5Fc", true);
    EXPECT_EQ(out, "a b_c");
}

TEST(Mime, Base64IsDecodedAcrossLinesAndSkipsWhatIsNotBase64) {
    Base64Decoder decoder;
    QByteArray out;
    // Each feed appends what it decodes to out and keeps the unfinished part of a group for the
    // next call.
    decoder.feed("Q2lh", out);
    decoder.feed("by Bt\r\n", out); // a group cut by a line end and a stray blank
    decoder.feed("b25kbw==", out);
    EXPECT_EQ(out, "Ciao mondo");
    // The blank inside the second line is skipped, and the two decoded lines join with nothing
    // between them.
    EXPECT_EQ(DecodeBase64("Q2lhbw==\nbW9u ZG8="), "Ciaomondo");
}

TEST(Mime, TransferEncodingsByName) {
    // Names match without regard to case or outer blanks; other names such as 8bit give Plain,
    // which passes bytes through untouched.
    EXPECT_EQ(TransferEncodingOf(" BASE64 "), TransferEncoding::Base64);
    EXPECT_EQ(TransferEncodingOf("Quoted-Printable"), TransferEncoding::QuotedPrintable);
    EXPECT_EQ(TransferEncodingOf("8bit"), TransferEncoding::Plain);
    EXPECT_EQ(DecodeTransfer("caff=E8=\r\n!", TransferEncoding::QuotedPrintable), "caff\xe8!");
    EXPECT_EQ(DecodeTransfer("=E8", TransferEncoding::Plain), "=E8");
}

// Unlike DecodeHeader, this keeps each word's bytes in its own charset and keeps the blank between
// the two words.
TEST(Mime, EncodedWordsAsBytesKeepTheTextBetweenThem) {
    std::string charset;
    EXPECT_EQ(DecodeEncodedWords("Re: =?ISO-8859-1?Q?caff=E8?= =?utf-8?B?w6g=?= !", charset),
              "Re: caff\xe8 \xc3\xa8 !");
    // Here charset is the first word's, lowercased.
    EXPECT_EQ(charset, "iso-8859-1");
}

TEST(Mime, ParametersOfAStructuredValue) {
    const struct {
        QByteArray field;
        QByteArray name;
        QByteArray value;
    } cases[] = {
        {"text/plain; charset=\"UTF-8\"", "charset", "UTF-8"},
        {"text/plain; CHARSET = iso-8859-1 ; format=flowed", "charset", "iso-8859-1"},
        // Spam leaves out the semicolon; a blank before the name is enough.
        {"text/plain charset=us-ascii", "charset", "us-ascii"},
        {"multipart/mixed;\tboundary=\"--=_a;b\"", "boundary", "--=_a;b"},
        // "name" is not found inside "filename", nor the plain form in the extended one.
        {"attachment; filename=lettera.doc", "name", ""},
        {"attachment; filename*=utf-8''caff%C3%A8.txt", "filename", ""},
        {"attachment; filename*=utf-8''caff%C3%A8.txt", "filename*", "utf-8''caff%C3%A8.txt"},
        {"text/plain", "charset", ""},
    };
    // Quoted values are unquoted, names match without regard to case and allow blanks around =, a
    // quoted boundary may hold a ;, and a missing parameter gives an empty value.
    for (const auto& c : cases)
        EXPECT_EQ(MimeParameter(c.field, c.name), c.value) << c.field.constData();
    // Only the part before the first ; is kept, trimmed, in its original case.
    EXPECT_EQ(MimeValue(" text/HTML ; charset=x"), "text/HTML");
}

// feed classifies each line. After HeadersEnd, enter pushes the boundary found in that part's
// headers, so the next lines are read against it until its closing line.
TEST(Mime, MultipartWalkerFollowsNestedParts) {
    using L = MultipartWalker::Line;
    MultipartWalker walker("out");
    const struct {
        QByteArray line;
        L kind;
        QByteArray enter; // a boundary to follow into after this line
    } lines[] = {
        {"preamble", L::Outside, {}},
        {"--out", L::Boundary, {}},
        {"Content-Type: multipart/alternative; boundary=in", L::Header, {}},
        {"", L::HeadersEnd, "in"},
        {"inner preamble", L::Outside, {}},
        {"--in  ", L::Boundary, {}},
        {"", L::HeadersEnd, {}},
        {"plain text", L::Body, {}},
        {"--inside a line", L::Body, {}},
        {"--in--", L::Closing, {}},
        {"after the inner part", L::Outside, {}},
        {"--out", L::Boundary, {}},
        {"Content-Type: text/plain", L::Header, {}},
        {"", L::HeadersEnd, {}},
        {"second", L::Body, {}},
        {"--out--", L::Closing, {}},
        {"--out", L::Outside, {}},
    };
    // A boundary with trailing blanks still counts, and "--inside a line" is body because it is
    // not the boundary. After the outer closing line, a repeat of the boundary is Outside.
    for (const auto& l : lines) {
        EXPECT_EQ(walker.feed(l.line), l.kind) << l.line.constData();
        if (!l.enter.isEmpty())
            walker.enter(l.enter);
    }
    // Both closing lines have been seen, so no nested level is left.
    EXPECT_EQ(walker.depth(), 0u);

    // With no boundary every line is body, including one that looks like a boundary.
    MultipartWalker single({});
    EXPECT_EQ(single.feed("--out"), L::Body);
    EXPECT_EQ(single.feed(""), L::Body);
}

} // namespace
} // namespace nettoria

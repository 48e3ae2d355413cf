// Reading a kept message: header values decoded, and the preview's text of every kind of
// part, with nothing of an HTML part run or fetched.
#include "deleted/mail_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

TEST(MailText, HeaderFieldsAreFoundUnfolded) {
    const QByteArray message = "Received: a\r\n"
                               "subject: Prima parte\r\n"
                               "\tseconda parte\r\n"
                               "From: x@example.it\r\n"
                               "\r\n"
                               "Subject: nel corpo\r\n";
    const QByteArray headers = HeaderBlock(message);
    // The name is matched whatever its case, and the folded line is joined by dropping only its
    // CRLF, so the continuation's tab stays.
    EXPECT_EQ(HeaderField(headers, "Subject"), "Prima parte\tseconda parte");
    EXPECT_EQ(HeaderField(headers, "from"), "x@example.it");
    // A field absent from the header block gives an empty value, and the Subject line in the body
    // is not part of HeaderBlock's result.
    EXPECT_TRUE(HeaderField(headers, "To").isEmpty());
    // A message that opens with an empty line has no header block at all.
    EXPECT_TRUE(HeaderBlock("\r\nsolo corpo\r\n").isEmpty());
}

TEST(MailText, PreviewOfAlternativePartsShowsThePlainText) {
    const QByteArray message = "From: =?utf-8?Q?Negozio_=C3=A8?= <n@shop.example>\r\n"
                               "To: mario@example.it\r\n"
                               "Subject: Offerta\r\n"
                               "Date: Wed, 12 Mar 2025 09:30:05 +0100\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
                               "\r\n"
                               "preamble\r\n"
                               "--b1\r\n"
                               "Content-Type: text/plain; charset=iso-8859-1\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "\r\n"
                               "Prezzo: 10=80, perch=E8 s=EC.\r\n"
                               "--b1\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "\r\n"
                               "<p>HTML</p>\r\n"
                               "--b1--\r\n";
    // Of the alternative parts the text/plain one is shown, its quoted-printable decoded in its
    // declared charset, while the HTML part and the preamble before the first boundary are left
    // out. The preview opens with Da, A, Data and Oggetto lines and an empty line.
    const QString preview = PreviewText(message);
    EXPECT_TRUE(
        preview.startsWith(u"Da: Negozio è <n@shop.example>\nA: mario@example.it\n"
                           u"Data: Wed, 12 Mar 2025 09:30:05 +0100\nOggetto: Offerta\n\n"_s))
        << preview.toStdString();
    // iso-8859-1 has no euro sign: byte 0x80 is a control character there.
    EXPECT_TRUE(preview.contains(u"perchè sì."_s)) << preview.toStdString();
    EXPECT_FALSE(preview.contains(u"HTML"_s));
    EXPECT_FALSE(preview.contains(u"preamble"_s));
}

TEST(MailText, HtmlIsShownAsTextNeverRun) {
    const QByteArray html = "<html><head><title>T</title><style>p{color:red}</style></head>"
                            "<body><script>alert('x')</script><p>Caro&nbsp;cliente,</p>"
                            "<p>clicca <a href=\"https://phish.example/login\">qui</a>"
                            "<img src=\"https://track.example/pixel.gif\"> &amp; &#232;&#x20AC;"
                            "</p><!-- <p>nascosto</p> --></body></html>";
    const QByteArray message = "Subject: html\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: base64\r\n"
                               "\r\n" +
                               html.toBase64() + "\r\n";
    // The base64 body is decoded before the HTML is turned into text.
    const QString preview = PreviewText(message);
    // &nbsp; becomes a space and paragraphs are parted by an empty line. A link keeps its text
    // followed by its address in angle brackets, an image becomes [immagine] without its source,
    // and numeric references such as &#232; and &#x20AC; give è and €.
    EXPECT_TRUE(preview.contains(u"Caro cliente,\n\nclicca qui <https://phish.example/login>"
                                 u"[immagine] & è€"_s))
        << preview.toStdString();
    // Script and style content, a comment's text and the tags themselves stay out of the preview.
    for (const QString& hidden : {u"alert"_s, u"color"_s, u"pixel.gif"_s, u"nascosto"_s, u"<p>"_s})
        EXPECT_FALSE(preview.contains(hidden)) << hidden.toStdString();
}

TEST(MailText, AttachmentsAndInnerMessagesAreNamed) {
    const QByteArray message =
        "Subject: allegati\r\n"
        "Content-Type: multipart/mixed; boundary=outer\r\n"
        "\r\n"
        "--outer\r\n"
        "\r\n"
        "Testo senza tipo.\r\n"
        "--outer\r\n"
        "Content-Type: application/pdf; name=\"fattura.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename*=utf-8''fattura%20n%C2%B012.pdf\r\n"
        "\r\n" +
        QByteArray(2048, 'A').toBase64() +
        "\r\n"
        "--outer\r\n"
        "Content-Type: message/rfc822\r\n"
        "\r\n"
        "From: dentro@example.it\r\n"
        "Subject: inoltrato\r\n"
        "\r\n"
        "Corpo interno.\r\n"
        "--outer--\r\n";
    // A part with no Content-Type is shown as text. The attachment's name comes from the
    // percent-encoded UTF-8 filename* parameter, where %C2%B0 is ° and %20 is a space, rather than
    // from name=. An inner message/rfc822 part gets its own Da and Oggetto lines under a marker.
    const QString preview = PreviewText(message);
    EXPECT_TRUE(preview.contains(u"Testo senza tipo."_s));
    EXPECT_TRUE(preview.contains(u"[Allegato: fattura n°12.pdf (application/pdf, "_s))
        << preview.toStdString();
    EXPECT_TRUE(preview.contains(u"--- Messaggio allegato ---\nDa: dentro@example.it\n"
                                 u"Oggetto: inoltrato\n\nCorpo interno."_s))
        << preview.toStdString();
}

TEST(MailText, APreviewIsCutAtItsLimit) {
    const QByteArray message = "Subject: lungo\r\n\r\n" + QByteArray(10000, 'x');
    const QString preview = PreviewText(message, 100);
    // The cut keeps 100 characters of text and adds "\n[…]", four more.
    EXPECT_EQ(preview.size(), 100 + 4);
    EXPECT_TRUE(preview.endsWith(u"\n[…]"_s));
}

} // namespace
} // namespace nettoria

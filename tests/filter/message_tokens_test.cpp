/*
 * Tests the tokenizer through ForEachToken and MessageTokens: which tokens each part of a message
 * yields, that the hashed list holds each token once, that the token set of a fixed MIME message
 * never changes, and that broken input still gets through. The helper tokens gathers the visitor's
 * tokens into a set, so order and repeats are ignored and the tests only check presence or
 * absence. kMimeFixture is the fixed message; its token set is pinned by a count and a SHA-1
 * digest.
 */
#include "filter/message_tokens.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace nettoria;

namespace {

std::set<std::string> tokens(const QByteArray& message) {
    std::set<std::string> found;
    // Each string_view is copied into a std::string, so the set owns its text wherever the view
    // pointed.
    ForEachToken(message, [&](std::string_view t) { found.insert(std::string(t)); });
    return found;
}

// Every kind of MIME the reader meets: encoded words, a semicolon left out, nested
// multiparts whose boundaries begin alike, quoted-printable with a soft break, base64 HTML,
// an extended parameter, byte-stuffing.
const QByteArray kMimeFixture =
    "From: =?iso-8859-1?Q?Negozio_Caff=E8?= <Offerte@Shop.example.it>\r\n"
    "To: undisclosed-recipients:;\r\n"
    "Subject: =?utf-8?B?U2NvbnRpIGRlbCA1MCU=?= =?utf-8?Q?_oggi!!?=\r\n"
    "Content-Type: multipart/mixed; boundary=\"==out\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--==out\r\n"
    "Content-Type: multipart/alternative;\r\n"
    "\tboundary=\"==out-in\"\r\n"
    "\r\n"
    "--==out-in\r\n"
    "Content-Type: text/plain charset=windows-1252\r\n"
    "Content-Transfer-Encoding: Quoted-Printable\r\n"
    "\r\n"
    "Prezzi bass=\r\n"
    "issimi: =80 10, caff=E8=20\r\n"
    "..riga con punto\r\n"
    "--==out-in\r\n"
    "Content-Type: text/html; charset=\"utf-8\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "PGEgaHJlZj0iaHR0cDovL3d3dy5zaG9wLmV4YW1wbGUuaXQvb2ZmZXJ0YSI+T2ZmZXJ0YTwv\r\n"
    "YT4gPGI+c3VwZXI8L2I+IHNjb250bw==\r\n"
    "--==out-in--\r\n"
    "--==out\r\n"
    "Content-Type: application/pdf; name*=utf-8''listino%20prezzi.pdf\r\n"
    "Content-Disposition: attachment; filename=\"listino.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--==out--\r\n"
    "epilogue\r\n";

TEST(MessageTokens, WhatEachPartOfAMessageGives) {
    // present lists tokens that must appear and absent lists tokens that must not; the absent
    // lists pin down what is dropped, such as subject words without their field prefix, the user's
    // own recipient addresses, headers added on the receiving side, markup and the content of
    // non-text attachments.
    const struct {
        const char* what;
        QByteArray message;
        std::set<std::string> present;
        std::set<std::string> absent;
    } cases[] = {
        {"header tokens carry their field",
         "From: Joe Bloggs <Joe@Mail.Shop.example.co.uk>\r\nSubject: Great OFFER!!\r\n\r\n",
         {"from:local:joe", "from:dom:example.co.uk", "from:dom:mail.shop.example.co.uk",
          "from:dom:uk", "from:w:bloggs", "subject:great", "subject:offer", "subject:shape:!!",
          "h:from", "missing:message-id"},
         {"from:dom:co.uk", "great", "offer"}},
        {"the recipients are the user's own: no addresses, only how many",
         "To: me@example.net, you@example.net\r\nCc: them@example.org\r\n\r\n",
         {"to:count:2", "cc:count:1"},
         {"to:dom:example.net", "to:local:me", "cc:dom:example.org"}},
        {"a Received line gives the sending host, not the receiving one",
         "Received: from relay.sender.example (relay.sender.example [203.0.113.9])\r\n"
         "\tby mx.mine.example with ESMTP id 1234 for <me@mine.example>\r\n"
         "Received: from localhost (localhost [127.0.0.1]) by mine.example\r\n\r\n",
         {"received:sender.example", "received:relay.sender.example", "received:ip:203.0",
          "received:ip:203.0.113", "received:shape:a"},
         {"received:mine.example", "received:mx.mine.example", "received:ip:127.0",
          "received:ip:127.0.0", "received:localhost", "received:w:esmtp"}},
        {"fields added on the recipient's side give nothing",
         "X-Mozilla-Status: 0001\r\nDelivered-To: me@example.net\r\nX-Spam-Flag: YES\r\n\r\n",
         {},
         {"h:x-mozilla-status", "h:delivered-to", "h:x-spam-flag"}},
        {"an encoded subject is decoded",
         "Subject: =?iso-8859-1?Q?Caf=E9_gratis?= =?utf-8?B?b2ZmZXJ0YQ==?=\r\n\r\n",
         {"subject:charset:iso-8859-1", "subject:gratis", "subject:offerta"},
         {}},
        {"quoted-printable lines are decoded and soft breaks joined",
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nmon=\r\ney =46REE\r\n",
         {"money", "free", "cte:quoted-printable"},
         {"mon", "ey"}},
        {"base64 lines are decoded across line ends",
         // "cheap pills here\n" in two lines
         "Content-Transfer-Encoding: base64\r\n\r\nY2hlYXAgcGls\r\nbHMgaGVyZQo=\r\n",
         {"cheap", "pills", "here"},
         {}},
        {"HTML: text and links, no markup; a comment hides nothing",
         "Content-Type: text/html\r\n\r\n<html><body bgcolor=\"#ffffff\">"
         "<a href=\"http://www.Cheap-Meds.example/buy\">Buy</a> fr<!-- x -->ee&nbsp;now"
         "</body></html>\r\n",
         {"url:cheap-meds.example", "url:www.cheap-meds.example", "buy", "free", "now",
          "content-type:text/html"},
         {"html", "body", "bgcolor", "fr", "ee"}},
        {"MIME parts: the text parts only, the others by their type and name",
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\npreamble words\r\n--XX\r\n"
         "Content-Type: text/plain\r\n\r\nhello world\r\n--XX\r\n"
         "Content-Type: application/octet-stream; name=\"setup.exe\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nTVqQAAMAAAAEAAAA\r\n--XX--\r\n"
         "epilogue words\r\n",
         {"hello", "world", "content-type:multipart/mixed", "content-type:application/octet-stream",
          "filename:exe", "part:h:content-type"},
         {"preamble", "epilogue", "words", "tvqqaamaaaaeaaaa"}},
        {"words: addresses and links are taken apart, long words summed up",
         "\r\nMail sales@Offers.example or see www.offers.example/x; "
         "supercalifragilistic\r\n",
         {"email:local:sales", "email:offers.example", "url:offers.example",
          "url:www.offers.example", "skip:s:20", "mail"},
         {"sales@offers.example", "supercalifragilistic"}},
    };
    // Each case is checked in full; a failure names the case and the token and does not stop the
    // loop.
    for (const auto& c : cases) {
        const std::set<std::string> found = tokens(c.message);
        for (const std::string& token : c.present)
            EXPECT_TRUE(found.count(token)) << c.what << ": missing " << token;
        for (const std::string& token : c.absent)
            EXPECT_FALSE(found.count(token)) << c.what << ": unexpected " << token;
    }
}

TEST(MessageTokens, HashesAreStableAndUnique) {
    // The store keeps hashes: a change of the function would make it forget everything.
    EXPECT_EQ(TokenHash("free"), 0xe4933acc79b19774ULL);
    // "free" appears in the subject and twice in the body. The subject copies become
    // subject:-prefixed tokens with other hashes, so the bare "free" hash must appear exactly
    // once.
    QByteArray message = "Subject: free free\r\n\r\nfree free";
    // i % 1000 gives word0 to word999, each twice, so deduplication must drop 1000 repeats.
    for (int i = 0; i < 2000; ++i) // enough tokens to grow the set several times
        message += " word" + QByteArray::number(i % 1000);
    std::vector<quint64> hashes = MessageTokens(message);
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), TokenHash("free")), 1);
    // word999 comes from i = 999 and i = 1999, yet is listed once.
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), TokenHash("word999")), 1);
    std::sort(hashes.begin(), hashes.end());
    // After sorting, equal hashes would be neighbours; adjacent_find finding none shows no hash
    // appears twice.
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
    // More than 1000: the 1000 distinct words plus the free, subject and missing: tokens.
    EXPECT_GT(hashes.size(), 1000u);
}

TEST(MessageTokens, AStoredStoreKeepsItsMeaning) {
    // The tokens of this message as every version since the store's first layout cuts them:
    // the hashes a stored tokens.db holds must keep naming the same things.
    const std::set<std::string> found = tokens(kMimeFixture);
    QCryptographicHash digest(QCryptographicHash::Sha1);
    // The set iterates in sorted std::string order and each token ends with a newline, so the
    // digest depends only on which tokens exist, not on the order ForEachToken emits them.
    for (const std::string& token : found) {
        digest.addData(QByteArrayView(token.data(), qsizetype(token.size())));
        digest.addData("\n");
    }
    // Count and digest together pin the exact token set; any change in how this message is cut
    // changes one or both.
    EXPECT_EQ(found.size(), 47u);
    EXPECT_EQ(digest.result().toHex(), "9b681bfbd707495fc29d0fc5ef92cb1ed14117b2");
}

TEST(MessageTokens, HostileInputIsCutWithoutHarm) {
    // Unterminated MIME, endless fields and words, stray encodings: no crash, bounded work.
    QByteArray message = QByteArray("Subject: =?x?B?") + QByteArray(100000, 'A') +
                         "\r\nContent-Type: multipart/mixed; boundary=\"\r\n\r\n--\r\n" +
                         QByteArray(300000, '<') + "\r\n=\r\n=4";
    // Twenty more part headers each declare a multipart with a new boundary, b0 to b19, none of
    // which is ever closed.
    for (int i = 0; i < 20; ++i)
        message += QByteArray("\r\n--\r\nContent-Type: multipart/mixed; boundary=b") +
                   QByteArray::number(i);
    // Only a non-empty result is checked: the test passes by returning at all.
    EXPECT_FALSE(MessageTokens(message).empty());
    // Checked as size() > 0 instead of a fixed count, so adding or dropping one kind of missing:
    // token does not break it.
    EXPECT_TRUE(MessageTokens(QByteArray()).size() > 0); // only "missing:" tokens
}

} // namespace

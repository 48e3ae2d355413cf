/*
 * Tests the header helpers and the line-by-line header collector with table-driven cases. The
 * cases pin how the free functions extract addresses, domains, recipients and Received hosts,
 * judge addresses and subjects, and match text against rule lists, including the Corrente row that
 * a match records. HeaderPass is fed one header line at a time and returns false at the empty line
 * that ends a header. It collects From, To and Cc, Subject and Return-Path, and hands each
 * extracted Received host to a callback.
 */
#include "filter/header_fields.h"
#include "filter/header_pass.h"
#include "filter/rule_list.h"

#include <gtest/gtest.h>

using namespace nettoria;

namespace {

// One input and the text expected from it.
struct Case {
    QByteArray in;
    QByteArray out;
};

TEST(HeaderFields, EstraiIndirizzoAndDominio) {
    // EstraiIndirizzo lowercases the result and cuts around the last '@' at angle brackets and
    // blanks, while commas and parentheses stay in. Without an '@' the result is empty.
    const Case addresses[] = {
        {"\"John Doe\" <John.Doe@Example.COM>", "john.doe@example.com"},
        {"no address here", ""},
        {"a@b.com,c@d.com", "a@b.com,c@d.com"}, // a comma is no stop character
        {"(x@y.com)", "(x@y.com)"},
        {"first@a.com second@B.com", "second@b.com"}, // the last "@" decides
        {"\"x@y\" <joe@Example.org> ", "joe@example.org"},
        {"<@>", "@"},
        {"", ""},
    };
    for (const Case& c : addresses)
        EXPECT_EQ(EstraiIndirizzo(c.in), c.out) << c.in.constData();

    const Case domains[] = {
        {"<Joe@Example.Org>", "@example.org"},
        {"Joe <joe@MAIL.example.org> (Joe)", "@mail.example.org"},
        {"nobody", ""},
        {"a@b@c.com", "@b@c.com"},
    };
    for (const Case& c : domains)
        EXPECT_EQ(EstraiDominio(c.in), c.out) << c.in.constData();
}

TEST(HeaderFields, ProssimoDestinatarioEndsAtTheFirstEmptyElement) {
    const struct {
        QByteArray list;
        QList<QByteArray> elements;
    } cases[] = {
        {"a@b.com, c@d.com", {"a@b.com", "c@d.com"}},
        {"  a@b.com ,c@d.com  ", {"a@b.com ", "c@d.com"}},
        {"a@b.com,,c@d.com", {"a@b.com"}},
        {",a@b.com", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // ProssimoDestinatario advances rest past each element it returns, and an empty return
        // ends the walk. That is why a doubled or leading comma cuts the list short. Leading
        // blanks are dropped, a blank before a comma stays, and the final element loses its
        // trailing blanks.
        QByteArrayView rest = c.list;
        QList<QByteArray> got;
        for (QByteArray e = ProssimoDestinatario(rest); !e.isEmpty();
             e = ProssimoDestinatario(rest))
            got << e;
        EXPECT_EQ(got, c.elements) << c.list.constData();
    }
}

TEST(HeaderFields, IndirizzoValido) {
    // Rejections come from a local part too short once punctuation is removed, a short domain,
    // where the first dot falls, and how many digits the domain holds. The unterminated quote
    // still yields a valid address.
    const struct {
        QByteArray address;
        bool valid;
    } cases[] = {
        {"joe@example.com", true},
        {"  joe@a.com ", true},                     // a 5-character domain is enough
        {"\"x@y\" <joe@example.com>", true},        // judged on the address alone
        {"\"Joe Bloggs\" <joe@example.com>", true}, //
        {"joe@example.com (Joe Bloggs)", true},     // a comment is dropped
        {"<joe@example.com>", true},
        {"joe@example.com>", true},
        {"joe@ex..com", true}, // an empty label ends the walk
        {"", false},
        {"   ", false},
        {"no-at-sign.example.com", false},
        {"j@example.com", false},    // one-character local part
        {"j.-_@example.com", false}, // one character once punctuation is removed
        {"joe@a.co", false},         // domain of 4 characters
        {"joe@examplecom", false},   // no dot
        {"joe@example.c", false},    // the first dot is one of the last two characters
        {"joe@12345x.com", false},   // five digits
        {"joe@1a2.b3", false},       // digits are half of the domain
        {"joe@mail.123.com", false}, // a numeric label
        {"joe@[10.0.0.1]", false},   // the inner labels are numeric
        {"joe@10.0.0.1", false},     // a numeric IP address
        {"\"unterminated <joe@example.com>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndirizzoValido(c.address), c.valid) << c.address.constData();
}

TEST(HeaderFields, SmallTextProcedures) {
    // ContaCifre counts single digits, not runs: three runs here hold six digits.
    EXPECT_EQ(ContaCifre("a1b22c333"), 6);
    EXPECT_EQ(ContaCifre(""), 0);
    QByteArray s = "a.b-c d_e";
    // Every occurrence of any listed character is removed in place.
    RimuoviCaratteri(s, " .-_");
    EXPECT_EQ(s, "abcde");
    // CompattaSpazi trims both ends and collapses each run of spaces to one.
    EXPECT_EQ(CompattaSpazi("   Buy   now    cheap  "), "Buy now cheap");
    EXPECT_EQ(CompattaSpazi("a\t\tb"), "a\t\tb"); // tabs are not blanks
    EXPECT_EQ(CompattaSpazi(""), "");
}

TEST(HeaderFields, OggettoNonValido) {
    // A subject is invalid for a line break, a no-break space, a run of ten blanks or underscores,
    // or more than half of its bytes above 176. For example, 6 of 10 bytes at C0 is over half,
    // while 5 of 10 is not. Most cases begin with a blank, as the subjects HeaderPass collects do.
    const struct {
        QByteArray subject;
        bool invalid;
    } cases[] = {
        {" Meeting on Monday", false},
        {" line\nfeed", true},
        {" carriage\rreturn", true},
        {" no\xa0"
         "break",
         true},
        {" nine" + QByteArray(9, ' ') + "blanks", false},
        {" ten" + QByteArray(10, ' ') + "blanks", true},
        {" ten" + QByteArray(10, '_') + "underscores", true},
        {" nine" + QByteArray(9, '_'), false},
        {QByteArray(5, '\xc0') + QByteArray(5, 'a'), false}, // exactly half
        {QByteArray(6, '\xc0') + QByteArray(4, 'a'), true},
        // UTF-8: A0 inside a letter is no no-break space; C2 A0 and a lone A0 are.
        {" Novit\xc3\xa0 per la riunione", false},
        {" \xd0\xa0ok", false}, // Cyrillic capital Er
        {" no\xc2\xa0"
         "break",
         true},
        {" caff\xe8\xa0", true}, // Latin-1: E8 A0 begins no UTF-8 character
        {" \xe0\xa0", true},     // a character cut short
        {"\xb0", false},         // 176 is not above 176
        {"\xb1", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OggettoNonValido(c.subject), c.invalid) << c.subject.toHex().constData();
}

// A list with the given entries; "+" in front checks an entry.
void fill(ListaRegole& list, const QStringList& entries) {
    for (const QString& e : entries) {
        const bool checked = e.startsWith(u'+');
        const int row = list.add(checked ? e.mid(1) : e);
        list.setAttiva(row, checked);
    }
}

TEST(HeaderFields, CercaRegolaNelTesto) {
    ListaRegole list(QStringLiteral("Body"));
    fill(list, {QStringLiteral("cash"), QStringLiteral("+cash now"), QStringLiteral("+#  Viagra"),
                QStringLiteral("+  free offer  ")});
    // Display order: "  free offer  ", "#  Viagra", "cash", "cash now".
    const struct {
        // CercaRegolaNelTesto walks rules in row order and matches them case-insensitively, with
        // the '#  ' marker and surrounding blanks dropped. It returns the checked state of the
        // first rule that occurs, and Corrente then holds that row.
        QByteArray text;
        bool result;
        int corrente;
    } cases[] = {
        {"get CASH NOW", false, 2}, // the unchecked "cash" comes first and decides
        {"buy vIaGrA here", true, 1},
        {"a FREE OFFER for you", true, 0},
        {"free  offer", false, 0}, // no match: Corrente stays
        {"", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CercaRegolaNelTesto(c.text, list), c.result) << c.text.constData();
        EXPECT_EQ(list.Corrente(), c.corrente) << c.text.constData();
    }

    ListaRegole blank(QStringLiteral("Body"));
    fill(blank, {QStringLiteral("+   ")});
    EXPECT_TRUE(CercaRegolaNelTesto("x", blank)); // an empty rule text occurs everywhere
    EXPECT_FALSE(CercaRegolaNelTesto("", blank));
}

TEST(HeaderFields, CercaRegolaInCoda) {
    // CercaRegolaInCoda checks whether the host ends with an entry. It ignores case, the '#  '
    // marker, a trailing blank and one trailing ';', but not two. '.ru' needs its dot, so a bare
    // 'ru' fails.
    ListaRegole tld(QStringLiteral("TLD"));
    fill(tld, {QStringLiteral("+.ru"), QStringLiteral("+#  .KR")});
    const struct {
        QByteArray host;
        bool result;
    } tldCases[] = {
        {"mail.example.ru", true},
        {"MAIL.EXAMPLE.RU ", true},
        {"mx.example.ru;", true},
        {"mx.example.ru;;", false},
        {"mail.ru.example.com", false},
        {"smtp.test.kr", true},
        {"ru", false},
        {"", false},
    };
    for (const auto& c : tldCases)
        EXPECT_EQ(CercaRegolaInCoda(c.host, tld), c.result) << c.host.constData();

    ListaRegole domain(QStringLiteral("Domain"));
    // '@spam.example' matches the domain itself and hosts below it, but not a host that merely
    // contains it.
    fill(domain, {QStringLiteral("+@spam.example")});
    EXPECT_TRUE(CercaRegolaInCoda("relay.spam.example", domain));
    EXPECT_TRUE(CercaRegolaInCoda("spam.example", domain));
    EXPECT_FALSE(CercaRegolaInCoda("spam.example.org", domain));

    ListaRegole at(QStringLiteral("Domain"));
    // A bare '@' matches every host, even an empty one.
    fill(at, {QStringLiteral("+@")});
    EXPECT_TRUE(CercaRegolaInCoda("anything.at.all", at));
    EXPECT_TRUE(CercaRegolaInCoda("", at));
}

TEST(HeaderFields, EstraiHostRicevuto) {
    using Tipo = HostRicevuto::Tipo;
    // A case-sensitive 'by ' anywhere wins and gives the word after it, even inside another word.
    // Only without it does 'from' count: the host comes from the parentheses when present, any
    // user@ part is removed, and the word after 'from' becomes helo. An unclosed parenthesis
    // leaves helo empty.
    const struct {
        QByteArray value;
        Tipo tipo;
        QByteArray host; // by-host or from-host
        QByteArray helo;
    } cases[] = {
        {" from mail.x.com (helo.y.com [1.2.3.4]) by mx.z.com with SMTP", Tipo::By, "mx.z.com", ""},
        {" from a.b (c.d [1.2.3.4])", Tipo::From, "c.d", "a.b"},
        {" from a.b (user@c.d)", Tipo::From, "c.d", "a.b"},
        {" from a.b", Tipo::From, "a.b", ""},
        {" from a.b with SMTP", Tipo::From, "a.b", ""},
        {" from a.b (c.d", Tipo::From, "c.d", ""},
        {" from x@a.b   (c.d)", Tipo::From, "c.d", "a.b"},
        {" by postmaster@mx.example.com id 1", Tipo::By, "mx.example.com", ""},
        {" by mx.example.com", Tipo::By, "mx.example.com", ""},
        {" (qmail 1 invoked standby qmail)", Tipo::By, "qmail)", ""}, // "by " inside a word
        {" id 123; Mon, 1 Jan 2002", Tipo::Nessuno, "", ""},
        {" FROM a.b BY c.d", Tipo::Nessuno, "", ""}, // case-sensitive
    };
    for (const auto& c : cases) {
        const HostRicevuto h = EstraiHostRicevuto(c.value);
        EXPECT_EQ(h.tipo, c.tipo) << c.value.constData();
        // Only the field for the expected kind is compared. For Nessuno that is fromHost, which
        // must then be empty.
        EXPECT_EQ(c.tipo == Tipo::By ? h.byHost : h.fromHost, c.host) << c.value.constData();
        EXPECT_EQ(h.helo, c.helo) << c.value.constData();
    }
}

TEST(HeaderPass, CollectsFieldsAsTheyAreFolded) {
    QList<HostRicevuto> hosts;
    // Collects every host the pass hands to its callback, in order.
    HeaderPass pass([&](const HostRicevuto& h) { hosts << h; });
    // A later From replaces the earlier one and is trimmed, and field names match in any case. A
    // To continuation is appended without a comma, and a Subject continuation replaces the value.
    // Return-Path keeps its leading blank. Each Received line, continuation included, reaches the
    // callback separately.
    const QList<QByteArray> lines = {
        " stray: continuation before any field", // starts a field named " STRAY"
        "From: first@example.com",
        "Return-Path: <bounce@lists.example.org>",
        "from: \"Second\" <second@example.com>  ",
        "To: a@example.com,",
        "\tb@example.com",
        "CC: c@example.com",
        "Subject: first line",
        " second line  ",
        "Received: from a.b (c.d [1.2.3.4])",
        "\tby mx.example.net with SMTP",
        "X-Mailer: Foo",
        "  continues X-Mailer",
        "Received by nothing",
    };
    for (const QByteArray& line : lines)
        EXPECT_TRUE(pass.feed(line)) << line.constData();
    // The empty line ends the header, so feed returns false.
    EXPECT_FALSE(pass.feed(""));
    EXPECT_EQ(pass.sFrom(), "\"Second\" <second@example.com>");
    EXPECT_EQ(pass.sTo(), "a@example.com,b@example.com,c@example.com");
    EXPECT_EQ(pass.sSubject(), "second line"); // a continuation's value is trimmed
    EXPECT_EQ(pass.returnPath(), " <bounce@lists.example.org>");
    ASSERT_EQ(hosts.size(), 3);
    EXPECT_EQ(hosts[0].fromHost, "c.d");
    EXPECT_EQ(hosts[0].helo, "a.b");
    EXPECT_EQ(hosts[1].byHost, "mx.example.net");
    EXPECT_EQ(hosts[2].byHost, "nothing"); // a field name may end at a blank
}

TEST(HeaderPass, SubjectKeepsItsLeadingBlankAndEmptyToFieldsAddCommas) {
    HeaderPass pass;
    // Without a continuation, the subject keeps every blank after the colon. Of the empty
    // recipient fields, the first To leaves the text empty, while the Cc after an address leaves a
    // trailing comma.
    pass.feed("Subject:  Hello ");
    pass.feed("To:");
    pass.feed("To: x@example.com");
    pass.feed("Cc:");
    EXPECT_EQ(pass.sSubject(), "  Hello ");
    EXPECT_EQ(pass.sTo(), "x@example.com,"); // the recipient walk stops at the first empty one
}

} // namespace

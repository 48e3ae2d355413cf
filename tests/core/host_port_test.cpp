/*
 * Table test of ParseHostPort with 25 as the default port: each row gives a text and either the
 * expected host and port or nullopt for a refusal. Accepted forms include outer blanks, a :port
 * suffix, bracketed and bare IPv6 addresses, a trailing dot, underscores and non-ASCII labels.
 * Refused forms cover empty, signed, non-numeric or out-of-range ports (only 1 to 65535 pass),
 * brackets around anything but IPv6, blanks, tabs and punctuation such as ; = / !, empty or
 * hyphen-edged labels, a 64-character label and names over 253 characters.
 */
#include "core/host_port.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;

TEST(HostPort, HostAndPort) {
    struct Case {
        QString text;
        std::optional<std::pair<QString, quint16>> server;
    };
    // 253 characters: the longest host name.
    const QString longest = QString(63, u'a') + u'.' + QString(63, u'b') + u'.' +
                            QString(63, u'c') + u'.' + QString(61, u'd');
    // The longest name is 63+1+63+1+63+1+61 = 253 characters with no label over 63; one more d
    // makes 254 and is refused. A single 64-character label is refused even in a short name.
    const Case cases[] = {
        {u"smtp.example.org"_s, std::pair{u"smtp.example.org"_s, quint16(25)}},
        {u" smtp.example.org "_s, std::pair{u"smtp.example.org"_s, quint16(25)}},
        {u"smtp.example.org:587"_s, std::pair{u"smtp.example.org"_s, quint16(587)}},
        {u"127.0.0.1:2525"_s, std::pair{u"127.0.0.1"_s, quint16(2525)}},
        {u"[::1]:2525"_s, std::pair{u"::1"_s, quint16(2525)}},
        {u"[::1]"_s, std::pair{u"::1"_s, quint16(25)}},
        {u"::1"_s, std::pair{u"::1"_s, quint16(25)}}, // a bare IPv6 address is a host
        {u"smtp.example.org:65535"_s, std::pair{u"smtp.example.org"_s, quint16(65535)}},
        {u""_s, std::nullopt},
        {u":25"_s, std::nullopt},
        {u"smtp.example.org:"_s, std::nullopt},
        {u"smtp.example.org:0"_s, std::nullopt},
        {u"smtp.example.org:+5"_s, std::nullopt},
        {u"smtp.example.org:65536"_s, std::nullopt},
        {u"smtp.example.org:25x"_s, std::nullopt},
        {u"smtp.example.org:-1"_s, std::nullopt},
        {u"[::1"_s, std::nullopt},
        {u"[::1]x"_s, std::nullopt},
        {u"[]:25"_s, std::nullopt},
        {u"[smtp.example.org]:25"_s, std::nullopt}, // brackets are for IPv6 addresses
        {u"localhost"_s, std::pair{u"localhost"_s, quint16(25)}},
        {u"smtp.example.org.:587"_s, std::pair{u"smtp.example.org."_s, quint16(587)}},
        {u"mail_server.lan"_s, std::pair{u"mail_server.lan"_s, quint16(25)}},
        {u"posta.universit\u00e0.it"_s, std::pair{u"posta.universit\u00e0.it"_s, quint16(25)}},
        {u"fe80::1"_s, std::pair{u"fe80::1"_s, quint16(25)}},
        // What a settings file, a command or a connection must never get as a host.
        {u"bad host name!"_s, std::nullopt},
        {u"a;b"_s, std::nullopt},
        {u"-rf"_s, std::nullopt},
        {u"a=b"_s, std::nullopt},
        {u"a..b"_s, std::nullopt},
        {u".example.org"_s, std::nullopt},
        {u"smtp-.example.org"_s, std::nullopt},
        {u"a\tb"_s, std::nullopt},
        {u"a/b:25"_s, std::nullopt},
        {u"a:b:c"_s, std::nullopt},
        {QString(3000, u'a'), std::nullopt},
        {QString(64, u'a') + u".example.org", std::nullopt},
        {longest, std::pair{longest, quint16(25)}},
        {longest + u'd', std::nullopt},
    };
    for (const Case& c : cases) {
        // 25 is the port given back when the text carries none, as in the bare host rows.
        const auto server = ParseHostPort(c.text, 25);
        // An assertion, so the dereferences below only run when both sides hold a value.
        ASSERT_EQ(server.has_value(), c.server.has_value()) << c.text.toStdString();
        if (server) {
            EXPECT_EQ(server->host, c.server->first) << c.text.toStdString();
            EXPECT_EQ(server->port, c.server->second) << c.text.toStdString();
        }
    }
}

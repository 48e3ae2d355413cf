#include "core/host_port.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;

TEST(HostPort, HostAndPort) {
    struct Case {
        QString text;
        std::optional<std::pair<QString, quint16>> server;
    };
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
    };
    for (const Case& c : cases) {
        const auto server = ParseHostPort(c.text, 25);
        ASSERT_EQ(server.has_value(), c.server.has_value()) << c.text.toStdString();
        if (server) {
            EXPECT_EQ(server->host, c.server->first) << c.text.toStdString();
            EXPECT_EQ(server->port, c.server->second) << c.text.toStdString();
        }
    }
}

#pragma once

#include <QString>
#include <optional>

namespace nettoria {

// A server as the user writes it: "host", "host:port" or "[ipv6]:port"; a bare IPv6
// address is a host. Without a port, the default one.
struct HostPort {
    QString host;
    quint16 port = 0;
};

// Nothing for an empty host, brackets around something other than an IPv6 address, or a
// port that is not a number from 1 to 65535.
std::optional<HostPort> ParseHostPort(const QString& text, quint16 defaultPort);

} // namespace nettoria

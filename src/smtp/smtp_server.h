#pragma once

#include <QString>
#include <optional>

namespace nettoria {

// An upstream SMTP server as the user writes it: "host", "host:port" or "[ipv6]:port"; a
// bare IPv6 address is a host. Without a port, 25.
struct SmtpServer {
    QString host;
    quint16 port = 25;
};

// Nothing for an empty host or a port that is not a number from 1 to 65535.
std::optional<SmtpServer> parseSmtpServer(const QString& text);

} // namespace nettoria

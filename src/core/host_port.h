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

// Nothing unless the host is an IP address (IPv6 bare or in brackets) or a host name, and
// the port, when given, a number from 1 to 65535. A host name is made of labels of letters,
// digits, "-" and "_" (international names in their ASCII form), separated by dots, none
// empty or longer than 63 characters or beginning or ending with "-"; 253 characters in
// all, a final dot allowed. So blanks, ";", "=", a leading "-" and the like never reach a
// connection or a settings file.
std::optional<HostPort> ParseHostPort(const QString& text, quint16 defaultPort);

} // namespace nettoria

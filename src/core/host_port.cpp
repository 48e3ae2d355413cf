/*
 * Parses a server the user writes into a host and a port. ParseHostPort first splits host text
 * from port text. A leading "[" takes the bracketed part, which must be an IPv6 address, plus an
 * optional ":port" after "]". Exactly one ":" splits host from port, and any other text is all
 * host. The host must then pass isHostName or parse as a QHostAddress, and a given port must pass
 * parsePort, or nothing is returned.
 */
#include "core/host_port.h"

#include <QHostAddress>
#include <QUrl>

namespace nettoria {

namespace {

std::optional<quint16> parsePort(const QString& text) {
    // Five characters at most keeps toInt in range. "080" gives 80, while "0" and "65536" fail the
    // range check.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool isHostName(const QString& host) {
    constexpr qsizetype kMaxName = 253;
    constexpr qsizetype kMaxLabel = 63;
    // Labels are checked in the ASCII form of the name, so an international name passes when its
    // encoded labels fit the rules.
    QByteArray ace = QUrl::toAce(host);
    if (ace.endsWith('.'))
        ace.chop(1);
    if (ace.isEmpty() || ace.size() > kMaxName)
        return false;
    for (const QByteArray& label : ace.split('.')) {
        if (label.isEmpty() || label.size() > kMaxLabel || label.front() == '-' ||
            label.back() == '-')
            return false;
        for (const char c : label) {
            const bool letterOrDigit =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!letterOrDigit && c != '-' && c != '_')
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<HostPort> ParseHostPort(const QString& text, quint16 defaultPort) {
    const QString t = text.trimmed();
    HostPort server{QString(), defaultPort};
    QString port;
    bool hasPort = false;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        server.host = t.mid(1, close - 1);
        if (QHostAddress(server.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            port = rest.mid(1);
            hasPort = true;
        }
    } else if (t.count(u':') == 1) {
        const qsizetype colon = t.indexOf(u':');
        server.host = t.left(colon);
        port = t.mid(colon + 1);
        hasPort = true;
    } else {
        server.host = t;
    }
    if (server.host.isEmpty() || (!isHostName(server.host) && QHostAddress(server.host).isNull()))
        return std::nullopt;
    if (hasPort) {
        const auto number = parsePort(port);
        if (!number)
            return std::nullopt;
        server.port = *number;
    }
    return server;
}

} // namespace nettoria

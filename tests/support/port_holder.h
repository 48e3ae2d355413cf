#pragma once

#include <QProcess>

namespace nettoria::test {

// A free TCP port on this machine (IPv4 and IPv6), found by binding port 0.
quint16 freePort();

// True when something accepts connections on 127.0.0.1:`port`.
bool accepts(quint16 port);

// Another process that holds `port` on every address until destroyed.
class PortHolder {
public:
    explicit PortHolder(quint16 port);
    ~PortHolder();
    bool holding() const { return m_holding; }

private:
    QProcess m_process;
    bool m_holding = false;
};

} // namespace nettoria::test

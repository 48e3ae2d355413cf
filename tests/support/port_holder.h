#pragma once

#include <QProcess>

namespace nettoria::test {

// A free TCP port on this machine (IPv4 and IPv6), found by binding port 0.
quint16 freePort();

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

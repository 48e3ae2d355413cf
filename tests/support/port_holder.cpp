/*
 * freePort gets a port from the system by listening on port 0 and returns it after the server
 * closes, so the port is free but not reserved. PortHolder runs a Python child that binds a
 * dual-stack IPv6 socket to the port and prints "ok". holding() is true only if that line arrives
 * within 10 s.
 */
#include "support/port_holder.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace nettoria::test {

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

PortHolder::PortHolder(quint16 port) {
    const QString script =
        QStringLiteral("import socket, sys, time\n"
                       "s = socket.socket(socket.AF_INET6)\n"
                       "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)\n"
                       "s.bind(('::', %1))\n"
                       "s.listen()\n"
                       "print('ok', flush=True)\n"
                       "time.sleep(600)\n")
            .arg(port);
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    m_holding = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("ok");
}

PortHolder::~PortHolder() {
    // The child sleeps for 600 s, so it has to be killed rather than waited for.
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace nettoria::test

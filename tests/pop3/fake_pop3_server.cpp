#include "fake_pop3_server.h"

#include <algorithm>

namespace nettoria::test {

FakePop3Server::FakePop3Server() {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* peer = m_server.nextPendingConnection()) {
            ++connections;
            m_peer = peer;
            m_deleted.clear();
            auto* buffer = new QByteArray;
            connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(peer, &QTcpSocket::readyRead, this, [this, peer, buffer] {
                *buffer += peer->readAll();
                qsizetype end;
                while ((end = buffer->indexOf("\r\n")) >= 0) {
                    const QByteArray line = buffer->left(end);
                    buffer->remove(0, end + 2);
                    commands << line;
                    if (!script || !script(line, *peer))
                        answer(line, *peer);
                    if (peer->state() != QAbstractSocket::ConnectedState)
                        return;
                }
            });
            if (!greeting.isEmpty())
                peer->write(greeting);
        }
    });
}

QByteArray FakePop3Server::address() const {
    return "127.0.0.1:" + QByteArray::number(port());
}

void FakePop3Server::answer(const QByteArray& line, QTcpSocket& peer) {
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    const int j = words.value(1).toInt();
    const bool exists = j >= 1 && j <= mailbox.size() && !m_deleted.contains(j);
    if (verb == "USER" || verb == "NOOP") {
        peer.write("+OK\r\n");
    } else if (verb == "PASS") {
        peer.write("+OK logged in\r\n");
    } else if (verb == "STAT") {
        qsizetype size = 0;
        for (const QByteArray& m : mailbox)
            size += m.size();
        peer.write("+OK " + QByteArray::number(mailbox.size() - m_deleted.size()) + ' ' +
                   QByteArray::number(size) + "\r\n");
    } else if (verb == "TOP" && exists) {
        const QByteArray& message = mailbox.at(j - 1);
        const qsizetype bodyAt = message.indexOf("\r\n\r\n");
        QByteArray reply = message.left(bodyAt + 4);
        QByteArray body = message.mid(bodyAt + 4);
        for (int n = words.value(2).toInt(); n > 0 && !body.isEmpty(); --n) {
            const qsizetype end = body.indexOf("\r\n");
            reply += body.left(end + 2);
            body.remove(0, end + 2);
        }
        peer.write("+OK\r\n" + reply + ".\r\n");
    } else if (verb == "RETR" && exists) {
        peer.write("+OK\r\n" + mailbox.at(j - 1) + ".\r\n");
    } else if (verb == "DELE" && exists) {
        m_deleted << j;
        peer.write("+OK deleted\r\n");
    } else if (verb == "CAPA" && !capabilities.isEmpty()) {
        peer.write("+OK Capability list follows\r\n" + capabilities + ".\r\n");
    } else if (verb == "QUIT") {
        std::sort(m_deleted.begin(), m_deleted.end(), std::greater<int>());
        for (int d : m_deleted)
            mailbox.removeAt(d - 1);
        m_deleted.clear();
        peer.write("+OK bye\r\n");
        peer.disconnectFromHost();
    } else {
        peer.write("-ERR unknown\r\n");
    }
}

} // namespace nettoria::test

/*
 * A loopback POP3 server for tests. Each accepted socket gets its own heap buffer, which gathers
 * bytes until CR LF. Each complete line is stored in `commands` and offered to `script`; if there
 * is no script or it returns false, `answer` sends `reply`'s bytes and hangs up after QUIT. DELE
 * marks are kept per socket in `m_deleted` and reach `mailbox` only at QUIT, which moves the
 * messages to `removed`. A connection that closes without QUIT drops its marks.
 */
#include "fake_pop3_server.h"

#include <algorithm>

namespace nettoria::test {

FakePop3Server::FakePop3Server() {
    // With no port given, the system picks a free one; `port()` and `address()` report it.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several pending sockets, so all of them are
        // drained.
        while (QTcpSocket* peer = m_server.nextPendingConnection()) {
            ++connections;
            // Only the latest connection is remembered; the QPointer turns null once that socket
            // is destroyed.
            m_peer = peer;
            auto* buffer = new QByteArray;
            connect(peer, &QTcpSocket::disconnected, this, [this, peer] {
                // Dropping the marks here means a session that ends without QUIT deletes nothing.
                m_deleted.remove(peer);
                peer->deleteLater();
            });
            // The buffer is shared only by these lambdas and is freed when its socket is
            // destroyed.
            connect(peer, &QObject::destroyed, peer, [buffer] { delete buffer; });
            connect(peer, &QTcpSocket::readyRead, this, [this, peer, buffer] {
                *buffer += peer->readAll();
                qsizetype end;
                // A trailing partial line stays in the buffer for the next readyRead: "STAT\r\nLI"
                // handles "STAT" and keeps "LI".
                while ((end = buffer->indexOf("\r\n")) >= 0) {
                    const QByteArray line = buffer->left(end);
                    buffer->remove(0, end + 2);
                    commands << line;
                    // A script that returns true has either written its own reply or chosen to
                    // leave the line unanswered.
                    if (!script || !script(line, *peer))
                        answer(line, *peer);
                    // After a QUIT or a hang-up by the script, the lines still buffered are not
                    // processed.
                    if (peer->state() != QAbstractSocket::ConnectedState)
                        return;
                }
            });
            // An empty greeting leaves the client waiting, so a greeting that never comes can be
            // tested.
            if (!greeting.isEmpty())
                peer->write(greeting);
        }
    });
}

FakePop3Server::~FakePop3Server() {
    // The connections go while what they use is still here.
    qDeleteAll(m_server.findChildren<QTcpSocket*>());
}

QByteArray FakePop3Server::address() const {
    return "127.0.0.1:" + QByteArray::number(port());
}

void FakePop3Server::answer(const QByteArray& line, QTcpSocket& peer) {
    peer.write(reply(line, peer));
    // The check is done on the uppercased line, so "quit" also ends the session, and only after
    // the reply has been queued.
    if (line.toUpper() == "QUIT")
        peer.disconnectFromHost();
}

QByteArray FakePop3Server::reply(const QByteArray& line, QTcpSocket& peer) {
    // operator[] creates an empty mark list the first time a socket is seen.
    QList<int>& deleted = m_deleted[&peer];
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    // A missing or non-numeric argument gives 0, which is never a valid message number.
    const int j = words.value(1).toInt();
    const bool exists = j >= 1 && j <= mailbox.size() && !deleted.contains(j);
    if (verb == "USER" || verb == "NOOP")
        return "+OK\r\n";
    if (verb == "PASS")
        return "+OK logged in\r\n";
    if (verb == "STAT") {
        qsizetype size = 0;
        for (const QByteArray& m : mailbox)
            size += m.size();
        // The count leaves out marked messages, while the size adds up every message still in
        // `mailbox`.
        return "+OK " + QByteArray::number(mailbox.size() - deleted.size()) + ' ' +
               QByteArray::number(size) + "\r\n";
    }
    if (verb == "TOP" && exists) {
        const QByteArray& message = mailbox.at(j - 1);
        // The headers are kept up to and including the blank line, then n body lines are added.
        // TOP 1 1 on "Subject: x\r\n\r\nbody\r\n" returns the whole message; TOP 1 0 returns only
        // the headers.
        const qsizetype bodyAt = message.indexOf("\r\n\r\n");
        QByteArray reply = message.left(bodyAt + 4);
        QByteArray body = message.mid(bodyAt + 4);
        for (int n = words.value(2).toInt(); n > 0 && !body.isEmpty(); --n) {
            const qsizetype end = body.indexOf("\r\n");
            reply += body.left(end + 2);
            body.remove(0, end + 2);
        }
        return "+OK\r\n" + reply + ".\r\n";
    }
    if (verb == "RETR" && exists)
        return "+OK\r\n" + mailbox.at(j - 1) + ".\r\n";
    // `exists` is false for a number already marked, so a second DELE of the same message gets
    // -ERR.
    if (verb == "DELE" && exists) {
        deleted << j;
        return "+OK deleted\r\n";
    }
    if (verb == "CAPA" && !capabilities.isEmpty())
        return "+OK Capability list follows\r\n" + capabilities + ".\r\n";
    if (verb == "QUIT") {
        // Deleting the highest index first keeps the lower indices valid. Marks {1,3} are taken as
        // 3 then 1, and prepending leaves `removed` as [msg1, msg3].
        std::sort(deleted.begin(), deleted.end(), std::greater<int>());
        for (int d : deleted)
            removed.prepend(mailbox.takeAt(d - 1));
        deleted.clear();
        return "+OK bye\r\n";
    }
    // Also returned for TOP, RETR or DELE of a missing or marked message, and for CAPA when
    // `capabilities` is empty.
    return "-ERR unknown\r\n";
}

} // namespace nettoria::test

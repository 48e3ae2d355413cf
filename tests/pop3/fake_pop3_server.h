#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace nettoria::test {

// A scripted POP3 server on loopback for the faults a real server will not show. By
// default it serves its mailbox correctly; `script` may take over any command line.
class FakePop3Server : public QObject {
    Q_OBJECT
public:
    FakePop3Server();
    ~FakePop3Server() override;

    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:port", the server part of a login.
    QByteArray address() const;

    // What each new connection is greeted with (empty: silence).
    QByteArray greeting = "+OK fake POP3 ready\r\n";
    // Messages as sent by a TOP or RETR (already dot-stuffed), CR LF lines.
    QList<QByteArray> mailbox;
    // Every command line received, across connections, in order.
    QList<QByteArray> commands;
    int connections = 0;

    // The lines of the reply to CAPA; empty: CAPA is refused, as by a server that does not
    // know it.
    QByteArray capabilities;

    // Return true when the line was handled (or is to be left unanswered).
    std::function<bool(const QByteArray& line, QTcpSocket& peer)> script;
    // Answers a command line as the server does without a script.
    void answer(const QByteArray& line, QTcpSocket& peer);
    // The bytes of that answer, with its effect on the mailbox (DELE marks a message, QUIT
    // removes the marked ones). A script may send them late, out of order or not at all.
    QByteArray reply(const QByteArray& line, QTcpSocket& peer);

    // The current connection, if any.
    QTcpSocket* peer() const { return m_peer; }
    // The messages left once a session has ended with QUIT.
    int remaining() const { return int(mailbox.size()); }
    // The messages that QUITs have removed, in the order removed.
    QList<QByteArray> removed;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    // The messages marked by DELE, per connection.
    QHash<QTcpSocket*, QList<int>> m_deleted;
};

} // namespace nettoria::test

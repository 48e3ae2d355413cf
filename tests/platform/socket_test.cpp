// The socket class against Qt's own sockets on loopback: requests, accept and reject,
// the byte stream in both directions, states, closing, outgoing connections and errors.
#include "platform/socket.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace nettoria;
using namespace Qt::StringLiterals;
using namespace nettoria::test;

namespace {

// Builds every byte value 0 to 255 in order, repeated `repeat` times, so the size is 256 * repeat:
// 40 gives 10240 bytes, 4000 gives 1024000, 16000 gives 4096000. NUL and high bytes are included
// so that any dropped, added or altered byte shows in a comparison.
QByteArray allByteValues(int repeat) {
    QByteArray bytes;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    return bytes;
}

// A listener on a free port that accepts every request on `socket`.
struct AcceptingListener {
    Socket listener;
    Socket socket;
    // Initialised before the constructor body runs, so setLocalPort below sees the chosen port.
    quint16 port = freePort();
    QList<qintptr> requests;
    QStringList peers;
    AcceptingListener() {
        listener.setLocalPort(port);
        // Records the request id and the peer address looked up by that id, then hands the
        // connection to `socket`. The lookup happens before Accept.
        QObject::connect(&listener, &Socket::ConnectionRequest, &listener, [this](qintptr id) {
            requests << id;
            peers << listener.RemoteHostIP(id);
            listener.Accept(id, socket);
        });
    }
};

} // namespace

TEST(Socket, TellsLoopbackAddresses) {
    for (const char* local : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(Socket::IsLoopback(QString::fromLatin1(local))) << local;
    for (const char* other : {"192.0.2.2", "::ffff:192.0.2.2", "fd00::2", "0.0.0.0", ""})
        EXPECT_FALSE(Socket::IsLoopback(QString::fromLatin1(other))) << other;
}

TEST(Socket, AcceptsOnAnotherSocketAndCarriesEveryByteBothWays) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.listener.Listen());
    EXPECT_EQ(listener.listener.State(), Socket::sckListening);

    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, listener.port);
    // Waits on the accepted socket's state, not the client's, because the client can read as
    // connected before the listener has handed the connection over.
    ASSERT_TRUE(pumpUntil([&] { return listener.socket.State() == Socket::sckConnected; }));
    EXPECT_EQ(listener.peers, QStringList{u"127.0.0.1"_s});
    EXPECT_EQ(listener.socket.RemoteHostIP(), u"127.0.0.1");
    EXPECT_FALSE(listener.socket.LocalHostName().isEmpty());
    // The connection went to a separate Socket, so the listener itself keeps listening.
    EXPECT_EQ(listener.listener.State(), Socket::sckListening);

    // Client to socket, in small chunks: nothing added, nothing dropped.
    const QByteArray up = allByteValues(40);
    QByteArray received;
    // DataArrival may fire several times. Each GetData drains what has arrived, so concatenating
    // the pieces rebuilds the stream.
    QObject::connect(&listener.socket, &Socket::DataArrival, &listener.socket, [&](qint64 total) {
        EXPECT_GT(total, 0);
        received += listener.socket.GetData();
    });
    // 777 does not divide 256, so chunk edges fall mid-pattern. 10240 bytes give 13 full writes
    // and a last one of 139 bytes.
    for (qsizetype at = 0; at < up.size(); at += 777) {
        client.write(up.mid(at, 777));
        client.flush();
    }
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= up.size(); }));
    EXPECT_EQ(received, up);

    // Socket to client.
    const QByteArray down = allByteValues(4000); // about 1 MB
    // SendData reports success as 0.
    EXPECT_EQ(listener.socket.SendData(down), 0);
    QByteArray got;
    // Reads accumulate because the client receives the megabyte in many pieces. The larger limit
    // allows for the size.
    ASSERT_TRUE(pumpUntil(
        [&] {
            got += client.readAll();
            return got.size() >= down.size();
        },
        10000));
    EXPECT_EQ(got, down);

    // The peer closes.
    int closed = 0;
    QObject::connect(&listener.socket, &Socket::Closed, &listener.socket, [&] { ++closed; });
    client.disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    // After the peer's close, the socket no longer counts as connected and refuses to send with
    // kWrongState.
    EXPECT_NE(listener.socket.State(), Socket::sckConnected);
    EXPECT_EQ(listener.socket.SendData("late"), Socket::kWrongState);
    listener.socket.Close();
    listener.socket.Close(); // harmless
    EXPECT_EQ(listener.socket.State(), Socket::sckClosed);
}

// A paused listener leaves further connections waiting, unanswered, and offers each once it
// resumes (from the event loop), one at a time as the handler pauses again; the connection a
// socket holds outlives its Socket long enough to deliver what was sent before it closed.
TEST(Socket, APausedListenerQueuesConnections) {
    Socket listener;
    const quint16 port = freePort();
    listener.setLocalPort(port);
    QList<qintptr> requests;
    std::vector<std::unique_ptr<Socket>> held;
    // Each request gets its own heap-held Socket. Pausing inside the handler means at most one
    // request is offered per resume.
    QObject::connect(&listener, &Socket::ConnectionRequest, &listener, [&](qintptr id) {
        requests << id;
        held.push_back(std::make_unique<Socket>());
        listener.Accept(id, *held.back());
        listener.PauseAccepting();
    });
    ASSERT_TRUE(listener.Listen());
    QTcpSocket first, second, third;
    first.connectToHost(u"127.0.0.1"_s, port);
    ASSERT_TRUE(pumpUntil([&] { return requests.size() == 1; }));
    second.connectToHost(u"127.0.0.1"_s, port);
    third.connectToHost(u"127.0.0.1"_s, port);
    // An always-false predicate simply runs the event loop for the given limit.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(requests.size(), 1);
    // The client already reads as connected because TCP's listen backlog completes the handshake
    // before any accept. The test therefore only proves the connection was not offered.
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);

    // 64 KiB are queued, then the Socket is closed and destroyed at once. The first client must
    // still receive all 65536 bytes.
    held[0]->SendData(QByteArray(64 * 1024, 'x'));
    held[0]->Close();
    held[0].reset();
    QByteArray got;
    EXPECT_TRUE(pumpUntil([&] {
        got += first.readAll();
        return got.size() == 64 * 1024;
    }));

    // Resuming does not offer the waiting connection synchronously: the count is still 1 right
    // after the call.
    listener.ResumeAccepting();
    EXPECT_EQ(requests.size(), 1) << "offered from the event loop";
    EXPECT_TRUE(pumpUntil([&] { return requests.size() == 2; }));
    // The handler paused again after the second request, so the third stays waiting through this
    // wait.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(requests.size(), 2);
    listener.ResumeAccepting();
    EXPECT_TRUE(pumpUntil([&] { return requests.size() == 3; }));
    // held[0] was reset but not removed, so held[2] is still the socket for the third request.
    EXPECT_EQ(held[2]->State(), Socket::sckConnected);
}

TEST(Socket, GivesIpv6PeersAsTheyAre) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.listener.Listen());
    QTcpSocket client;
    client.connectToHost(u"::1"_s, listener.port);
    // The test is skipped, not failed, when no request arrives over ::1.
    if (!pumpUntil([&] { return !listener.peers.isEmpty(); }))
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    // The peer address comes back in IPv6 form, not mapped to an IPv4 string.
    EXPECT_EQ(listener.peers, QStringList{u"::1"_s});
}

TEST(Socket, RequestsRejectedOrLeftAloneAreClosedAndTheListenerStays) {
    Socket socket;
    const quint16 port = freePort();
    socket.setLocalPort(port);
    int requests = 0;
    QObject::connect(&socket, &Socket::ConnectionRequest, &socket, [&](qintptr id) {
        // The first request is rejected. The second is left unhandled, and the test expects it to
        // be closed too.
        if (++requests == 1)
            socket.Reject(id);
    });
    ASSERT_TRUE(socket.Listen());
    // A fresh client each round, destroyed at the end of the iteration. Each must end up
    // unconnected.
    for (int i = 0; i < 2; ++i) {
        QTcpSocket client;
        client.connectToHost(u"127.0.0.1"_s, port);
        EXPECT_TRUE(pumpUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(socket.State(), Socket::sckListening);
}

TEST(Socket, ATakenPortFailsWithTheSystemsReason) {
    const quint16 port = freePort();
    // PortHolder keeps the port occupied so Listen must fail on bind.
    PortHolder holder(port);
    ASSERT_TRUE(holder.holding());
    Socket socket;
    socket.setLocalPort(port);
    QString error;
    // The system's reason is written into `error`, and the socket stays closed rather than
    // listening.
    EXPECT_FALSE(socket.Listen(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(socket.State(), Socket::sckClosed);
}

TEST(Socket, ConnectsOutAndReportsAFailedAttempt) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    Socket socket;
    int connected = 0;
    QObject::connect(&socket, &Socket::Connected, &socket, [&] { ++connected; });
    QList<std::pair<QString, Socket::Failure>> errors;
    QObject::connect(&socket, &Socket::Error, &socket,
                     [&](const QString& reason, Socket::Failure failure) {
                         errors.append({reason, failure});
                     });
    // Sending before any connection is refused with kWrongState.
    EXPECT_EQ(socket.SendData("early"), Socket::kWrongState);
    socket.Connect(u"127.0.0.1"_s, server.serverPort());
    // The remote host is set as soon as Connect is called, before the connection exists.
    EXPECT_EQ(socket.RemoteHost(), u"127.0.0.1");
    EXPECT_NE(socket.State(), Socket::sckConnected); // returns at once
    ASSERT_TRUE(pumpUntil([&] { return connected == 1; }));
    EXPECT_EQ(socket.State(), Socket::sckConnected);

    // Closing flushes what was queued before it.
    ASSERT_TRUE(pumpUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    // 4096000 bytes, enough that much is still queued when Close is called right after SendData.
    const QByteArray bytes = allByteValues(16000); // 4 MB
    socket.SendData(bytes);
    socket.Close();
    EXPECT_EQ(socket.State(), Socket::sckClosed);
    QByteArray got;
    EXPECT_TRUE(pumpUntil(
        [&] {
            got += peer->readAll();
            // The loop stops when the peer sees the disconnect. The final readAll after it
            // collects any bytes that arrived with the close.
            return peer->state() == QAbstractSocket::UnconnectedState;
        },
        20000));
    got += peer->readAll();
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);

    // A refused connection raises Error and reads as closed; a name that does not resolve
    // says so.
    const quint16 nobody = freePort();
    socket.Connect(u"127.0.0.1"_s, nobody);
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors.at(0).second, Socket::Failure::Connection);
    EXPECT_EQ(socket.State(), Socket::sckClosed);
    // Names under the reserved .invalid domain never resolve, which yields UnknownHost instead of
    // a connection failure.
    socket.Connect(u"server.inesistente.invalid"_s, 110);
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors.at(1).second, Socket::Failure::UnknownHost);
}

TEST(Socket, AServerThatDoesNotSpeakTlsFailsTheHandshake) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        // A plain-text greeting where a TLS server hello is expected, so the handshake started by
        // the third Connect argument fails.
        peer->write("+OK plain text greeting\r\n");
    });
    Socket socket;
    QList<std::pair<QString, Socket::Failure>> errors;
    int connected = 0;
    QObject::connect(&socket, &Socket::Connected, &socket, [&] { ++connected; });
    QObject::connect(&socket, &Socket::Error, &socket,
                     [&](const QString& reason, Socket::Failure failure) {
                         errors.append({reason, failure});
                     });
    socket.Connect(u"127.0.0.1"_s, server.serverPort(), true);
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 1; }, 10000));
    EXPECT_EQ(errors.at(0).second, Socket::Failure::Tls);
    EXPECT_FALSE(errors.at(0).first.isEmpty());
    // Connected is never raised for a failed handshake, and none of the greeting reaches GetData.
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(socket.State(), Socket::sckClosed);
    EXPECT_TRUE(socket.GetData().isEmpty()); // never a byte of clear text
}

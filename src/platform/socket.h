#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace nettoria {

// An event-driven TCP endpoint that is either a listener or one connection, with the
// members and events the proxies rely on. A connection request leaves as
// `ConnectionRequest(requestID)`; the handler may `Accept` it on a socket of its own (the
// listener keeps listening) or `Reject` it; a request neither accepted nor rejected by the
// end of the handler is closed.
class Socket : public QObject {
    Q_OBJECT
public:
    // Values of State(); every other value counts as neither closed, listening nor connected.
    enum : int {
        sckClosed = 0,
        sckListening = 2,
        sckResolvingHost = 4,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8
    };
    static constexpr int kWrongState = 40006;
    // Why an outgoing connection failed.
    enum class Failure { Connection, UnknownHost, Tls };

    explicit Socket(QObject* parent = nullptr);
    ~Socket() override;

    // A TLS connection counts as connected only once its handshake has succeeded.
    int State() const;
    quint16 LocalPort() const { return m_localPort; }
    void setLocalPort(quint16 port) { m_localPort = port; }
    // The peer's address as text; an IPv4-mapped address is given in dotted IPv4 form.
    QString RemoteHostIP() const;
    // A loopback address: 127.0.0.0/8, ::1 and IPv4-mapped 127.x. Only these are "local".
    static bool IsLoopback(const QString& address);
    // The peer address of a pending connection request.
    QString RemoteHostIP(qintptr requestID) const;
    QString LocalHostName() const;
    // The host name `Connect` was given.
    QString RemoteHost() const { return m_remoteHost; }
    // Free per-connection bytes (the upstream receive buffer lives here).
    QByteArray Tag;

    // Listens on LocalPort (IPv4 and IPv6). False with `error` set to the system's
    // description when the port cannot be had.
    bool Listen(QString* error = nullptr);
    // Hands the pending request to `connection` (closing whatever it held), which is then the
    // connected endpoint; this socket keeps listening.
    void Accept(qintptr requestID, Socket& connection);
    void Reject(qintptr requestID);
    // A listener stops taking connections: further ones wait in the system's queue, each
    // heard once the listener resumes.
    void PauseAccepting();
    void ResumeAccepting();
    // Closes whatever the socket holds; harmless on a closed socket. Bytes already handed
    // to SendData still reach the peer.
    void Close();
    // Starts an outgoing connection and returns at once: `Connected` or `Error` follows.
    // With `tls`, TLS from the first byte, verified against the system's CA store plus
    // `caFile` when not empty.
    void Connect(const QString& host, quint16 port, bool tls = false, const QString& caFile = {});
    // 0, or kWrongState when the socket is not connected (the bytes are dropped).
    int SendData(const QByteArray& data);
    // The bytes received so far, at most `maxBytes` of them when it is not negative.
    QByteArray GetData(qint64 maxBytes = -1);
    // Passes queued bytes to the system now, as many as it takes; BytesSent, or Closed for a
    // connection found broken, may be emitted before it returns.
    void Flush();
    // Bytes waiting to be read.
    qint64 BytesReceived() const;
    // Bytes handed to SendData and not yet passed to the system.
    qint64 BytesToWrite() const;

    // How much a connection reads ahead of its reader; beyond it the peer is held back.
    static constexpr qint64 kReadAhead = 256 * 1024;

signals:
    void ConnectionRequest(qintptr requestID);
    void DataArrival(qint64 bytesTotal);
    // The outgoing connection is open (for TLS: the handshake has succeeded).
    void Connected();
    // The peer has closed the connection.
    void Closed();
    // A failed connection attempt, with the system's reason.
    void Error(const QString& description, nettoria::Socket::Failure failure);
    // Some queued bytes have been passed to the system.
    void BytesSent();

private:
    class Server;
    void incoming(qintptr descriptor);
    void offer(qintptr requestID);
    void offerQueued();
    void attach(QTcpSocket* socket);
    void adopt(QTcpSocket* socket);
    void onSocketError();

    quint16 m_localPort = 0;
    QString m_remoteHost;
    Server* m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QHash<qintptr, QTcpSocket*> m_pending;
    bool m_paused = false;
    QList<qintptr> m_queued; // pending requests that came while paused, in order
    bool m_tls = false;
    bool m_established = false;
    bool m_tcpUp = false;
    QString m_tlsReason;
};

} // namespace nettoria

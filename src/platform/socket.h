#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace nettoria {

// An event-driven TCP endpoint that is either a listener or one connection, with the
// members and events the proxies rely on. A connection request leaves as
// `ConnectionRequest(requestID)`; the handler may `Accept` it on this same socket (after
// `Close`) or `Reject` it; a request neither accepted nor rejected by the end of the
// handler is closed.
class Socket : public QObject {
    Q_OBJECT
public:
    // Values of State(); every other value counts as neither closed, listening nor connected.
    enum : int {
        sckClosed = 0,
        sckListening = 2,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8
    };
    static constexpr int kWrongState = 40006;

    explicit Socket(QObject* parent = nullptr);
    ~Socket() override;

    int State() const;
    quint16 LocalPort() const { return m_localPort; }
    void setLocalPort(quint16 port) { m_localPort = port; }
    // The peer's address as text; an IPv4-mapped address is given in dotted IPv4 form.
    QString RemoteHostIP() const;
    // The peer address of a pending connection request.
    QString RemoteHostIP(qintptr requestID) const;
    QString LocalHostName() const;
    // The host name `Connect` was given.
    QString RemoteHost() const { return m_remoteHost; }
    // Free per-connection bytes (the upstream receive buffer lives here).
    QByteArray Tag;

    // Listens on LocalPort (IPv4 and IPv6). False with `error` set when the port is taken.
    bool Listen(QString* error = nullptr);
    void Accept(qintptr requestID);
    void Reject(qintptr requestID);
    // Closes whatever the socket holds; harmless on a closed socket.
    void Close();
    // Starts an outgoing connection and returns at once: `Connected` or `Error` follows.
    // With `tls`, TLS from the first byte, verified against the system's CA store plus
    // `caFile` when not empty.
    void Connect(const QString& host, quint16 port, bool tls = false, const QString& caFile = {});
    // 0, or kWrongState when the socket is not connected (the bytes are dropped).
    int SendData(const QByteArray& data);
    // All bytes received so far.
    QByteArray GetData();
    // Bytes waiting to be read.
    qint64 BytesReceived() const;

signals:
    void ConnectionRequest(qintptr requestID);
    void DataArrival(qint64 bytesTotal);
    // The outgoing connection is open.
    void Connected();
    // The peer has closed the connection.
    void Closed();
    // A failed connection attempt, TLS failure included, with the system's reason.
    void Error(const QString& description, bool tlsFailure);

private:
    void attach(QTcpSocket* socket);
    void dropConnection();

    quint16 m_localPort = 0;
    QString m_remoteHost;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QHash<qintptr, QTcpSocket*> m_pending;
};

} // namespace nettoria

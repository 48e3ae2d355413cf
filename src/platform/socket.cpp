#include "platform/socket.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <utility>

namespace nettoria {

namespace {

// A closed connection keeps flushing what was queued; a peer that never reads is cut off.
constexpr int kFlushLimitMs = 60000;

QString addressText(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4).toString();
    return address.toString();
}

// The handlers of a socket's signals may run the event loop (the proxies wait inside them)
// and close the socket meanwhile; a socket is freed only once none of its signals is being
// handled, or Qt's own frames beneath the handler would touch a deleted object.
QHash<const QTcpSocket*, int> g_handling;
QSet<const QTcpSocket*> g_doomed;

template <class Device, class Signal, class Slot>
void watch(Device* socket, Signal signal, QObject* context, Slot slot) {
    QObject::connect(socket, signal, context, [socket, slot] {
        ++g_handling[socket];
        slot();
        if (--g_handling[socket] == 0) {
            g_handling.remove(socket);
            if (g_doomed.remove(socket))
                socket->deleteLater();
        }
    });
}

// A socket freed by its parent is forgotten, so that no later socket at the same address
// inherits its bookkeeping.
void forgetOnDestruction(QTcpSocket* socket) {
    QObject::connect(socket, &QObject::destroyed, socket, [socket] {
        g_handling.remove(socket);
        g_doomed.remove(socket);
    });
}

void dispose(QTcpSocket* socket) {
    if (g_handling.value(socket) > 0)
        g_doomed.insert(socket);
    else
        socket->deleteLater();
}

// Lets a socket finish sending what it holds, then frees it. It no longer belongs to its
// Socket, which may go first.
void retire(QTcpSocket* socket, QObject* owner) {
    socket->disconnect(owner);
    socket->setParent(QCoreApplication::instance());
    if (socket->state() == QAbstractSocket::UnconnectedState || socket->bytesToWrite() == 0) {
        socket->abort();
        dispose(socket);
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [socket] { dispose(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [socket] { dispose(socket); });
    QTimer::singleShot(kFlushLimitMs, socket, [socket] {
        socket->abort();
        dispose(socket);
    });
    socket->disconnectFromHost();
}

} // namespace

// The listener: hands each accepted descriptor to its Socket instead of queueing it.
class Socket::Server : public QTcpServer {
public:
    explicit Server(Socket* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner->incoming(descriptor); }

private:
    Socket* m_owner;
};

Socket::Socket(QObject* parent) : QObject(parent) {}

Socket::~Socket() {
    if (m_socket)
        m_socket->disconnect(this);
}

int Socket::State() const {
    if (m_server && m_server->isListening())
        return sckListening;
    if (!m_socket)
        return sckClosed;
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
        return sckResolvingHost;
    case QAbstractSocket::ConnectingState:
        return sckConnecting;
    case QAbstractSocket::ConnectedState:
        return m_established ? sckConnected : sckConnecting;
    case QAbstractSocket::ClosingState:
        return sckClosing;
    default:
        return sckClosed;
    }
}

QString Socket::RemoteHostIP() const {
    return m_socket ? addressText(m_socket->peerAddress()) : QString();
}

QString Socket::RemoteHostIP(qintptr requestID) const {
    const QTcpSocket* pending = m_pending.value(requestID);
    return pending ? addressText(pending->peerAddress()) : QString();
}

QString Socket::LocalHostName() const {
    return QHostInfo::localHostName();
}

bool Socket::Listen(QString* error) {
    Close();
    if (!m_server)
        m_server = new Server(this);
    if (m_server->listen(QHostAddress::Any, m_localPort))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

void Socket::incoming(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_pending.insert(descriptor, socket);
    // The system hands over every connection it holds at once, paused or not: those beyond
    // the pause wait here, unanswered, as they would in its queue.
    if (m_paused) {
        m_queued.append(descriptor);
        return;
    }
    offer(descriptor);
}

void Socket::offer(qintptr requestID) {
    emit ConnectionRequest(requestID);
    // Neither accepted nor rejected: the request is turned away.
    Reject(requestID);
}

void Socket::Accept(qintptr requestID, Socket& connection) {
    if (QTcpSocket* socket = m_pending.take(requestID))
        connection.adopt(socket);
}

void Socket::adopt(QTcpSocket* socket) {
    Close();
    socket->setParent(this);
    m_tls = false;
    m_established = true;
    attach(socket);
}

void Socket::Reject(qintptr requestID) {
    if (QTcpSocket* socket = m_pending.take(requestID)) {
        socket->abort();
        socket->deleteLater();
    }
}

void Socket::PauseAccepting() {
    m_paused = true;
    if (m_server && m_server->isListening())
        m_server->pauseAccepting();
}

void Socket::ResumeAccepting() {
    if (!m_paused)
        return;
    m_paused = false;
    if (m_server && m_server->isListening())
        m_server->resumeAccepting();
    // The connections that waited are offered from the event loop, not inside whatever work
    // freed the place.
    QMetaObject::invokeMethod(this, &Socket::offerQueued, Qt::QueuedConnection);
}

void Socket::offerQueued() {
    while (!m_paused && !m_queued.isEmpty())
        offer(m_queued.takeFirst());
}

void Socket::Close() {
    if (m_server)
        m_server->close();
    m_paused = false;
    for (const qintptr requestID : std::exchange(m_queued, {}))
        Reject(requestID);
    if (m_socket)
        retire(m_socket, this);
    m_socket = nullptr;
    m_established = false;
}

void Socket::Connect(const QString& host, quint16 port, bool tls, const QString& caFile) {
    Close();
    m_remoteHost = host;
    m_tls = tls;
    m_tcpUp = false;
    m_tlsReason.clear();
    if (!tls) {
        auto* socket = new QTcpSocket(this);
        attach(socket);
        watch(socket, &QAbstractSocket::connected, this, [this] {
            m_established = true;
            emit Connected();
        });
        socket->connectToHost(host, port);
        return;
    }
    auto* socket = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!caFile.isEmpty()) {
        QList<QSslCertificate> cas = config.caCertificates();
        cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
        config.setCaCertificates(cas);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);
    attach(socket);
    watch(socket, &QAbstractSocket::connected, this, [this] { m_tcpUp = true; });
    watch(socket, &QSslSocket::encrypted, this, [this] {
        m_established = true;
        emit Connected();
    });
    watch(socket, &QSslSocket::sslErrors, this, [this, socket] {
        QStringList reasons;
        for (const QSslError& error : socket->sslHandshakeErrors())
            reasons << error.errorString();
        m_tlsReason = reasons.join(QStringLiteral("; "));
    });
    socket->connectToHostEncrypted(host, port);
}

void Socket::attach(QTcpSocket* socket) {
    m_socket = socket;
    forgetOnDestruction(socket);
    socket->setReadBufferSize(kReadAhead);
    watch(socket, &QIODevice::readyRead, this, [this, socket] {
        if (socket == m_socket)
            emit DataArrival(socket->bytesAvailable());
    });
    watch(socket, &QIODevice::bytesWritten, this, [this] { emit BytesSent(); });
    watch(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        const bool wasEstablished = m_established;
        m_established = false;
        if (wasEstablished)
            emit Closed();
    });
    watch(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
        if (socket == m_socket)
            onSocketError();
    });
}

void Socket::onSocketError() {
    if (m_established)
        return; // a broken connection is reported by `disconnected`
    // Once the TCP connection of a TLS attempt is up, whatever goes wrong is the handshake.
    const Failure failure = m_tls && m_tcpUp ? Failure::Tls
                            : m_socket->error() == QAbstractSocket::HostNotFoundError
                                ? Failure::UnknownHost
                                : Failure::Connection;
    const QString reason = !m_tlsReason.isEmpty() ? m_tlsReason : m_socket->errorString();
    QTcpSocket* failed = m_socket;
    m_socket = nullptr;
    failed->disconnect(this);
    failed->abort();
    dispose(failed);
    emit Error(reason, failure);
}

int Socket::SendData(const QByteArray& data) {
    if (State() != sckConnected)
        return kWrongState;
    m_socket->write(data);
    return 0;
}

QByteArray Socket::GetData(qint64 maxBytes) {
    if (!m_socket)
        return QByteArray();
    return maxBytes < 0 ? m_socket->readAll() : m_socket->read(maxBytes);
}

void Socket::Flush() {
    if (m_socket)
        m_socket->flush();
}

qint64 Socket::BytesReceived() const {
    return m_socket ? m_socket->bytesAvailable() : 0;
}

qint64 Socket::BytesToWrite() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

bool Socket::IsLoopback(const QString& address) {
    QHostAddress host(address);
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    return host.isLoopback();
}

} // namespace nettoria

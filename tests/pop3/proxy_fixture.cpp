/*
 * Drives the POP3 proxy in tests. start builds the hub, keeps its log lines without their first 20
 * characters, and clears what startup logged. The socket helpers pump the event loop until a
 * condition holds, appending every byte to the shared received buffer. Each reply is then sliced
 * from an offset taken before sending.
 */
#include "proxy_fixture.h"

#include "core/ini_file.h"

#include <QBuffer>
#include <QDate>

using namespace Qt::StringLiterals;

namespace nettoria::test {

void Pop3ProxyTest::SetUp() {
    // Deadlines are whole seconds: a wait of 2 s lasts at least one, room for a reply.
    setPop3Only(2);
}

void Pop3ProxyTest::start() {
    hub = makeHub();
    QObject::connect(&hub->log(), &ActivityLog::lineWritten, hub.get(),
                     [this](const QString& line) { log << line.mid(20); });
    StartedHub::start();
    // Startup lines are dropped so that logged and loggedStart see only what the test caused.
    log.clear();
}

std::unique_ptr<QTcpSocket> Pop3ProxyTest::client() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(u"127.0.0.1"_s, pop3Port);
    // A new client restarts the buffer, so offsets taken later count from its greeting.
    received.clear();
    EXPECT_TRUE(pumpUntil([&] { return readFrom(*socket).contains("\r\n"); }));
    return socket;
}

QByteArray Pop3ProxyTest::readFrom(QTcpSocket& socket) {
    received += socket.readAll();
    return received;
}

QByteArray Pop3ProxyTest::exchange(QTcpSocket& socket, const QByteArray& bytes, int lines, int ms) {
    const qsizetype before = received.size();
    socket.write(bytes);
    // Only line ends after the bytes already held count, and the wait's result is ignored: on
    // timeout the caller gets whatever arrived.
    pumpUntil([&] { return readFrom(socket).mid(before).count("\r\n") >= lines; }, ms);
    return received.mid(before);
}

bool Pop3ProxyTest::closedByProxy(QTcpSocket& socket, int ms) {
    return pumpUntil(
        [&] {
            readFrom(socket);
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        ms);
}

void Pop3ProxyTest::expectKeptUntilQuit(QTcpSocket& socket) {
    // The predicate never holds, so this simply pumps events for 200 ms.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    const qsizetype before = received.size();
    socket.write("QUIT\r\n");
    EXPECT_TRUE(closedByProxy(socket));
    // The proxy must close after QUIT without sending any reply.
    EXPECT_EQ(received.mid(before), "");
}

const Pop3Session* Pop3ProxyTest::session() const {
    return hub->pop3().sessions().value(0);
}

bool Pop3ProxyTest::idle(int ms) {
    return pumpUntil([&] { return hub->pop3().sessions().isEmpty(); }, ms);
}

bool Pop3ProxyTest::loggedStart(const QString& start) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const QString& line) { return line.startsWith(start); });
}

QString Pop3ProxyTest::counter(const QString& key) const {
    return LeggiIni(u"Contatori"_s, key, QString(), ini());
}

QString Pop3ProxyTest::archivePath() const {
    return sandbox.path(u"spam"_s + QDate::currentDate().toString(u"yyMMdd"_s) + u".txt");
}

bool Pop3ProxyTest::spam(const QByteArray& message) {
    // The slice ends with the blank line's CR LF CR LF, so only the header block is classified.
    QByteArray headers = message.left(message.indexOf("\r\n\r\n") + 4);
    QBuffer buffer(&headers);
    buffer.open(QIODevice::ReadOnly);
    QString report;
    QByteArray from, to, subject;
    return hub->classifier().classify(buffer, false, report, from, to, subject);
}

void Pop3ScanTest::SetUp() {
    Pop3ProxyTest::SetUp();
    // Without PIPELINING the server keeps its default capabilities.
    if (pipelined())
        server.capabilities = "TOP\r\nUSER\r\nPIPELINING\r\n";
}

} // namespace nettoria::test

#pragma once

// The POP3 proxy in-process: a hub with its listeners, a mail client on one side and a
// scripted server on the other.
#include "fake_pop3_server.h"
#include "pop3/pop3_proxy.h"
#include "pop3/pop3_session.h"
#include "support/started_hub.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace nettoria::test {

inline const QByteArray kHam1 = "From: Anna <anna@example.it>\r\nTo: mario@example.it\r\n"
                                "Subject: ciao\r\n\r\nprima riga\r\nseconda riga\r\n";
inline const QByteArray kHam3 = "From: Bruno <bruno@example.it>\r\nTo: mario@example.it\r\n"
                                "Subject: cena\r\n\r\nstasera?\r\n";
// No sender at all: spam by the built-in tests.
inline const QByteArray kSpam = "To: mario@example.it\r\nSubject: offerta\r\n\r\ncompra ora\r\n";

class Pop3ProxyTest : public StartedHub {
protected:
    FakePop3Server server;
    QStringList log;
    QByteArray received;

    void SetUp() override;
    void start();
    // A client connected to the proxy, with its greeting read.
    std::unique_ptr<QTcpSocket> client();
    QByteArray readFrom(QTcpSocket& socket);
    // Sends `bytes` and reads until the reply holds `lines` CR LF line ends more.
    QByteArray exchange(QTcpSocket& socket, const QByteArray& bytes, int lines = 1, int ms = 15000);
    bool closedByProxy(QTcpSocket& socket, int ms = 15000);
    // After an upstream failure the client stays connected until it sends QUIT.
    void expectKeptUntilQuit(QTcpSocket& socket);
    // The proxy's first session running now, or none.
    const Pop3Session* session() const;
    // Waits until no session runs.
    bool idle(int ms = 15000);
    QByteArray login() const { return "USER mario#" + server.address() + "\r\n"; }
    bool logged(const QString& text) const { return log.contains(text); }
    bool loggedStart(const QString& start) const;
    QString counter(const QString& key) const;
    QString archivePath() const;
    // The classifier's verdict over what a scan with "ReadLines" 0 judges of `message`:
    // its header lines.
    bool spam(const QByteArray& message);
};

// The scan's tests run both ways: against a server that takes commands ahead of their replies
// (PIPELINING), and against one that refuses CAPA, so that each command waits for its reply.
class Pop3ScanTest : public Pop3ProxyTest, public ::testing::WithParamInterface<bool> {
protected:
    bool pipelined() const { return GetParam(); }
    void SetUp() override;
};

} // namespace nettoria::test

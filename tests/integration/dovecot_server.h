#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace nettoria::test {

// A private dovecot POP3 server on loopback, started and stopped by the test: its own
// config, runtime folder and log in a temporary folder, passwd-file users with maildirs.
// Works as root (mail and login processes drop to dovecot's own users) and as a plain user.
class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();

    // Adds a user with password and messages (CR LF text) before start().
    void addUser(const QString& name, const QString& password, const QList<QByteArray>& mail);
    // Adds a TLS listener on `address`:995 with a certificate for that address, signed by a
    // test CA written to caFile(). False (with the reason in error()) when it cannot be made.
    bool enableTls(const QString& address);
    // Starts dovecot and waits until it accepts connections.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    QString error() const { return m_error; }
    // The messages in a user's maildir now.
    int messages(const QString& user) const;
    // A new message arrives in a user's maildir, while the server runs too.
    void deliver(const QString& user, const QByteArray& message);
    // The log of the server.
    QByteArray log() const;

private:
    bool run(const QString& program, const QStringList& args);
    QString config() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_tlsAddress;
    QString m_error;
    QProcess m_process;
    QStringList m_users;
};

} // namespace nettoria::test

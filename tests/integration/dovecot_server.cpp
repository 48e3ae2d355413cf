/*
 * Runs a private dovecot POP3 server for tests out of a temporary folder. addUser lays down
 * maildirs and collects passwd-file lines, and enableTls can make a test CA and a server
 * certificate with openssl. start then writes the passwd file and the generated config, launches
 * dovecot in the foreground, and polls the port until a +OK greeting arrives. Users and TLS must
 * be set up before start, because the passwd file and the config are written only there. deliver
 * and messages work on the maildirs directly, so they also work while the server runs, and the
 * destructor stops the process.
 */
#include "dovecot_server.h"

#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace nettoria::test {

using namespace Qt::StringLiterals;

namespace {

// Returns the login name for the uid from the password database, or an empty string when the uid
// has no entry.
QString userName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

DovecotServer::DovecotServer() : m_port(freePort()) {
    // Sets the folder to 0755, so that dovecot processes running under other users (as when
    // started as root) can reach the config, maildirs and certificates inside it.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    // base_dir and state_dir in config() point at these two folders.
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    QDir(m_dir.path()).mkpath(QStringLiteral("state"));
}

DovecotServer::~DovecotServer() {
    stop();
}

void DovecotServer::addUser(const QString& name, const QString& password,
                            const QList<QByteArray>& mail) {
    // This layout matches the config: userdb home is root/home/%u and mail_location is
    // maildir:~/Maildir.
    const QString maildir = m_dir.path() + u"/home/" + name + u"/Maildir";
    // Messages go straight into cur, named 1000000, 1000001 and so on. Every name has the same
    // number of digits, so sorting by name gives the same order, e.g. the third message is
    // "1000002.fixture:2,". The ":2," suffix marks maildir info with no flags.
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + u'/' + QLatin1StringView(sub));
    // Names that sort in order give the messages their numbers.
    for (int n = 0; n < mail.size(); ++n)
        writeFile(maildir + QStringLiteral("/cur/%1.fixture:2,").arg(n + 1000000), mail[n]);
    // A passwd-file line: the name, the password with the {PLAIN} scheme, then six empty fields.
    // start() writes these lines, so a user added after start() is never seen.
    m_users << name + u":{PLAIN}" + password + u"::::::";
}

// Runs in the server folder, so relative names such as ca.key and server.csr land there. If the
// program times out after 60 s or exits non-zero, its stderr goes into m_error and the call
// returns false.
bool DovecotServer::run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        m_error = program + u": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool DovecotServer::enableTls(const QString& address) {
    // The extension file gives the server certificate the address as an IP subjectAltName and
    // marks it as not a CA.
    const QString ext = m_dir.path() + u"/server.ext";
    writeFile(ext, "basicConstraints=CA:FALSE\nsubjectAltName=IP:" + address.toLatin1() +
                       "\nextendedKeyUsage=serverAuth\n");
    // Every key is an unencrypted P-256 EC key (-nodes), so dovecot can read it without a
    // passphrase.
    const QStringList ecKey = {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                               u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    // Three steps, in order: a self-signed CA valid for two days, then a key and CSR with CN set
    // to the address, then the CSR signed by that CA with the extensions. The || chain stops at
    // the first failure, which leaves that step's error in m_error.
    if (!run(u"openssl"_s,
             QStringList{u"req"_s, u"-x509"_s} + ecKey +
                 QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s,
                             u"-subj"_s, u"/CN=Nettoria test CA"_s}) ||
        !run(u"openssl"_s, QStringList{u"req"_s} + ecKey +
                               QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s,
                                           u"server.csr"_s, u"-subj"_s, u"/CN="_s + address}) ||
        !run(u"openssl"_s, {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s,
                            u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s,
                            u"server.pem"_s, u"-days"_s, u"2"_s, u"-extfile"_s, ext}))
        return false;
    // Set only when all three steps succeed. config() checks it to turn ssl on and to add the
    // pop3s listener.
    m_tlsAddress = address;
    return true;
}

QString DovecotServer::config() const {
    const QString root = m_dir.path();
    const bool asRoot = geteuid() == 0;
    // As root, mail and login processes run as dovecot's own users; otherwise as ourselves.
    const QString internal = asRoot ? u"dovecot"_s : userName(geteuid());
    const QString login = asRoot ? u"dovenull"_s : userName(geteuid());
    // instance_name carries the port, so two test servers on one machine stay apart. Only pop3 is
    // enabled, with plaintext PLAIN logins. The imap listeners, and pop3s when TLS is off, get
    // port 0.
    QString text =
        u"base_dir = "_s + root + u"/run\n" + u"state_dir = " + root + u"/state\n" +
        u"log_path = " + root + u"/dovecot.log\n" + u"instance_name = nettoria-test-" +
        QString::number(m_port) + u"\n" +
        u"protocols = pop3\n"
        u"listen = 127.0.0.1\n"
        u"disable_plaintext_auth = no\n"
        u"auth_mechanisms = plain\n"
        u"first_valid_uid = 1\n"
        u"default_internal_user = " +
        internal + u"\n" + u"default_login_user = " + login + u"\n" +
        u"passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + root +
        u"/passwd\n}\n" + u"userdb {\n  driver = static\n  args = uid=" + internal + u" gid=" +
        internal + u" home=" + root + u"/home/%u\n}\n" + u"mail_location = maildir:~/Maildir\n" +
        (m_tlsAddress.isEmpty() ? u"ssl = no\n"_s
                                : u"ssl = yes\nssl_cert = <"_s + root +
                                      u"/server.pem\nssl_key = <" + root + u"/server.key\n") +
        u"service pop3-login {\n  inet_listener pop3 {\n    port = " + QString::number(m_port) +
        u"\n  }\n  inet_listener pop3s {\n" +
        (m_tlsAddress.isEmpty()
             ? u"    port = 0\n"_s
             : u"    address = "_s + m_tlsAddress + u"\n    port = 995\n    ssl = yes\n") +
        u"  }\n}\n"
        u"service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
        u"  inet_listener imaps {\n    port = 0\n  }\n}\n";
    // Without root, the anvil and auth services run as the internal user (ourselves), and anvil's
    // chroot is cleared.
    if (!asRoot) {
        // Without root, every service runs as ourselves.
        text += u"service anvil {\n  user = $default_internal_user\n  chroot =\n}\n"
                u"service auth {\n  user = $default_internal_user\n}\n"_s;
    }
    return text;
}

bool DovecotServer::start() {
    writeFile(m_dir.path() + u"/passwd", m_users.join(u'\n').toUtf8() + '\n');
    writeFile(m_dir.path() + u"/dovecot.conf", config().toUtf8());
    // As root, the maildirs are handed to dovecot, which matches the userdb uid=dovecot.
    if (geteuid() == 0 &&
        !run(u"chown"_s, {u"-R"_s, u"dovecot:dovecot"_s, m_dir.path() + u"/home"}))
        return false;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps dovecot in the foreground, so QProcess tracks it and terminate() reaches it.
    m_process.start(u"dovecot"_s, {u"-F"_s, u"-c"_s, m_dir.path() + u"/dovecot.conf"});
    if (!m_process.waitForStarted(10000)) {
        m_error = u"dovecot did not start"_s;
        return false;
    }
    // Each round opens a new connection and waits up to 1 s for a greeting; a reply starting with
    // +OK means dovecot is ready. The loop ends early if dovecot has exited, sleeps 100 ms between
    // tries, and gives up after 20 s.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, m_port);
        if (probe.waitForReadyRead(1000) && probe.readAll().startsWith("+OK"))
            return true;
        if (m_process.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    // The error carries both dovecot's merged output and its log file.
    m_error = u"dovecot is not answering: "_s + QString::fromLocal8Bit(m_process.readAll()) +
              QString::fromLocal8Bit(log());
    return false;
}

void DovecotServer::stop() {
    // Returns at once when nothing runs, so the destructor after a stop() or a failed start does
    // nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Sends SIGTERM first and waits up to 10 s before killing.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Counts the files in cur and new, but not those in tmp.
int DovecotServer::messages(const QString& user) const {
    const QString maildir = m_dir.path() + u"/home/" + user + u"/Maildir";
    return int(QDir(maildir + u"/cur").entryList(QDir::Files).size() +
               QDir(maildir + u"/new").entryList(QDir::Files).size());
}

void DovecotServer::deliver(const QString& user, const QByteArray& message) {
    // This counter is shared by every instance in the process, so names start at 2000001. Together
    // with the pid, each delivery gets a unique name.
    static int delivered = 0;
    const QString maildir = m_dir.path() + u"/home/" + user + u"/Maildir";
    const QString name = QStringLiteral("%1.delivered%2").arg(2000000 + ++delivered).arg(getpid());
    // The file is written in tmp and then renamed into new, so dovecot never sees a half-written
    // message.
    writeFile(maildir + u"/tmp/" + name, message);
    QFile::rename(maildir + u"/tmp/" + name, maildir + u"/new/" + name);
    if (geteuid() == 0)
        run(u"chown"_s, {u"-R"_s, u"dovecot:dovecot"_s, maildir});
}

QByteArray DovecotServer::log() const {
    return readFile(m_dir.path() + u"/dovecot.log");
}

} // namespace nettoria::test

#pragma once

#include "pop3/pop3_protocol.h"
#include "pop3/scan_stream.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace nettoria {

class Nettoria;
class Socket;

// The POP3 filtering proxy: the mail program's session on srvPop3, the upstream login on
// clnPop3, the mailbox scan, and the byte relay afterwards.
class Pop3Proxy : public QObject {
    Q_OBJECT
public:
    explicit Pop3Proxy(Nettoria& hub);
    ~Pop3Proxy() override;

    // Called by Resetta: forgets everything of the session that ended.
    void onReset();
    // Called by Resetta once the sockets' last events have run: relaying stops.
    void endTransparent() { m_bTrasparente = false; }
    // The scan has finished: the session is relayed unchanged from now on.
    bool bTrasparente() const { return m_bTrasparente; }

    // Sends bytes to the mail client, then lets pending events run once. A send on a
    // connection that has gone is dropped silently.
    void SRVSend(const QByteArray& sData);
    // Sends bytes to the server unchanged, then lets pending events run once.
    void CLNSend(const QByteArray& sData);
    // The next whole line of the server's receive buffer; empty when there is none.
    QByteArray CLNGetLine();
    // Connects to the server named in the login, waits for its greeting and sends USER.
    // On false the client has been answered and the session reset.
    bool Pop3Logon(QByteArray sServer, QByteArray sUser, int iTimeout);
    // Sends PASS and reads the reply. On false as above.
    bool Pop3Password(QByteArray sPassword, int iTimeout);
    // Waits up to `timeout` seconds for a server line beginning with one of the texts;
    // 1, 2, 3, or 0 when none came (the deadline, or the connection went).
    int Track(int timeout, const QByteArray& stringa, const QByteArray& stringa2,
              const QByteArray& stringa3);
    bool Waitfor(int timeout, const QByteArray& stringa);
    // Drains the server's receive buffer until the server has been silent for a second, for
    // at most the reply timeout in all. False when the server was still sending then.
    bool SvuotamentoBuffer();

    // The server line that ended the last Track; empty when it ended without a match.
    QByteArray sUltimaRisposta() const { return m_sUltimaRisposta; }

private:
    Socket& srv();
    Socket& cln();

    void onConnectionRequest(qintptr requestID);
    void onClientData();
    void onClientClosed();
    void onServerData();
    void onServerClosed();
    void processBuffer();
    void commandTooLong(quint64 session);
    // Sends a reply line only to the client of `session`: a later session's client never
    // gets it.
    void reply(quint64 session, const QByteArray& line);
    // Takes the next line of the server's receive buffer (see pop3::TakeLine), reading on
    // from the socket. A line that is too long is dropped with the buffer.
    pop3::LineResult nextServerLine(QByteArray& line);
    void handleLine(QByteArray line);
    void onUser(const QByteArray& argument);
    void onPass(const QByteArray& argument);
    void clientCloses();
    void loginFailed(quint64 session, const QString& logLine, const QByteArray& reply,
                     const QString& status);
    void endSession(quint64 session);
    // Drops what the server sends until it has been silent for a second, for at most the
    // reply timeout in all; an empty buffer ends it at once unless `untilQuiet`. False when
    // the server was still sending at the end.
    bool drainServer(bool untilQuiet);

    // The mailbox scan of session `session`, ending with the relay or a reset.
    void Scan(quint64 session);
    enum class Capabilities { Pipelining, OneAtATime, Silent };
    // Asks the server's capabilities (CAPA): Pipelining when it takes commands ahead of their
    // replies; Silent when no reply came within the message list's wait.
    Capabilities askCapabilities(quint64 session);
    // Message j's TOP reply: one kept from a read ahead, one read in its turn in the stream,
    // or, one command at a time, the status of a TOP sent alone (its lines then still to
    // read). Not answered when no "+OK" came.
    pop3::TopReply topReply(quint64 session, pop3::ScanStream& stream, qint32 j, qint32 count);
    // Reads the next reply of the stream as a TOP reply, whole.
    pop3::TopReply readTopReply(quint64 session, pop3::ScanStream& stream);
    // Reads the replies due, in order, until the one to TOP `message` is next (0: all of
    // them). DELE replies are not examined; TOP replies are kept for their turn.
    void readDue(quint64 session, pop3::ScanStream& stream, qint32 message);
    // The archive's copy of message j ("TOP j SaveLines"), read whole into `lines`.
    bool archiveCopy(quint64 session, pop3::ScanStream& stream, qint32 j, QByteArray& lines);
    // Between two messages. One command at a time: the server's leftovers are drained. In a
    // stream that lost step: the replies still coming are dropped, and commands go one at a
    // time from then on. False when the server was still sending at the end of the drain.
    bool settle(pop3::ScanStream& stream);
    // The lines of a reply up to its "." line, within `seconds`; false when it did not end,
    // or grew beyond any message that may be judged.
    bool readReply(int seconds, quint64 session, QByteArray& lines);
    // Ends a scan that cannot go on as after a failed TOP: the client gets `reply`, the server
    // QUIT, and the session ends.
    void abandonScan(quint64 session, const QString& logLine, const QString& status,
                     const QByteArray& reply);
    // Judges message `j` and removes it when it is spam. True when it was deleted.
    bool judge(int j, quint64 session, pop3::ScanStream& stream, const QString& mailTmp);
    // Appends one record to today's archive; false when it could not be written whole.
    bool archive(const QString& report, const QByteArray& messageLines);
    void relay(Socket& from, Socket& to);
    void forgetSecrets();

    bool current(quint64 session) const { return session == m_session; }
    // The session is still the one that started and its server connection is open.
    bool alive(quint64 session);

    Nettoria& m_hub;
    QByteArray sBufferClient;
    QByteArray sUtente;
    QByteArray sServerPop3;
    QByteArray sPasswordPop3;
    int iSecondiTimeout = 0;
    bool bCapa = false;
    bool bRiconnessione = false;
    bool m_bTrasparente = false;
    QByteArray m_sUltimaRisposta;
    QString m_tlsError;
    quint64 m_session = 0;
    // The session whose client lines are being handled, kNoSession when none.
    static constexpr quint64 kNoSession = ~quint64(0);
    quint64 m_busySession = kNoSession;
    qsizetype m_clientSearched = 0;
    qsizetype m_serverSearched = 0;
    bool m_scanning = false;
    bool m_relaying = false;
};

} // namespace nettoria

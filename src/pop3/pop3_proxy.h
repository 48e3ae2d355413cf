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
    // from the socket. A line that is too long is TooLong once; its bytes are then dropped
    // up to its end, and the lines after it are taken as usual.
    pop3::LineResult nextServerLine(QByteArray& line);
    void handleLine(QByteArray line);
    void onUser(const QByteArray& argument);
    void onPass(const QByteArray& argument);
    void clientCloses();
    void loginFailed(quint64 session, const QString& logLine, const QByteArray& reply,
                     const QString& status);
    void endSession(quint64 session);

    // The mailbox scan of session `session`, ending with the relay or a reset.
    void Scan(quint64 session);
    class UpstreamWire;
    enum class Capabilities { Pipelining, OneAtATime, Silent, Lost, Gone };
    // Asks the server's capabilities (CAPA): Pipelining when it takes commands ahead of their
    // replies; Silent when no reply came within the message list's wait; Lost when the reply
    // did not end in time or in shape, or was no short list; Gone when the session ended.
    Capabilities askCapabilities(pop3::ScanWire& wire);
    // Sends STAT and waits for the message count (-1 when none came), then drains.
    qint32 messageCount(quint64 session);
    // A count that is none (-1) or beyond any mailbox ends the session with its reply.
    bool listFailed(quint64 session, qint32 count);
    // Closes the server connection without QUIT and logs in again: the new connection's
    // message count, or -1 when the session has ended instead.
    qint32 reconnect(quint64 session);
    // Ends the server session with QUIT; once the server has confirmed it, logs and counts
    // the deletions. How many were confirmed.
    int commit(quint64 session, pop3::ScanWire& wire,
               const QList<pop3::ScanStream::Deletion>& deletions);
    // A scan that cannot go on: the client gets the failure, the session ends without QUIT.
    void scanFailed(quint64 session, pop3::ScanStream::End end, qint32 j);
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
    // The server's current line is too long: its bytes are dropped up to its end.
    bool m_skippingLine = false;
    bool m_scanning = false;
    bool m_relaying = false;
};

} // namespace nettoria

#pragma once

#include "core/session_waits.h"
#include "core/task.h"
#include "deleted/deleted_mail_store.h"
#include "platform/socket.h"
#include "pop3/pop3_protocol.h"
#include "pop3/restored_mail_filter.h"
#include "pop3/scan_stream.h"
#include "pop3/scan_wire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace nettoria {

class Nettoria;
class Pop3Proxy;

// One mail program's POP3 session: its connection, its own connection to the server and the
// login there, the mailbox scan, and the byte relay afterwards. Its work is one task that
// waits in the session's own turns, so that no session's wait holds up another; the
// sockets' events wake it. It ends when the client leaves, when the relay ends, after the
// inactivity limit, or when its proxy ends it; the proxy then deletes it from the event
// loop.
class Pop3Session : public QObject {
public:
    // `place` (1 to the proxy's limit) tells sessions apart, in the name of their message
    // file too.
    Pop3Session(Pop3Proxy& proxy, Nettoria& hub, int place);
    ~Pop3Session() override;

    // Takes the request from the listener, greets the client and starts the work.
    void start(Socket& listener, qintptr requestID);
    // Closes both connections, forgets the login and removes the message file; the proxy is
    // told once. Harmless on a session that has ended.
    void end();
    bool ended() const { return m_ended; }

    int place() const { return m_place; }
    // The scan has finished: the session is relayed unchanged.
    bool bTrasparente() const { return m_bTrasparente; }
    const Socket& client() const { return m_srv; }
    const Socket& server() const { return m_cln; }

private:
    class UpstreamWire;
    enum class Capabilities { Pipelining, OneAtATime, Silent, Lost, Gone };
    using Got = pop3::ScanWire::Got;

    // ---- The mail program's side (pop3_session.cpp) ----
    Task<> run();
    // The next command line. False when there is none to handle: the client has left, its
    // line was too long (answered), or the session has ended.
    Task<bool> nextCommand(QByteArray& line);
    Task<> handleLine(QByteArray line);
    Task<> onUser(QByteArray argument);
    Task<> onPass(QByteArray argument);
    void onClientData();
    void onClientClosed();
    // The client has gone (closed or sent QUIT): the session ends, once a scan in progress
    // has committed what it decided.
    void clientLeaves();
    void commandTooLong();
    // Sends bytes to the mail client; dropped when it has gone.
    void SRVSend(const QByteArray& sData);
    // A reply line to the client, while the session lasts.
    void reply(const QByteArray& line);
    void relay(Socket& from, Socket& to);
    // The relay through m_restored: restored messages added, or unjudged ones hidden.
    void relayRestored(Socket& from);
    // Sends what the filter gives on to both sides.
    void sendOn(const pop3::RestoredMailFilter::Output& out);
    void restartInactivity();
    void forgetSecrets();
    QString mailTmp() const;

    // ---- The server's side ----
    void onServerData();
    void onServerClosed();
    // Sends bytes to the server unchanged; dropped when it has gone.
    void CLNSend(const QByteArray& sData);
    // Takes the next line of the server's receive buffer (see pop3::TakeLine), reading on
    // from the socket. A line that is too long is TooLong once; its bytes are then dropped
    // up to its end, and the lines after it are taken as usual.
    pop3::LineResult nextServerLine(QByteArray& line);
    // The one reader of server lines: the next line within the slot's deadline. Lines still
    // buffered come first; Closed once the connection (or the session) has ended.
    Task<Got> readLine(int slot, QByteArray& line);
    // Connects to the server named in the login, waits for its greeting and sends USER. On
    // false the client has been answered and the server connection closed.
    Task<bool> Pop3Logon(QByteArray sServer, QByteArray sUser, int iTimeout);
    // Sends PASS and reads the reply. On false as above.
    Task<bool> Pop3Password(QByteArray sPassword, int iTimeout);
    // Waits up to `timeout` seconds for a server line beginning with one of the texts; 1, 2,
    // 3, or 0 when none came (the deadline, or the connection went).
    Task<int> Track(int timeout, QByteArray stringa, QByteArray stringa2, QByteArray stringa3);
    Task<bool> Waitfor(int timeout, QByteArray stringa);
    // Drains the server's receive buffer until the server has been silent for a second, for
    // at most the reply timeout in all. False when the server was still sending then.
    Task<bool> SvuotamentoBuffer();
    // A failed login or connection: logged and answered as upstreamFailed (a mail program that
    // sees its connection close while logging in asks for a new password).
    void loginFailed(const QString& logLine, const QByteArray& reply, const QString& status);

    // ---- The mailbox scan (mailbox_scan.cpp) ----
    // The scan after the server accepted the password: ends with the relay, or with the
    // client answered.
    Task<> Scan();
    // The scan's steps, from the capabilities to the relay.
    Task<> scanMailbox();
    // While the address books are still being read, waits for them (at most
    // Nettoria::kAddressBookWaitSeconds): a sender they name is a friend.
    Task<> waitForAddressBook();
    pop3::ScanStream::Settings scanSettings();
    // The capabilities and the message list, reconnecting once when the capability reply
    // leaves the connection out of step; `pipelining` says whether commands may go ahead.
    // The count is -1 when the scan cannot go on (the client has its answer).
    Task<pop3::Listing> firstListing(pop3::ScanWire& wire, bool& pipelining);
    // Asks the server's capabilities (CAPA): Pipelining when it takes commands ahead of their
    // replies; Silent when no reply came within the message list's wait; Lost when the reply
    // did not end in time or in shape, or was no short list; Gone when the connection went.
    Task<Capabilities> askCapabilities(pop3::ScanWire& wire);
    // STAT (the count, -1 when none came), then UIDL where the server offers it, then, when
    // deleted messages are kept, LIST.
    Task<pop3::Listing> messageList(pop3::ScanWire& wire);
    // The sizes of the listed messages (LIST), unless every one is known legitimate; the
    // count becomes -1 when the reply left the connection out of step.
    Task<> messageSizes(pop3::ScanWire& wire, pop3::Listing& listing);
    // Sends a listing command (UIDL or LIST) and gives its lines, at most `maxLine` bytes a
    // message; none when it is refused or cut short. What is left of a reply cut short is
    // drained, and a drain that fails makes the count -1: nothing more is asked there.
    Task<std::optional<QByteArray>> listingLines(pop3::ScanWire& wire, const QByteArray& verb,
                                                 qsizetype maxLine, pop3::Listing& listing);
    // A count that is none (-1) or beyond any mailbox: the client is answered.
    bool listFailed(qint32 count);
    // Closes the server connection without QUIT and logs in again: the new connection's
    // listing, the count -1 when the scan cannot go on.
    Task<pop3::Listing> reconnect(pop3::ScanWire& wire);
    // Logs in again after QUIT. False when the login failed (the client has its answer).
    Task<bool> relogin();
    // Ends the server session with QUIT; once the server has confirmed it, logs and counts
    // the deletions and keeps their copies (a refusal takes the copies back). How many were
    // confirmed.
    Task<int> commit(pop3::ScanWire& wire, pop3::ScanStream& stream);
    void logDeletions(const QList<pop3::ScanStream::Deletion>& deletions);
    // The ids of the messages known legitimate, for the next scan of the account.
    void rememberVerdicts(const pop3::ScanStream& stream);
    // A scan that cannot go on: the client gets the failure, the server connection closes
    // without QUIT.
    void scanFailed(pop3::ScanStream::End end, qint32 j);
    // The server closed the connection before the relay.
    void serverGone();
    // The client gets `line` and stays connected; the server connection closes without QUIT
    // and the login is forgotten.
    void upstreamFailed(const QByteArray& line);
    // The scan has ended: the client gets "+OK" for its PASS and the bytes flow, with the
    // account's restored messages added when any wait.
    void startRelay();
    QByteArray account() const { return m_sUtente + '#' + m_sServerPop3; }

    Pop3Proxy& m_proxy;
    Nettoria& m_hub;
    const int m_place;
    Socket m_srv; // the mail program
    Socket m_cln; // the server
    DeletedMailStore m_deleted;
    // The relay's filter while restored messages wait for the account, or while messages
    // the scan did not judge are hidden.
    std::unique_ptr<pop3::RestoredMailFilter> m_restored;
    // How many of the server's messages the mail program sees after the scan; -1: all.
    qint32 m_shown = -1;
    QTimer m_inactivity;
    QByteArray m_sBufferClient;
    QByteArray m_sUtente;
    QByteArray m_sServerPop3;
    QByteArray m_sPasswordPop3;
    int m_iSecondiTimeout = 0;
    bool m_bTrasparente = false;
    QByteArray m_sUltimaRisposta;
    QString m_tlsError;
    bool m_unknownHost = false;
    qsizetype m_clientSearched = 0;
    qsizetype m_serverSearched = 0;
    // The server's current line is too long: its bytes are dropped up to its end.
    bool m_skippingLine = false;
    bool m_scanning = false;
    bool m_clientGone = false; // the client left during the scan
    bool m_relaying = false;
    bool m_holdsPanel = false;
    bool m_ended = false;
    QElapsedTimer m_passAt; // when the client sent its password, for the scan's budget
    // The work's waits, then the work, which is destroyed first.
    SessionWaits m_waits;
    Task<> m_work;
};

} // namespace nettoria

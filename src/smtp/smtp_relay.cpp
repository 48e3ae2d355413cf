#include "smtp/smtp_relay.h"

#include "core/activity_log.h"
#include "core/host_port.h"
#include "core/text.h"
#include "core/waits.h"
#include "dialup/dialup.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "platform/socket.h"

using namespace Qt::StringLiterals;

namespace nettoria {

SmtpRelay::SmtpRelay(Nettoria& hub)
    : QObject(&hub), m_hub(hub),
      m_watch([this](const EnvelopeWatch::Envelope& envelope) { onEnvelope(envelope); }) {
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, &SmtpRelay::connectionFailed);

    connect(&srv(), &Socket::ConnectionRequest, this, &SmtpRelay::onConnectionRequest);
    connect(&srv(), &Socket::DataArrival, this, &SmtpRelay::onClientData);
    connect(&srv(), &Socket::Closed, this, &SmtpRelay::onClientClosed);
    connect(&srv(), &Socket::BytesSent, this, [this] { forward(cln(), srv()); });

    connect(&cln(), &Socket::Connected, this, &SmtpRelay::onServerConnected);
    connect(&cln(), &Socket::DataArrival, this, &SmtpRelay::onServerData);
    connect(&cln(), &Socket::Closed, this, &SmtpRelay::onServerClosed);
    connect(&cln(), &Socket::Error, this, &SmtpRelay::onServerError);
    connect(&cln(), &Socket::BytesSent, this, [this] { forward(srv(), cln()); });
}

SmtpRelay::~SmtpRelay() = default;

Socket& SmtpRelay::srv() {
    return m_hub.srvSmtp();
}

Socket& SmtpRelay::cln() {
    return m_hub.clnSmtp();
}

void SmtpRelay::onReset() {
    m_session = false;
    m_connecting = false;
    m_connectTimeout.stop();
    m_server.clear();
    m_watching = false;
}

void SmtpRelay::onConnectionRequest(qintptr requestID) {
    const Options& options = m_hub.options();
    // A stranger is turned away alone; the listener keeps serving this machine.
    if (options.chkLocalIP() && !Socket::IsLoopback(srv().RemoteHostIP(requestID))) {
        srv().Reject(requestID);
        return;
    }
    if (srv().State() != Socket::sckClosed)
        srv().Close();
    srv().Accept(requestID);
    m_session = true;
    m_watching = options.chkSentFriends();
    m_watch.reset();
    // From here until the upstream connection is open or has failed, the client's bytes
    // wait in its socket, the second before a reconnection included.
    m_connecting = true;
    ScriviLog(2, u"Connessione SMTP"_s);
    if (options.chkShowEventi())
        m_hub.MostraStato(true);

    Dialup& dialup = m_hub.dialup();
    // An index left from before the table was rebuilt no longer names an entry.
    if (dialup.ConnessioneAttiva() < 0 || dialup.ConnessioneAttiva() >= dialup.ElencoRAS().size())
        dialup.refreshActiveEntry();
    QString server;
    if (dialup.ConnessioneAttiva() != -1) {
        server = dialup.ElencoRAS()[dialup.ConnessioneAttiva()].SMTP;
    } else if (options.chkUsaRAS()) {
        refuse("421 Connessione non attiva\r\n");
        ScriviLog(0, u"Errore: connessione non attiva!"_s);
        return;
    } else {
        server = options.txtDefaultSMTP();
    }
    dialup.AbilitaBottoniRAS();
    if (server.isEmpty()) {
        refuse("421 SMTP server non configurato\r\n");
        ScriviLog(0, u"Errore: server SMTP non specificato!"_s);
        return;
    }

    m_server = server;
    if (cln().State() != Socket::sckClosed) {
        cln().Close();
        Attendi(1);
        if (!m_session)
            return; // the session ended during the wait
    }
    const auto address = ParseHostPort(server, 25);
    if (!address) {
        connectionFailed();
        return;
    }
    cln().Connect(address->host, address->port);
    const int timeout = options.txtTimeoutNumber();
    if (timeout > 0)
        m_connectTimeout.start(timeout * 1000);
    m_hub.Esito(u"Connessione smtp..."_s);
    m_hub.setWorking(true);
}

void SmtpRelay::onClientData() {
    if (cln().State() == Socket::sckConnected)
        forward(srv(), cln());
    else if (!m_connecting)
        srv().GetData(); // nowhere to go
    // While the upstream connection opens, the bytes wait in the client's socket.
}

void SmtpRelay::onClientClosed() {
    if (!m_session)
        return;
    forward(srv(), cln(), true);
    ScriviLog(2, u"Sessione SMTP locale terminata"_s);
    m_hub.Resetta();
    if (m_hub.options().chkShowEventi())
        m_hub.MostraStato(false);
    m_hub.Esito(QString());
}

void SmtpRelay::onServerConnected() {
    m_connectTimeout.stop();
    m_connecting = false;
    ScriviLog(1, u"Connesso a "_s + cln().RemoteHost());
    m_hub.Esito(cln().RemoteHost());
    forward(srv(), cln());
}

void SmtpRelay::onServerData() {
    if (srv().State() == Socket::sckConnected)
        forward(cln(), srv());
    else
        cln().GetData();
}

void SmtpRelay::onServerClosed() {
    forward(cln(), srv(), true);
    ScriviLog(1, u"Disconnesso da "_s + cln().RemoteHost());
    m_hub.MostraStato(false);
}

void SmtpRelay::onServerError() {
    if (m_connecting)
        connectionFailed();
}

void SmtpRelay::connectionFailed() {
    m_connectTimeout.stop();
    m_connecting = false;
    cln().Close();
    ScriviLog(0, u"Errore: connessione fallita a "_s + m_server);
    refuse("421 Connessione fallita a " + m_server.toUtf8() + "\r\n");
}

void SmtpRelay::refuse(const QByteArray& reply) {
    srv().SendData(reply);
    // Close flushes the reply. The session ends once this event has been handled, outside
    // the socket's own notification.
    srv().Close();
    QMetaObject::invokeMethod(this, &SmtpRelay::onClientClosed, Qt::QueuedConnection);
}

void SmtpRelay::forward(Socket& from, Socket& to, bool all) {
    while (to.State() == Socket::sckConnected && from.BytesReceived() > 0 &&
           (all || to.BytesToWrite() < kMaxQueued)) {
        const QByteArray bytes = from.GetData(kMaxQueued);
        to.SendData(bytes);
        if (!m_watching)
            continue;
        if (&from == &srv())
            m_watch.clientBytes(bytes);
        else
            m_watch.serverBytes(bytes);
    }
}

void SmtpRelay::onEnvelope(const EnvelopeWatch::Envelope& envelope) {
    if (!envelope.from.isEmpty())
        m_ownAddresses.insert(envelope.from.toLower());
    if (!m_hub.options().chkSentFriends() || envelope.accepted > kMaxSentFriends)
        return;
    for (const QString& address : envelope.rcpt) {
        if (m_ownAddresses.contains(address.toLower()))
            continue;
        if (AddFriend(address, m_hub.rules().lstFriends, m_hub.ruleFiles()))
            ScriviLog(2, u"Aggiunto agli amici: "_s + address +
                             u" (destinatario di un messaggio inviato)"_s);
    }
}

} // namespace nettoria

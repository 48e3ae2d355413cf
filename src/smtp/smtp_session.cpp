#include "smtp/smtp_session.h"

#include "core/activity_log.h"
#include "core/host_port.h"
#include "dialup/dialup.h"
#include "hub/nettoria.h"
#include "smtp/smtp_relay.h"

#include <QScopedValueRollback>

using namespace Qt::StringLiterals;

namespace nettoria {

SmtpSession::SmtpSession(SmtpRelay& relay, Nettoria& hub, int place)
    : QObject(&relay), m_relay(relay), m_hub(hub), m_place(place),
      m_watch([&relay](const EnvelopeWatch::Envelope& envelope) { relay.onEnvelope(envelope); }) {
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, &SmtpSession::connectionFailed);

    connect(&m_srv, &Socket::DataArrival, this, &SmtpSession::onClientData);
    connect(&m_srv, &Socket::Closed, this, &SmtpSession::onClientClosed);
    connect(&m_srv, &Socket::BytesSent, this, [this] { forward(m_cln, m_srv); });

    connect(&m_cln, &Socket::Connected, this, &SmtpSession::onServerConnected);
    connect(&m_cln, &Socket::DataArrival, this, &SmtpSession::onServerData);
    connect(&m_cln, &Socket::Closed, this, &SmtpSession::onServerClosed);
    connect(&m_cln, &Socket::Error, this, [this] {
        if (m_connecting)
            connectionFailed();
    });
    connect(&m_cln, &Socket::BytesSent, this, [this] { forward(m_srv, m_cln); });
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::start(Socket& listener, qintptr requestID) {
    const Options& options = m_hub.options();
    listener.Accept(requestID, m_srv);
    m_hub.sessionStarted(Nettoria::SessionKind::Smtp);
    m_watching = options.chkSentFriends();
    // From here until the upstream connection is open or has failed, the client's bytes
    // wait in its socket.
    m_connecting = true;
    ScriviLog(2, u"Connessione SMTP"_s);
    if (options.chkShowEventi()) {
        m_holdsPanel = true;
        m_hub.holdStatusPanel();
    }

    Dialup& dialup = m_hub.dialup();
    // An index left from before the table was rebuilt no longer names an entry.
    if (dialup.ConnessioneAttiva() < 0 || dialup.ConnessioneAttiva() >= dialup.ElencoRAS().size())
        dialup.refreshActiveEntry();
    QString server;
    if (dialup.ConnessioneAttiva() != -1) {
        server = dialup.ElencoRAS()[dialup.ConnessioneAttiva()].SMTP;
    } else if (options.chkUsaRAS()) {
        ScriviLog(0, u"Errore: connessione non attiva!"_s);
        refuse("421 Connessione non attiva\r\n");
        return;
    } else {
        server = options.txtDefaultSMTP();
    }
    dialup.AbilitaBottoniRAS();
    if (server.isEmpty()) {
        ScriviLog(0, u"Errore: server SMTP non specificato!"_s);
        refuse("421 SMTP server non configurato\r\n");
        return;
    }

    m_server = server;
    const auto address = ParseHostPort(server, 25);
    if (!address) {
        connectionFailed();
        return;
    }
    m_cln.Connect(address->host, address->port);
    const int timeout = options.txtTimeoutNumber();
    if (timeout > 0)
        m_connectTimeout.start(timeout * 1000);
    m_hub.Esito(u"Connessione smtp..."_s);
    m_hub.setWorking(true);
}

void SmtpSession::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_connectTimeout.stop();
    m_connecting = false;
    m_srv.Close();
    m_cln.Close();
    if (m_holdsPanel) {
        m_holdsPanel = false;
        m_hub.releaseStatusPanel();
    }
    m_relay.sessionEnded(*this);
}

void SmtpSession::finish() {
    if (m_ended)
        return;
    ScriviLog(2, u"Sessione SMTP locale terminata"_s);
    end();
    m_hub.Esito(QString());
}

void SmtpSession::onClientData() {
    if (m_cln.State() == Socket::sckConnected)
        forward(m_srv, m_cln);
    else if (!m_connecting)
        m_srv.GetData(); // nowhere to go
    // While the upstream connection opens, the bytes wait in the client's socket.
}

void SmtpSession::onClientClosed() {
    forward(m_srv, m_cln, true);
    finish();
}

void SmtpSession::onServerConnected() {
    m_connectTimeout.stop();
    m_connecting = false;
    ScriviLog(1, u"Connesso a "_s + m_cln.RemoteHost());
    m_hub.Esito(m_cln.RemoteHost());
    forward(m_srv, m_cln);
}

void SmtpSession::onServerData() {
    if (m_srv.State() == Socket::sckConnected)
        forward(m_cln, m_srv);
    else
        m_cln.GetData();
}

void SmtpSession::onServerClosed() {
    forward(m_cln, m_srv, true);
    ScriviLog(1, u"Disconnesso da "_s + m_cln.RemoteHost());
    // The server has had its last word (its reply to QUIT, as a rule): the client's side
    // closes too, so that a mail program waiting for the close is not held, nor its place.
    finish();
    m_hub.MostraStato(false);
}

void SmtpSession::connectionFailed() {
    m_connectTimeout.stop();
    m_connecting = false;
    m_cln.Close();
    ScriviLog(0, u"Errore: connessione fallita a "_s + m_server);
    refuse("421 Connessione fallita a " + m_server.toUtf8() + "\r\n");
}

void SmtpSession::refuse(const QByteArray& reply) {
    m_srv.SendData(reply);
    // Close flushes the reply.
    m_srv.Close();
    finish();
}

void SmtpSession::forward(Socket& from, Socket& to, bool all) {
    // A flush reports its progress through BytesSent, which lands here again: the loop
    // below goes on by itself.
    if (m_forwarding)
        return;
    const QScopedValueRollback forwarding(m_forwarding, true);
    while (to.State() == Socket::sckConnected && from.BytesReceived() > 0 &&
           (all || to.BytesToWrite() < SmtpRelay::kMaxQueued)) {
        // All that has arrived (at most the read-ahead) in one piece, passed to the system at
        // once rather than left in the queue, from which Qt takes one piece per turn of the
        // event loop.
        const QByteArray bytes = from.GetData(from.BytesReceived());
        to.SendData(bytes);
        to.Flush();
        if (!m_watching)
            continue;
        if (&from == &m_srv)
            m_watch.clientBytes(bytes);
        else
            m_watch.serverBytes(bytes);
    }
}

} // namespace nettoria

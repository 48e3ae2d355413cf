#pragma once

#include "deleted/deleted_mail_store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

namespace nettoria::pop3 {

// The relay of a session after its scan, with the account's restored messages added after
// the server's own, over bytes and without sockets. STAT, LIST, UIDL, TOP, RETR, DELE, RSET
// and QUIT answer with them included (numbered after the server's messages, each under a
// stable UIDL of ours); every other command and every reply about the server's messages
// passes unchanged. Commands a mail program sends ahead of their replies are answered in
// their order. With no restored message the relay is byte-transparent.
class RestoredMailFilter {
public:
    // Bytes to send on: to the mail program and to the server.
    struct Output {
        QByteArray toClient;
        QByteArray toServer;
    };

    explicit RestoredMailFilter(const QList<QueuedMessage>& restored);

    // The UIDL under which a restored message is offered, the same in every session.
    static QByteArray Uidl(const QString& id);

    // What to send the server as the relay starts: a STAT of our own, to learn how many
    // messages are the server's (the mail program's commands wait meanwhile); nothing when
    // no message waits.
    QByteArray start();
    Output fromClient(const QByteArray& bytes);
    Output fromServer(const QByteArray& bytes);

    // The session ended with QUIT and the server answered "+OK".
    bool quitConfirmed() const { return m_quitConfirmed; }
    // The restored messages the mail program deleted in a session that ended so.
    QStringList deletedIds() const;
    // No restored message takes part (none waited, or the server's STAT failed).
    bool transparent() const { return m_phase == Phase::Transparent; }

private:
    enum class Phase { Transparent, Counting, Filtering };
    struct Message {
        QString id;
        QByteArray uidl;
        QByteArray bytes;
        bool deleted = false;
    };
    // A reply the mail program waits for, in order.
    struct Pending {
        enum class Kind { OwnStat, Server, Local };
        Kind kind = Kind::Server;
        QByteArray verb;
        QByteArray argument;
        bool multiLine = false; // a "+OK" from the server is followed by lines up to "."
    };

    void handleClientLine(const QByteArray& line, Output& out);
    void handleServer(Output& out);
    // The first line of the reply at the head of the queue; false while it is incomplete.
    bool takeStatus(QByteArray& line);
    // Passes the lines of a multi-line reply on; true once its "." line has come.
    bool passBody(Output& out);
    void finished(Output& out);
    // Answers the commands about our messages at the head of the queue.
    void answerLocal(Output& out);
    QByteArray localReply(const QByteArray& verb, const QByteArray& argument);
    // Our message numbered `number`, or null.
    Message* ours(const QByteArray& number);
    QByteArray statReply(const QByteArray& line) const;
    QByteArray listing(const QByteArray& verb) const;
    void becomeTransparent(Output& out);

    Phase m_phase = Phase::Transparent;
    QList<Message> m_messages;
    qint64 m_serverCount = 0;
    QByteArray m_client;
    QByteArray m_server;
    std::deque<Pending> m_pending;
    bool m_longLine = false; // the mail program's line so far went to the server unread
    bool m_inBody = false;
    bool m_atLineStart = true;
    bool m_quitConfirmed = false;
};

} // namespace nettoria::pop3

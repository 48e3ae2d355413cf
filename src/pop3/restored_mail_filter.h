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
// their order.
//
// When the scan ran out of time, the server's messages it did not judge are hidden the same
// way: the mail program sees only the first `shown`, and the rest wait on the server for the
// next check. With no restored message and nothing to hide the relay is byte-transparent.
class RestoredMailFilter {
public:
    // Bytes to send on: to the mail program and to the server.
    struct Output {
        QByteArray toClient;
        QByteArray toServer;
    };

    // `shown`: how many of the server's messages the mail program may see, -1 for all.
    explicit RestoredMailFilter(const QList<QueuedMessage>& restored, qint64 shown = -1);

    // The UIDL under which a restored message is offered, the same in every session.
    static QByteArray Uidl(const QString& id);

    // What to send the server as the relay starts: a STAT of our own, to learn how many
    // messages are the server's, or a LIST when some are to be hidden, to learn their sizes
    // too (the mail program's commands wait meanwhile); nothing when no message waits and
    // none is to be hidden.
    QByteArray start();
    Output fromClient(const QByteArray& bytes);
    Output fromServer(const QByteArray& bytes);

    // The session ended with QUIT and the server answered "+OK".
    bool quitConfirmed() const { return m_quitConfirmed; }
    // The restored messages the mail program deleted in a session that ended so.
    QStringList deletedIds() const;
    // Every byte passes unchanged (nothing waited and nothing is hidden, or the server's
    // STAT or LIST failed).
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
        enum class Kind { OwnStat, OwnList, Server, Local };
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
    // Passes on the lines of a listing about the messages shown; true once its "." line has
    // come.
    bool passShownLines(Output& out);
    // Reads the lines of our own LIST; true once its "." line has come.
    bool readOwnList();
    // The server's count is known: the mail program's held commands go on.
    void counted(Output& out);
    // A number beyond the server's messages shown that is none of ours.
    bool hidden(const QByteArray& number) const;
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
    qint64 m_serverCount = 0; // the server's messages the mail program sees
    qint64 m_shown = -1;
    qint64 m_hiddenCount = 0;
    qint64 m_hiddenOctets = 0;
    QByteArray m_client;
    QByteArray m_server;
    std::deque<Pending> m_pending;
    bool m_longLine = false; // the mail program's line so far went to the server unread
    bool m_inBody = false;
    bool m_atLineStart = true;
    bool m_quitConfirmed = false;
};

} // namespace nettoria::pop3

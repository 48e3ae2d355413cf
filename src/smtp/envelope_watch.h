#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

namespace nettoria {

// Follows one SMTP session from the bytes each side sends, without touching them, and
// reports every mail transaction that the server accepted: the reply after the message's
// end (or after the last BDAT chunk) was 2xx. Replies are matched to commands in order, so
// pipelined commands are followed too. What cannot be followed (the session after
// STARTTLS, a client that sends its message before the server's go-ahead) ends the watch
// for the rest of the session.
class EnvelopeWatch {
public:
    struct Envelope {
        QString from;            // the MAIL FROM address; empty for "<>" or one unreadable
        QStringList rcpt;        // the accepted RCPT TO addresses that are plain addresses
        int accepted = 0;        // every RCPT TO the server accepted, unreadable ones included
        bool nullSender = false; // "MAIL FROM:<>": a bounce, a receipt, an automatic reply
    };
    using Report = std::function<void(const Envelope&)>;

    explicit EnvelopeWatch(Report report);

    // A new session: the server's greeting is the first reply.
    void reset();
    // Bytes the client sent to the server, and the server to the client, in order.
    void clientBytes(QByteArrayView bytes);
    void serverBytes(QByteArrayView bytes);

    // The address in the argument of MAIL FROM: or RCPT TO: (what follows the colon):
    // "<addr>" or a bare addr, optional blanks before it and parameters after it. Empty
    // unless it is a plain address (IsPlainAddress).
    static QString PathAddress(QByteArrayView argument);
    // True when the argument is the null path "<>", parameters allowed after it.
    static bool IsNullPath(QByteArrayView argument);

private:
    enum class Verb { Greeting, Hello, Mail, Rcpt, Data, EndOfData, Bdat, Rset, StartTls, Other };
    struct Command {
        explicit Command(Verb v = Verb::Other) : verb(v) {}
        Verb verb;
        QString address;       // MAIL, RCPT
        bool nullPath = false; // MAIL FROM:<>
        bool last = false;     // BDAT ... LAST
    };
    enum class Mode {
        Commands, // client lines are commands
        Held,     // waiting for the reply to DATA or STARTTLS; client bytes wait unread
        Body,     // the message after DATA, up to the line "."
        Chunk,    // the bytes of a BDAT chunk
        Blind,    // nothing more can be followed
    };

    void clientCommand(QByteArrayView line);
    void reply(int code);
    void endTransaction();
    void resumeCommands();
    void blind();
    // Consumes message bytes up to and including the ending line; returns how many.
    qsizetype body(QByteArrayView bytes);

    Report m_report;
    Mode m_mode = Mode::Commands;
    std::deque<Command> m_pending; // commands awaiting their final reply, in order
    QByteArray m_clientLine;
    QByteArray m_serverLine;
    bool m_clientLineTooLong = false;
    QByteArray m_held;
    qint64 m_chunkLeft = 0;
    int m_bodyState = 0; // how much of CR LF "." CR LF the message has matched
    bool m_inTransaction = false;
    Envelope m_envelope;
};

} // namespace nettoria

#pragma once

#include <QByteArray>
#include <QList>
#include <deque>
#include <map>

namespace nettoria::pop3 {

// A reply to a TOP of the scan.
struct TopReply {
    bool answered = false; // its status line began with "+OK"
    bool read = false;     // its lines have been read already, into `lines`
    bool complete = false; // they were read to the "." line
    QByteArray lines;      // CR LF lines, without the status and "." lines
};

// The bookkeeping of one scan's conversation with the server. One command at a time, or,
// when the server announces PIPELINING, TOP commands sent ahead of their replies: then it
// knows which replies are due in which order, and keeps the TOP replies read before their
// turn (while an archive copy, asked for behind them, was awaited).
class ScanStream {
public:
    // TOP commands in flight at most.
    static constexpr int kWindow = 32;
    // Bytes of replies read ahead that are kept; a reply beyond them is asked for again.
    static constexpr qsizetype kMaxKept = 8 * 1024 * 1024;

    // A command whose reply is due: a TOP for judging, or a DELE.
    struct Due {
        bool dele = false;
        qint32 message = 0;
    };

    explicit ScanStream(bool pipelining) : m_pipelining(pipelining) {}

    // Commands go ahead of their replies.
    bool pipelining() const { return m_pipelining; }

    // The messages whose TOP is to be sent now, before message j's reply is read: once no
    // more than half the window is in flight, enough to fill it again, none beyond `count`.
    // They are due from now on.
    QList<qint32> nextTops(qint32 j, qint32 count);
    // A DELE was sent: its reply is due after those sent before it.
    void deleSent(qint32 message);

    bool hasDue() const { return !m_due.empty(); }
    // The oldest reply due; only while hasDue().
    Due nextDue() const { return m_due.front(); }
    void popDue();

    // Keeps a TOP reply read ahead of its turn; beyond kMaxKept it is dropped, and its TOP is
    // sent again in its turn.
    void keep(qint32 message, TopReply reply);
    // The reply kept for `message`, if any, handed over.
    bool takeKept(qint32 message, TopReply& reply);

    // A reply did not come, or did not end: where the next one begins is unknown.
    void lose() { m_lost = true; }
    bool lost() const { return m_lost; }
    // After a loss: nothing is due any more and each command waits for its reply. Replies
    // kept so far were read in step and stay.
    void fallBack();

private:
    bool m_pipelining;
    bool m_lost = false;
    std::deque<Due> m_due;
    int m_topsDue = 0;
    // The first message whose TOP has not been sent (or must be sent again).
    qint32 m_next = 1;
    std::map<qint32, TopReply> m_kept;
    qsizetype m_keptBytes = 0;
};

} // namespace nettoria::pop3

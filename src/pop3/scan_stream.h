#pragma once

#include "pop3/scan_wire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <map>

namespace nettoria {
class Nettoria;
}

namespace nettoria::pop3 {

// The mailbox scan's conversation with the server from the message count on: every
// message fetched and judged, every spam confirmed, archived and deleted. Each reply is
// read whole, in the order of its command, and must have its command's shape: a TOP reply
// is "+OK" and lines up to ".", a DELE reply one status line. Before a spam's DELE a second
// fetch of the same message must bring back the header lines it was judged on. A
// connection on which any of this failed is not trusted: nothing more is asked on it, and
// the caller closes it without QUIT, so the server forgets its deletions.
//
// When the server takes commands ahead of their replies (PIPELINING), up to kWindow TOPs
// are in flight, and the confirmations and DELEs join the stream; replies are still handled
// one by one, in order. Such a connection that loses step is left for a new
// one, once, where the scan starts again one command at a time: a message judged before
// whose reply comes back the same is not judged or counted again.
class ScanStream {
public:
    // TOP commands for judging in flight at most.
    static constexpr int kWindow = 32;

    // What the scan takes from the options when it starts.
    struct Settings {
        int timeout = 0;          // "Timeout": seconds for a status line, and for the rest
        QByteArray readLines;     // "ReadLines": body lines fetched for judging
        bool saveBody = false;    // "SaveKilled": the archive keeps "SaveLines" body lines
        QByteArray saveLines;     // "SaveLines"
        bool saveHeaders = false; // "SaveHeaders": the archive keeps what was judged
    };
    // A deletion the server accepted ("+OK" to DELE) on the current connection; it takes
    // effect with QUIT. What the log then tells of it.
    struct Deletion {
        qint32 message = 0;
        QString report;
        QByteArray from, to, subject;
    };
    enum class End {
        Done,     // every message handled, the connection in step
        Refused,  // a TOP for judging was refused ("-ERR")
        TimedOut, // a reply did not come, or did not end, in time: the connection is lost
        Invalid,  // a reply of the wrong shape or of the wrong message: the connection is lost
        Gone,     // the session ended meanwhile
    };

    ScanStream(Nettoria& hub, ScanWire& wire, Settings settings, QString mailTmp);

    // Scans `count` messages, ahead of their replies when `pipelining`.
    End run(qint32 count, bool pipelining);
    // After Done: the deletions that QUIT will commit, in order.
    const QList<Deletion>& deletions() const { return m_deletions; }
    // The message whose reply ended the scan (Refused, TimedOut, Invalid).
    qint32 failedMessage() const { return m_failed; }
    // The message count of the connection used last.
    qint32 count() const { return m_count; }

private:
    enum class Kind { Judge, Confirm, Archive, Dele, Barrier };
    struct Step {
        Kind kind;
        qint32 message;
    };
    // What is known of a message judged on this scan's connections.
    struct Judged {
        QByteArray digest;  // of the lines judged
        QByteArray headers; // digest of their header lines
        bool spam = false;
        bool archived = false;
        QString report;
        QByteArray from, to, subject;
    };
    // How handling a reply ended; Continue: the scan goes on.
    enum class Next { Continue, End };

    End runConnection(qint32 count, bool pipelining);
    // Sends what is to go now: ahead of the replies, every follow-up and a window of TOPs;
    // one at a time, the next command once nothing is due.
    void sendDue();
    QByteArray command(const Step& step) const;
    Next handle(const Step& step, const Reply& reply);
    Next judge(qint32 j, const Reply& reply);
    Next confirm(const Step& step, const Reply& reply);
    // Ends the scan at `j` with `end`, logging why.
    Next fail(qint32 j, End end);

    Nettoria& m_hub;
    ScanWire& m_wire;
    Settings m_settings;
    QString m_mailTmp;

    bool m_pipelining = false;
    qint32 m_count = 0;
    qint32 m_next = 1;      // the next message whose TOP is to be sent
    int m_topsDue = 0;      // TOPs for judging sent and not yet read
    bool m_stopped = false; // nothing more can be judged (the message file cannot be written)
    bool m_barrierSent = false;
    std::deque<Step> m_due;     // sent, their replies due in this order
    std::deque<Step> m_waiting; // to be sent
    QList<Deletion> m_deletions;
    std::map<qint32, Judged> m_judged;
    End m_end = End::Done;
    qint32 m_failed = 0;
};

} // namespace nettoria::pop3

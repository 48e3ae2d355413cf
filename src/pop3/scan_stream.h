#pragma once

#include "deleted/deleted_mail_store.h"
#include "pop3/scan_wire.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <optional>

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
//
// With a store of deleted mail, the second fetch of a spam is the whole message (RETR),
// written to the store as it arrives; its DELE is sent only once the copy is stored whole.
// The copies stand once the caller's QUIT has been confirmed (keepCopies); every other copy
// is taken back from the store (a connection left without QUIT, a refused DELE, a refused
// QUIT), so the store never lists a message that is still on the server.
//
// A message whose unique id is among the known legitimate ones is not fetched at all. Once
// the time allowed has passed, or the mail program has gone, no further message is fetched
// for judging: the replies on their way are handled, and the scan ends as if the mailbox
// ended there.
class ScanStream {
public:
    // TOP commands for judging in flight at most.
    static constexpr int kWindow = 32;

    // What the scan takes from the options when it starts.
    struct Settings {
        int timeout = 0;                  // "Timeout": seconds for a status line, and for the rest
        QByteArray readLines;             // "ReadLines": body lines fetched for judging
        bool saveBody = false;            // "SaveKilled": the archive keeps "SaveLines" body lines
        QByteArray saveLines;             // "SaveLines"
        bool saveHeaders = false;         // "SaveHeaders": the archive keeps what was judged
        QSet<QByteArray> knownHams;       // unique ids of messages judged legitimate before
        int budget = 0;                   // seconds allowed for judging; 0: no limit
        DeletedMailStore* keep = nullptr; // "KeepDeleted": where deleted messages are kept
        QString account;                  // the login name, as the kept copies name it
    };
    // A deletion the server accepted ("+OK" to DELE) on the current connection; it takes
    // effect with QUIT. What the log then tells of it.
    struct Deletion {
        qint32 message = 0;
        QString report;
        QByteArray from, to, subject;
        bool tooLarge = false; // not kept: beyond the store's limit
    };
    enum class End {
        Done,     // every message handled, the connection in step
        Refused,  // a TOP for judging was refused ("-ERR")
        TimedOut, // a reply did not come, or did not end, in time: the connection is lost
        Invalid,  // a reply of the wrong shape or of the wrong message: the connection is lost
        Gone,     // the connection (or its session) ended meanwhile
        Answered, // a new connection could not be had: the mail program has its answer
    };

    ScanStream(Nettoria& hub, ScanWire& wire, Settings settings, QString mailTmp);
    // Copies whose deletion was never sent for confirmation (the scan went away before its
    // QUIT) are taken back.
    ~ScanStream();
    ScanStream(const ScanStream&) = delete;
    ScanStream& operator=(const ScanStream&) = delete;

    // Scans the listed messages, ahead of their replies when `pipelining`.
    Task<End> run(Listing listing, bool pipelining);
    // After Done: the deletions that QUIT will commit, in order.
    const QList<Deletion>& deletions() const { return m_deletions; }
    // The message whose reply ended the scan (Refused, TimedOut, Invalid).
    qint32 failedMessage() const { return m_failed; }
    // The message count of the connection used last.
    qint32 count() const { return m_count; }
    // The last connection listed the messages' unique ids.
    bool listedIds() const { return !m_uids.isEmpty(); }
    // After Done: the unique ids, among those the last connection listed, of the messages
    // known or judged legitimate.
    const QSet<QByteArray>& hams() const { return m_hams; }
    // Messages left for the next scan when the time ran out (0 when none).
    qint32 postponed() const { return m_postponed; }

    // The caller has sent QUIT: from now on the copies are not taken back by the destructor
    // (whether the server deleted the messages is no longer known for sure).
    void quitSent() { m_quitSent = true; }
    // The deletions took effect (or may have): the copies stay in the store. How many.
    int keepCopies();
    // The server kept the messages: their copies leave the store.
    void withdrawCopies();

private:
    enum class Kind { Judge, Confirm, Archive, Keep, Dele, Barrier };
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
        QString kept; // the id of its copy in the store, once stored
        QString report;
        QByteArray from, to, subject;
    };
    // How handling a reply ended; Continue: the scan goes on.
    enum class Next { Continue, End };

    Task<End> runConnection(const Listing& listing, bool pipelining);
    // Sends what is to go now: ahead of the replies, every follow-up and a window of TOPs;
    // one at a time, the next command once nothing is due.
    void sendDue();
    // Whether a further message may be fetched for judging: skips the known legitimate ones,
    // and stops once the time allowed has passed or the mail program has gone.
    bool judgeMore();
    QByteArray uid(qint32 j) const { return m_uids.value(j - 1); }
    QByteArray command(const Step& step) const;
    Next handle(const Step& step, const Reply& reply);
    Next judge(qint32 j, const Reply& reply);
    Next confirm(const Step& step, const Reply& reply);
    Next keep(qint32 j, const Reply& reply);
    // The second fetch of spam `j`: the whole message when it is to be kept.
    Kind secondFetch(qint32 j) const;
    // The size of message `j` from the listing, -1 when not known.
    qint64 size(qint32 j) const { return m_sizes.value(j - 1, -1); }
    // Ends the scan at `j` with `end`, logging why.
    Next fail(qint32 j, End end);

    Nettoria& m_hub;
    ScanWire& m_wire;
    Settings m_settings;
    QString m_mailTmp;

    bool m_pipelining = false;
    int m_budget = -1; // the deadline of the time allowed, -1 without one
    qint32 m_count = 0;
    QList<QByteArray> m_uids;
    QList<qint64> m_sizes;
    QSet<QByteArray> m_hams;
    qint32 m_postponed = 0;
    qint32 m_next = 1;        // the next message whose TOP is to be sent
    int m_topsDue = 0;        // TOPs for judging sent and not yet read
    bool m_stopped = false;   // nothing more can be judged (the message file cannot be written)
    bool m_outOfTime = false; // the time allowed has passed: no further message is fetched
    bool m_barrierSent = false;
    std::deque<Step> m_due;     // sent, their replies due in this order
    std::deque<Step> m_waiting; // to be sent
    QList<Deletion> m_deletions;
    std::map<qint32, Judged> m_judged;
    End m_end = End::Done;
    qint32 m_failed = 0;
    class KeptCopy;
    std::unique_ptr<KeptCopy> m_copy; // the message being kept, while its RETR is read
    QStringList m_copies;             // stored on this connection, their deletion not final
    bool m_quitSent = false;
};

} // namespace nettoria::pop3

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <vector>

struct sqlite3;

namespace nettoria {

// What the learned filter has learned: for every token, in how many spam and how many
// legitimate messages it was seen, and a digest of every message learned (so a message is
// counted once). An SQLite file of the user's alone (0600), written in write-ahead-log mode
// with one transaction per batch, so that a program killed while learning leaves the store
// as it was before the batch. Tokens seen once and not for 90 days are pruned. The counts
// are also held in memory for judging; a change made by another program (nettoriad
// --learn-spam while the proxy runs) is picked up within a second.
class TokenStore {
public:
    struct Counts {
        quint32 spam = 0;
        quint32 ham = 0;
    };
    // One message to learn or unlearn: its digest and its tokens (each once).
    struct Message {
        QByteArray digest;
        std::vector<quint64> tokens;
    };
    // What a batch did.
    struct Outcome {
        int learned = 0;   // messages newly counted (or moved from the other kind)
        int unchanged = 0; // already counted as that kind (learning) or not at all (unlearning)
    };
    // Days after which a token seen in one message only is forgotten.
    static constexpr int kPruneDays = 90;

    TokenStore() = default;
    ~TokenStore();
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // Opens (creating when missing) the store at `path`. False with error() on a failure.
    bool open(const QString& path);
    // Opens an existing store for judging only: nothing is created or written beside it.
    bool openReadOnly(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    // Why the last operation failed, in Italian for the log.
    QString error() const { return m_error; }

    // How many spam and legitimate messages are counted.
    int spamMessages() const { return m_spam; }
    int hamMessages() const { return m_ham; }
    // A token's counts (zero for an unknown one).
    Counts counts(quint64 token) const { return m_counts.value(token); }
    // Re-reads the counts when another program has changed the store since the last look
    // (looked at no more than once a second).
    void refresh();

    // Learns `batch` as spam or as legitimate mail in one transaction: a message counted as
    // the other kind is moved. `progress` (when set) runs after each message is written.
    // False with error() when nothing was stored.
    bool learn(const std::vector<Message>& batch, bool spam, Outcome& outcome,
               const std::function<void(int)>& progress = {});
    // Takes the messages of `batch` out of the counts, whatever kind they were learned as.
    bool unlearn(const std::vector<Message>& batch, Outcome& outcome);
    // The kind a message was learned as: 1 spam, 0 legitimate, -1 not learned.
    int learnedAs(const QByteArray& digest);
    // Forgets everything.
    bool forgetAll();

private:
    bool exec(const char* sql);
    bool fail(const char* what);
    bool loadCounts();
    bool applyDeltas(const QHash<quint64, qint64>& spam, const QHash<quint64, qint64>& ham,
                     qint64 today);
    bool finish(bool ok);

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_error;
    QHash<quint64, Counts> m_counts;
    int m_spam = 0;
    int m_ham = 0;
    qint64 m_dataVersion = -1;
    std::chrono::steady_clock::time_point m_lastLook;
};

} // namespace nettoria

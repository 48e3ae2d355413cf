#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nettoria {

// One kept message, as the list shows it. Its texts are single lines without control
// characters, whatever the message's header held.
struct DeletedMessage {
    QString id;             // "yyMMdd-HHmmss-xxxx": when it was deleted, and four hex digits
    QString account;        // the login name "user#server[:port]"
    QDateTime deletedAt;    //
    QString sender;         // the From field, decoded
    QString subject;        // the Subject field, decoded
    QStringList reasons;    // the verdict's reasons, as the log's lines say them
    qint64 size = 0;        // bytes
    QDateTime restoredAt;   // invalid until it is restored
    bool delivered = false; // after its restore the mail program deleted it: out of the queue
    bool restored() const { return restoredAt.isValid(); }
};

// A restored message that waits for its account's next session.
struct QueuedMessage {
    QString id;
    QByteArray bytes;
};

// The kept copies of deleted messages: the folder "eliminati" of the program's folder (0700,
// files 0600). Each message is one file holding its bytes exactly as the server had them
// (`<id>.eml`) beside a small file of what the person needs to recognise it (`<id>.info`);
// a restore and the mail program's deletion after it are marker files of their own. No file
// is ever rewritten in place: every file is written whole under a temporary name, synced and
// renamed, so a crash or a full disk never leaves a half message that looks whole, and
// another copy of the program may use the folder at the same time (changes to existing
// messages take a lock on the folder).
class DeletedMailStore {
public:
    // A message larger than this is not kept.
    static constexpr qint64 kMaxMessageSize = 64 * 1024 * 1024;
    // A restored message is offered for this many days at most.
    static constexpr int kQueueDays = 14;

    // A message being kept, written piece by piece as it arrives. Nothing of it is listed
    // before commit() has returned true; a writer dropped without a commit leaves nothing.
    class Writer {
    public:
        Writer(Writer&& other) noexcept;
        Writer& operator=(Writer&&) = delete;
        ~Writer();
        // Appends `bytes`. False once the message has failed (a write error, or a message
        // beyond kMaxMessageSize): the rest is then ignored and commit() fails.
        bool write(QByteArrayView bytes);
        // Makes the message one of the store's, durably. True only when it is stored whole.
        bool commit();
        // The message's id, once committed.
        QString id() const { return m_id; }
        // Why the message could not be kept, in the person's words; empty while it can be.
        QString error() const { return m_error; }

    private:
        friend class DeletedMailStore;
        Writer(const DeletedMailStore& store, const QString& account, const QStringList& reasons,
               const QDateTime& deletedAt);
        void fail(const QString& error);
        void discard();

        QString m_folder;
        QString m_account;
        QStringList m_reasons;
        QDateTime m_deletedAt;
        QString m_temporary;
        int m_fd = -1;
        qint64 m_size = 0;
        QByteArray m_head; // the first bytes, for the sender and the subject
        QString m_id;
        QString m_error;
        bool m_committed = false;
    };

    enum class Result { Done, UnknownId, Failed };

    // The store of the program's folder `programFolder`.
    explicit DeletedMailStore(const QString& programFolder);
    QString folder() const { return m_folder; }

    // Starts keeping a message that `account` lost at `deletedAt` for `reasons`.
    Writer begin(const QString& account, const QStringList& reasons,
                 const QDateTime& deletedAt = QDateTime::currentDateTime()) const;
    // Keeps `message` whole; its id in `id`. False, with nothing kept, when it cannot be.
    bool add(const QString& account, const QStringList& reasons, const QByteArray& message,
             const QDateTime& deletedAt = QDateTime::currentDateTime(), QString* id = nullptr,
             QString* error = nullptr) const;

    // Every kept message, the oldest first.
    QList<DeletedMessage> list() const;
    std::optional<DeletedMessage> find(const QString& id) const;
    // The message's bytes exactly as kept; nothing for an unknown id or an unreadable file.
    std::optional<QByteArray> read(const QString& id) const;
    // At most the first `maxBytes` of the message (for a preview); safe on any thread.
    std::optional<QByteArray> readBeginning(const QString& id, qint64 maxBytes) const;

    // Queues the message for its account's next session (again, when it was restored
    // before) and logs it.
    Result restore(const QString& id, const QDateTime& now = QDateTime::currentDateTime());
    // Deletes the message for good and logs it.
    Result remove(const QString& id);
    // Takes back the copy of a message whose deletion did not happen (the server kept it):
    // as remove, without a log line.
    Result withdraw(const QString& id);

    // The restored messages that wait for `account` (compared as AccountKey does), the
    // oldest first: restored less than kQueueDays ago and not deleted by the mail program.
    QList<QueuedMessage> queue(const QString& account,
                               const QDateTime& now = QDateTime::currentDateTime()) const;
    // The mail program deleted these restored messages and ended its session with QUIT:
    // they leave the queue.
    void leaveQueue(const QStringList& ids);

    // Removes the messages deleted more than `keepDays` days before `now`, then the oldest
    // while all of them take more than `keepBytes`. Messages in a queue are spared. Also
    // clears what an interrupted write or removal left behind. Returns how many went.
    int expire(const QDateTime& now, int keepDays, qint64 keepBytes);

    // The form in which two login names of one mailbox are equal: the server in small
    // letters, without the default port 110.
    static QString AccountKey(const QString& login);
    // True for text that has the form of an id (what a person types is checked before it
    // names a file).
    static bool IsId(const QString& text);

private:
    QString path(const QString& id, const char* suffix) const;
    // Runs `step` on message `id` under the folder's lock: Done when it succeeded.
    Result change(const QString& id, const std::function<bool(const DeletedMessage&)>& step);
    std::optional<DeletedMessage> load(const QString& id) const;
    bool inQueue(const DeletedMessage& message, const QDateTime& now) const;
    bool removeFiles(const QString& id);

    QString m_folder;
};

} // namespace nettoria

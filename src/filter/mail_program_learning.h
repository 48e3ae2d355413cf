#pragma once

#include "filter/mail_program_folders.h"
#include "filter/mail_sources.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

namespace nettoria {

class LearnedFilter;

// "Impara dalla posta di Thunderbird": teaches the learned filter from the mail programs'
// own folders (MailProgramFolders), the spam folders as spam, the inbox and the archives as
// legitimate mail, leaving out what arrived in the last week (the user may not have sorted
// it yet). Then it keeps learning from them, a pass at a time (follow): what was added to
// the spam folders since as spam, and as legitimate mail what the user moved out of them
// into the inbox or the archives, or marked as no spam. The folders are read, never
// written, in a thread of their own; what they hold is learned here, a batch at a time, so
// the program goes on working meanwhile.
class MailProgramLearning : public QObject {
    Q_OBJECT
public:
    // Legitimate mail younger than this is left out.
    static constexpr int kSortingDays = 7;

    explicit MailProgramLearning(LearnedFilter& filter, QObject* parent = nullptr);
    ~MailProgramLearning() override;

    // Where a learning leaves what it read (MailProgramState), for the passes that follow it;
    // without one (the default) nothing is kept and nothing can follow.
    void setStateFile(const QString& path) { m_stateFile = path; }
    // The first learning has ended and left its state: passes can follow it.
    bool canFollow() const;

    // Starts learning the folders found under `home` and `dataHome` (the user's XDG data
    // folder), each message cut to `bodyLines` body lines. False when it runs already.
    bool start(int bodyLines, const QString& home, const QString& dataHome);
    // Starts a pass over what changed in those folders since the last learning or pass.
    // False when a learning runs already or none has left its state (canFollow).
    bool follow(int bodyLines, const QString& home, const QString& dataHome);
    // Stops after the batch being learned; what was learned stays.
    void cancel();
    bool running() const { return m_thread != nullptr; }
    // The run going on, or the last one, is a pass of follow().
    bool following() const { return m_following; }

    // How far it has come, from 0 to 100, and what it is doing, in Italian.
    int progress() const { return m_progress; }
    QString status() const { return m_status; }
    // What was learned (newly, again, or moved from the other kind) in the last run.
    int spamLearned() const { return m_spam; }
    int hamLearned() const { return m_ham; }
    // What the last run passed over: messages learned before as the same kind, legitimate
    // messages younger than kSortingDays, and the files of SkippedFiles.
    int alreadyLearned() const { return m_unchanged; }
    int tooYoung() const { return m_young; }
    const SkippedFiles& skippedFiles() const { return m_files; }

signals:
    void progressChanged(int percent);
    void statusChanged(const QString& text);
    // The run has ended, learned, stopped or failed: status() says which.
    void finished();

private:
    struct Batch;
    struct Pass;
    bool begin(int bodyLines, const QString& home, const QString& dataHome, bool following);
    void read(const Pass& pass);
    bool handOver(Batch batch);
    bool waitForStore();
    void store(const Batch& batch);
    void end(const QString& error, int young, const SkippedFiles& files);
    void setProgress(int percent);
    void setStatus(const QString& text);

    LearnedFilter& m_filter;
    QString m_stateFile;
    bool m_following = false;
    QString m_programs; // "Thunderbird e Evolution"
    QThread* m_thread = nullptr;
    std::atomic_bool m_cancelled = false;
    // Batches read but not yet learned; the reader waits beyond a few.
    QSemaphore m_room;
    QString m_error;
    int m_progress = 0;
    QString m_status;
    int m_spam = 0;
    int m_ham = 0;
    int m_unchanged = 0;
    int m_young = 0;
    SkippedFiles m_files;
};

} // namespace nettoria

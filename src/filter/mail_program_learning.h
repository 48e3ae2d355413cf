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
// it yet). The folders are read, never written, in a thread of their own; what they hold is
// learned here, a batch at a time, so the program goes on working meanwhile.
class MailProgramLearning : public QObject {
    Q_OBJECT
public:
    // Legitimate mail younger than this is left out.
    static constexpr int kSortingDays = 7;

    explicit MailProgramLearning(LearnedFilter& filter, QObject* parent = nullptr);
    ~MailProgramLearning() override;

    // Starts learning the folders found under `home` and `dataHome` (the user's XDG data
    // folder), each message cut to `bodyLines` body lines. False when it runs already.
    bool start(int bodyLines, const QString& home, const QString& dataHome);
    // Stops after the batch being learned; what was learned stays.
    void cancel();
    bool running() const { return m_thread != nullptr; }

    // How far it has come, from 0 to 100, and what it is doing, in Italian.
    int progress() const { return m_progress; }
    QString status() const { return m_status; }
    // What was learned (newly or again) in the last run.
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
    void read(QList<MailProgramFolder> folders, int bodyLines);
    void store(const Batch& batch);
    void end(const QString& error, int young, const SkippedFiles& files);
    void setProgress(int percent);
    void setStatus(const QString& text);

    LearnedFilter& m_filter;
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

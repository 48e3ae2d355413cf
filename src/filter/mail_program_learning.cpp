#include "filter/mail_program_learning.h"

#include "filter/learned_filter.h"
#include "filter/mail_program_state.h"
#include "filter/mail_sources.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <optional>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Messages learned in one transaction.
constexpr std::size_t kBatch = 200;
// Batches the reader may have ready before it waits for them to be learned.
constexpr int kBatchesAhead = 3;

// The bytes of a file, or of every file below a folder.
qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir())
        return info.size();
    qint64 size = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

enum class Learn { Nothing, Spam, Ham, Young };

// What a learning does with `message`, found in a spam folder or in an inbox or archive.
// The first learning takes a spam folder's messages as spam and the others as legitimate
// unless they are too young to have been sorted (younger than `sorted`); a pass that follows
// learns what was added to a spam folder since (in a compacted or new file, what was not
// `seen` there before) as spam, and as legitimate what the user moved out of a spam folder
// into the others (`seen` there). A message the user marked as no spam is legitimate.
Learn whatToLearn(bool spamFolder, const FoundMessage& message, bool following,
                  MailProgramState::Change change, bool seen, const QDateTime& sorted) {
    if (message.notJunk)
        return Learn::Ham;
    if (spamFolder) {
        const bool added = !following || change == MailProgramState::Change::Appended || !seen;
        return added ? Learn::Spam : Learn::Nothing;
    }
    if (following)
        return seen ? Learn::Ham : Learn::Nothing;
    const QDateTime when =
        message.date.isValid() ? message.date : QFileInfo(message.file).lastModified();
    return when <= sorted ? Learn::Ham : Learn::Young;
}

QString programsOf(const QList<MailProgramFolder>& folders) {
    QStringList programs;
    for (const MailProgramFolder& folder : folders) {
        if (!programs.contains(folder.program))
            programs << folder.program;
    }
    return programs.join(u" e "_s);
}

} // namespace

struct MailProgramLearning::Batch {
    bool spam = false;
    std::vector<TokenStore::Message> messages;
    int percent = 0;
    QString folder; // "Junk (Thunderbird)"
};

// What a reading thread is given.
struct MailProgramLearning::Pass {
    QList<MailProgramFolder> folders;
    int bodyLines = 0;
    // A pass that follows an earlier learning, and what that one left.
    bool following = false;
    MailProgramState last;
};

MailProgramLearning::MailProgramLearning(LearnedFilter& filter, QObject* parent)
    : QObject(parent), m_filter(filter), m_room(kBatchesAhead) {}

MailProgramLearning::~MailProgramLearning() {
    if (!m_thread)
        return;
    m_cancelled = true;
    m_room.release(kBatchesAhead);
    m_thread->wait();
    delete m_thread;
}

bool MailProgramLearning::canFollow() const {
    return !m_stateFile.isEmpty() && QFileInfo::exists(m_stateFile);
}

bool MailProgramLearning::start(int bodyLines, const QString& home, const QString& dataHome) {
    return begin(bodyLines, home, dataHome, false);
}

bool MailProgramLearning::follow(int bodyLines, const QString& home, const QString& dataHome) {
    return canFollow() && begin(bodyLines, home, dataHome, true);
}

bool MailProgramLearning::begin(int bodyLines, const QString& home, const QString& dataHome,
                                bool following) {
    if (running())
        return false;
    m_following = following;
    m_spam = m_ham = m_unchanged = m_young = 0;
    m_files = SkippedFiles();
    m_error.clear();
    m_cancelled = false;
    m_room.acquire(m_room.available());
    m_room.release(kBatchesAhead);
    setProgress(0);
    Pass pass{MailProgramFolders(home, dataHome), bodyLines, following, {}};
    m_programs = programsOf(pass.folders);
    if (following && !pass.last.load(m_stateFile)) {
        // Only a new first learning makes a new state.
        setStatus(u"ERRORE: apprendimento dalla posta nuova non riuscito ("_s + pass.last.error() +
                  u"); \"Impara dalla posta di Thunderbird\" lo fa ripartire.");
        setProgress(100);
        emit finished();
        return true;
    }
    if (pass.folders.isEmpty() || !m_filter.store().isOpen()) {
        setStatus(pass.folders.isEmpty()
                      ? u"Nessuna cartella di posta di Thunderbird o di Evolution trovata."_s
                      : u"ERRORE: filtro statistico non disponibile ("_s +
                            (m_filter.store().error().isEmpty() ? u"archivio chiuso"_s
                                                                : m_filter.store().error()) +
                            u')');
        setProgress(100);
        emit finished();
        return true;
    }
    if (!following)
        setStatus(u"Lettura della posta di "_s + m_programs + u"...");
    m_thread = QThread::create([this, pass = std::move(pass)] { read(pass); });
    m_thread->start();
    return true;
}

void MailProgramLearning::cancel() {
    if (running()) {
        m_cancelled = true;
        if (!m_following)
            setStatus(u"Interruzione dell'apprendimento..."_s);
    }
}

// In the reading thread: a batch goes to the main thread, once there is room for it.
bool MailProgramLearning::handOver(Batch batch) {
    if (batch.messages.empty())
        return !m_cancelled;
    while (!m_room.tryAcquire(1, 100)) {
        if (m_cancelled)
            return false;
    }
    QMetaObject::invokeMethod(
        this, [this, batch = std::move(batch)] { store(batch); }, Qt::QueuedConnection);
    return !m_cancelled;
}

// In the reading thread: true once every batch handed over has been stored.
bool MailProgramLearning::waitForStore() {
    while (!m_room.tryAcquire(kBatchesAhead, 100)) {
        if (m_cancelled)
            return false;
    }
    m_room.release(kBatchesAhead);
    return !m_cancelled;
}

// In the reading thread: nothing here touches the store or this object's state but the
// atomic flag and the semaphore; batches and the end are handed over as queued calls.
void MailProgramLearning::read(const Pass& pass) {
    qint64 total = 0;
    for (const MailProgramFolder& folder : pass.folders)
        total += sizeOf(folder.path);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime sorted = now.addDays(-kSortingDays);
    const qint64 today = now.date().toJulianDay();
    MailProgramState next;
    next.setPassBegan(now);
    next.keepJunk(pass.last, today);
    qint64 finished = 0; // the bytes of the files read to their end
    int young = 0;
    SkippedFiles skipped;
    QString file;
    qint64 fileSize = 0;
    qint64 done = 0;
    bool stopped = false;

    // The file being read: how it changed, and the mbox message read last in it.
    struct Reading {
        QFileInfo info;
        MailProgramState::Change change = MailProgramState::Change::New;
        qint64 begin = 0;
        bool messageFile = false; // one message, not an mbox file: not marked
        qint64 last = -1;
        QByteArray digest;
    };
    std::optional<Reading> reading;
    const auto markRead = [&] {
        if (reading && !reading->messageFile)
            next.setMark(reading->info.absoluteFilePath(),
                         MailProgramState::markOf(reading->info, reading->last, reading->digest));
        reading.reset();
    };

    for (const MailProgramFolder& folder : pass.folders) {
        std::vector<QByteArray> spamTops;
        std::vector<QByteArray> hamTops;
        const auto flush = [&](bool spam) {
            std::vector<QByteArray>& tops = spam ? spamTops : hamTops;
            Batch batch{spam, LearnedFilter::prepare(tops),
                        total > 0 ? int(std::min<qint64>(99, done * 100 / total)) : 99,
                        folder.name + u" (" + folder.program + u')'};
            tops.clear();
            return handOver(std::move(batch));
        };
        MailReader reader(pass.bodyLines, [&](const FoundMessage& message) {
            if (m_cancelled)
                return false;
            if (message.file != file) {
                finished += fileSize;
                file = message.file;
                fileSize = QFileInfo(file).size();
            }
            done = finished + message.offset;
            const QByteArray digest = LearnedFilter::digest(message.top);
            if (message.mbox) {
                reading->last = message.start;
                reading->digest = digest;
            } else {
                reading->messageFile = true;
            }
            // The message read last time, where the reading goes on.
            if (reading->change == MailProgramState::Change::Appended &&
                message.start == reading->begin)
                return true;
            const bool seen = pass.last.isJunk(digest);
            if (folder.spam && !message.notJunk)
                next.sawJunk(digest, today);
            const Learn learn =
                whatToLearn(folder.spam, message, pass.following, reading->change, seen, sorted);
            young += learn == Learn::Young;
            if (learn != Learn::Spam && learn != Learn::Ham)
                return true;
            std::vector<QByteArray>& tops = learn == Learn::Spam ? spamTops : hamTops;
            tops.push_back(message.top);
            return tops.size() < kBatch || flush(learn == Learn::Spam);
        });
        reader.setBeginAt([&](const QFileInfo& info) -> qint64 {
            markRead();
            qint64 begin = 0;
            const MailProgramState::Change change =
                pass.following ? pass.last.changeOf(info, begin) : MailProgramState::Change::New;
            if (change == MailProgramState::Change::Unchanged) {
                next.keepMark(pass.last, info.absoluteFilePath());
                return -1;
            }
            reading = Reading{info, change, begin, false, -1, {}};
            return begin;
        });
        // A folder that cannot be read is passed over, and counted: the others still teach.
        if (!reader.read(folder.path) && QFileInfo::exists(folder.path) && !m_cancelled)
            ++skipped.unreadable;
        markRead();
        skipped.links += reader.skipped().links;
        skipped.unreadable += reader.skipped().unreadable;
        skipped.notMessages += reader.skipped().notMessages;
        if (!flush(true) || !flush(false)) {
            stopped = true;
            break;
        }
    }
    // What was read is kept for the next pass once all of it is learned.
    QString error;
    if (!stopped && !m_stateFile.isEmpty() && waitForStore() && !next.save(m_stateFile))
        error = next.error();
    QMetaObject::invokeMethod(
        this, [this, error, young, skipped] { end(error, young, skipped); }, Qt::QueuedConnection);
}

void MailProgramLearning::store(const Batch& batch) {
    if (m_error.isEmpty()) {
        TokenStore::Outcome outcome;
        if (m_filter.store().learn(batch.messages, batch.spam, outcome)) {
            (batch.spam ? m_spam : m_ham) += outcome.learned;
            m_unchanged += outcome.unchanged;
            setProgress(batch.percent);
            setStatus(u"Apprendimento da "_s + batch.folder + u": " + QString::number(m_spam) +
                      u" messaggi spam e " + QString::number(m_ham) + u" legittimi...");
        } else {
            m_error = m_filter.store().error();
            m_cancelled = true;
        }
    }
    m_room.release();
}

void MailProgramLearning::end(const QString& stateError, int young, const SkippedFiles& files) {
    const QString error = m_error.isEmpty() ? stateError : m_error;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_young = young;
    m_files = files;
    QString learned =
        QString::number(m_spam) + u" messaggi spam e " + QString::number(m_ham) + u" legittimi";
    // Every message passed over is said, with why.
    QStringList passed;
    if (m_unchanged > 0)
        passed << QString::number(m_unchanged) +
                      (m_unchanged == 1 ? u" già appreso"_s : u" già appresi"_s);
    if (m_young > 0)
        passed << QString::number(m_young) +
                      (m_young == 1 ? u" legittimo arrivato"_s : u" legittimi arrivati"_s) +
                      u" negli ultimi " + QString::number(kSortingDays) +
                      u" giorni (forse non ancora smistati)";
    if (m_files.total() > 0)
        passed << m_files.text();
    if (!passed.isEmpty())
        learned += u"; non appresi: "_s + passed.join(u", "_s);
    if (m_following) {
        // A pass after a check: the spam folders' new messages, and what the user took out
        // of them or marked as no spam.
        const QString from = u"dalla posta nuova di "_s + m_programs;
        if (!error.isEmpty())
            setStatus(u"ERRORE: apprendimento "_s + from + u" non riuscito (" + error +
                      u"); appresi " + learned + u'.');
        else
            setStatus(u"Appresi "_s + from + u' ' + learned + u'.');
    } else if (!error.isEmpty())
        setStatus(u"ERRORE: apprendimento non riuscito ("_s + error + u"); appresi " + learned +
                  u'.');
    else if (m_cancelled)
        setStatus(u"Apprendimento interrotto: appresi "_s + learned + u'.');
    else
        setStatus(u"Appresi "_s + learned + u'.');
    setProgress(100);
    emit finished();
}

void MailProgramLearning::setProgress(int percent) {
    if (percent != m_progress) {
        m_progress = percent;
        emit progressChanged(percent);
    }
}

void MailProgramLearning::setStatus(const QString& text) {
    if (text != m_status) {
        m_status = text;
        emit statusChanged(text);
    }
}

} // namespace nettoria

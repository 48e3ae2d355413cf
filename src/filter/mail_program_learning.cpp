#include "filter/mail_program_learning.h"

#include "filter/learned_filter.h"
#include "filter/mail_sources.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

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

bool MailProgramLearning::start(int bodyLines, const QString& home, const QString& dataHome) {
    if (running())
        return false;
    m_spam = m_ham = m_unchanged = m_young = 0;
    m_files = SkippedFiles();
    m_error.clear();
    m_cancelled = false;
    m_room.acquire(m_room.available());
    m_room.release(kBatchesAhead);
    setProgress(0);
    const QList<MailProgramFolder> folders = MailProgramFolders(home, dataHome);
    if (folders.isEmpty() || !m_filter.store().isOpen()) {
        setStatus(folders.isEmpty()
                      ? u"Nessuna cartella di posta di Thunderbird o di Evolution trovata."_s
                      : u"ERRORE: filtro statistico non disponibile ("_s +
                            (m_filter.store().error().isEmpty() ? u"archivio chiuso"_s
                                                                : m_filter.store().error()) +
                            u')');
        setProgress(100);
        emit finished();
        return true;
    }
    setStatus(u"Lettura della posta di "_s + programsOf(folders) + u"...");
    m_thread = QThread::create([this, folders, bodyLines] { read(folders, bodyLines); });
    m_thread->start();
    return true;
}

void MailProgramLearning::cancel() {
    if (running()) {
        m_cancelled = true;
        setStatus(u"Interruzione dell'apprendimento..."_s);
    }
}

// In the reading thread: nothing here touches the store or this object's state but the
// atomic flag and the semaphore; batches and the end are handed over as queued calls.
void MailProgramLearning::read(QList<MailProgramFolder> folders, int bodyLines) {
    qint64 total = 0;
    for (const MailProgramFolder& folder : folders)
        total += sizeOf(folder.path);
    const QDateTime sorted = QDateTime::currentDateTime().addDays(-kSortingDays);
    qint64 finished = 0; // the bytes of the files read to their end
    int young = 0;
    SkippedFiles skipped;
    QString file;
    qint64 fileSize = 0;
    qint64 done = 0;

    for (const MailProgramFolder& folder : folders) {
        std::vector<QByteArray> messages;
        const auto handOver = [&] {
            if (messages.empty())
                return !m_cancelled;
            Batch batch{folder.spam, LearnedFilter::prepare(messages),
                        total > 0 ? int(std::min<qint64>(99, done * 100 / total)) : 99,
                        folder.name + u" (" + folder.program + u')'};
            messages.clear();
            while (!m_room.tryAcquire(1, 100)) {
                if (m_cancelled)
                    return false;
            }
            QMetaObject::invokeMethod(
                this, [this, batch = std::move(batch)] { store(batch); }, Qt::QueuedConnection);
            return !m_cancelled;
        };
        MailReader reader(bodyLines, [&](const FoundMessage& message) {
            if (m_cancelled)
                return false;
            if (message.file != file) {
                finished += fileSize;
                file = message.file;
                fileSize = QFileInfo(file).size();
            }
            done = finished + message.offset;
            if (!folder.spam) {
                const QDateTime when =
                    message.date.isValid() ? message.date : QFileInfo(file).lastModified();
                if (when > sorted) {
                    ++young;
                    return true;
                }
            }
            messages.push_back(message.top);
            return messages.size() < kBatch || handOver();
        });
        // A folder that cannot be read is passed over, and counted: the others still teach.
        if (!reader.read(folder.path) && QFileInfo::exists(folder.path) && !m_cancelled)
            ++skipped.unreadable;
        skipped.links += reader.skipped().links;
        skipped.unreadable += reader.skipped().unreadable;
        skipped.notMessages += reader.skipped().notMessages;
        if (!handOver())
            break;
    }
    QMetaObject::invokeMethod(
        this, [this, young, skipped] { end(m_error, young, skipped); }, Qt::QueuedConnection);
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

void MailProgramLearning::end(const QString& error, int young, const SkippedFiles& files) {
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
    if (!error.isEmpty())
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

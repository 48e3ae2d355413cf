/*
 * Gathers e-mail addresses and display names from vCard files and mail-program address books into
 * one hash with lower-case keys, and answers lookups on it. The static read() does all the reading
 * and returns a new Contents. Open runs it on the calling thread, and OpenInBackground runs it on
 * a QThread whose result is moved in when the thread finishes. A run counter and a shared
 * ReadLimits let stop() cancel a worker and drop its late result. SelectByEmail stores a name that
 * GetValue returns.
 */
#include "platform/address_book.h"

#include "core/text.h"
#include "platform/mail_program_books.h"
#include "platform/user_files.h"
#include "platform/vcard_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The vCard files of a folder (and its subfolders) in a fixed order, or the one file.
// System entries are listed too, so that a FIFO named *.vcf is named in the log.
QStringList vCardFiles(const QString& location) {
    // Anything that is not a folder, even a path that does not exist, is returned as the single
    // file. read() calls this only once the location exists.
    if (!QFileInfo(location).isDir())
        return {location};
    QStringList files;
    QDirIterator it(location, {u"*.vcf"_s}, QDir::Files | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort(); // the same entry wins on every start
    return files;
}

QString unreadLine(const QString& kind, const QString& path, const QString& error) {
    return u"Rubrica "_s + kind + u" (" + path + u") non letta: " + error + u'.';
}

} // namespace

AddressBook::AddressBook(QObject* parent) : QObject(parent) {}

AddressBook::~AddressBook() {
    stop();
}

QString AddressBook::vCardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/contacts";
}

bool AddressBook::Open(const QString& file) {
    // Stopping first means no worker can later replace what is read here. The selection is cleared
    // because its name may no longer be in the book.
    stop();
    ReadLimits limits;
    m_contents = read(file, limits);
    m_selectedName.clear();
    return !m_contents.nameByAddress.isEmpty();
}

void AddressBook::OpenInBackground() {
    stop();
    // The limits and the result are shared with the worker's lambda, so they stay alive while the
    // thread uses them, even after m_limits is reset.
    auto limits = std::make_shared<ReadLimits>();
    auto result = std::make_shared<Contents>();
    m_limits = limits;
    m_worker.reset(QThread::create([limits, result] { *result = read(QString(), *limits); }));
    // Each reading gets a new run number, and stop() increments it too. A finished signal already
    // queued for a stopped worker therefore sees a different number and is ignored.
    const quint64 run = ++m_run;
    connect(m_worker.get(), &QThread::finished, this, [this, result, run] {
        if (run != m_run)
            return; // a reading that was stopped
        // finished is emitted while the thread is still ending. Waiting first keeps the QThread
        // from being destroyed while it runs.
        m_worker->wait();
        m_worker.reset();
        m_limits.reset();
        m_contents = std::move(*result);
        m_selectedName.clear();
        emit opened(!m_contents.nameByAddress.isEmpty());
    });
    m_worker->start();
}

void AddressBook::stop() {
    if (!m_worker)
        return;
    ++m_run;
    // The worker checks cancelled() between files and books, so cancelling before the wait makes
    // it return at its next check.
    m_limits->cancel();
    m_worker->wait();
    m_worker.reset();
    m_limits.reset();
}

AddressBook::Contents AddressBook::read(const QString& file, ReadLimits& limits) {
    Contents contents;
    // Adds what one source gave, unless it would take the book past its limit.
    const auto add = [&](const QString& kind, const QString& path,
                         const QHash<QString, QString>& found) {
        // Only addresses not yet in the book count. For example, a source of 10 addresses, 4 of
        // them already present, adds 6 toward the limit. If that total would pass kMaxAddresses,
        // none of the source's addresses are taken, and addresses already present keep their
        // earlier name.
        qsizetype fresh = 0;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            fresh += contents.nameByAddress.contains(it.key()) ? 0 : 1;
        if (contents.nameByAddress.size() + fresh > ReadLimits::kMaxAddresses) {
            contents.sources.append(
                {1, unreadLine(kind, path,
                               u"superato il limite di "_s +
                                   QString::number(ReadLimits::kMaxAddresses) + u" indirizzi")});
            return;
        }
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (!contents.nameByAddress.contains(it.key()))
                contents.nameByAddress.insert(it.key(), it.value());
        }
        const QString count = QString::number(found.size());
        contents.sources.append({2, u"Rubrica "_s + kind + u" (" + path + u"): " + count +
                                        (found.size() == 1 ? u" indirizzo." : u" indirizzi.")});
    };

    const QString location = file.isEmpty() ? vCardFolder() : file;
    if (QFileInfo::exists(location)) {
        QHash<QString, QString> found;
        // All vCard files of the location fill one hash and are counted and logged as a single
        // source named by the location. An unreadable file gets its own log line, and the other
        // files are still read.
        for (const QString& path : vCardFiles(location)) {
            if (limits.cancelled())
                return contents;
            QByteArray bytes;
            QString error;
            if (!ReadRegularFile(path, limits, bytes, error)) {
                contents.sources.append({1, unreadLine(u"vCard"_s, path, error)});
                continue;
            }
            // Past the limit the source is skipped whole: there is no need to read further.
            if (!ReadVCards(bytes, found, ReadLimits::kMaxAddresses + 1))
                break;
        }
        add(u"vCard"_s, location, found);
    }
    // An explicit file or folder is read alone. The mail programs' books are read only for the
    // user's own books.
    if (!file.isEmpty())
        return contents;

    const QString home = QDir::homePath();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QList<UnreadFile> unread;
    const struct {
        QString kind;
        QStringList paths;
        bool (*read)(const QString&, ReadLimits&, QHash<QString, QString>&, QString&);
    } programs[] = {
        {u"Thunderbird"_s, ThunderbirdBooks(home, limits, unread), ReadThunderbirdBook},
        {u"Evolution"_s, EvolutionBooks(home, dataHome), ReadEvolutionBook},
    };
    // ThunderbirdBooks fills unread while the array is built, so unreadable profile lists are
    // logged before any book.
    for (const UnreadFile& profiles : std::as_const(unread))
        contents.sources.append({1, unreadLine(u"Thunderbird"_s, profiles.path, profiles.error)});
    // Thunderbird's books come before Evolution's, so for a shared address the earlier name is
    // kept. Each book is checked against the running total on its own.
    for (const auto& program : programs) {
        for (const QString& path : program.paths) {
            if (limits.cancelled())
                return contents;
            QHash<QString, QString> found;
            QString error;
            if (program.read(path, limits, found, error))
                add(program.kind, path, found);
            else
                contents.sources.append({1, unreadLine(program.kind, path, error)});
        }
    }
    return contents;
}

int AddressBook::GetCount() const {
    return int(m_contents.nameByAddress.size());
}

int AddressBook::SelectByEmail(const QString& address) {
    const auto found = m_contents.nameByAddress.constFind(address.trimmed().toLower());
    if (found == m_contents.nameByAddress.constEnd()) {
        m_selectedName.clear();
        return 0;
    }
    m_selectedName = found.value();
    return 1;
}

QString AddressBook::GetValue(const QString& field) const {
    return field.compare(u"name"_s, Qt::CaseInsensitive) == 0 ? m_selectedName : QString();
}

} // namespace nettoria

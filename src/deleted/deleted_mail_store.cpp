/*
 * Keeps deleted messages in an "eliminati" folder under the program folder. Each record is an
 * id.eml file beside id.info metadata, with optional id.restored and id.delivered markers. A
 * Writer streams a message into a private temporary file. On commit it claims an id, made from the
 * deletion time and four random hex digits, by creating the info file and renaming the message
 * onto that id, then syncs the folder. Restore, remove, withdraw, leaveQueue and expire take an
 * exclusive flock on the folder's .lock file. A record exists exactly when its .eml file does, and
 * expire clears orphaned small files and stale temporaries.
 */
#include "deleted/deleted_mail_store.h"

#include "core/activity_log.h"
#include "core/host_port.h"
#include "core/mime.h"
#include "deleted/mail_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Each record's files are its id followed by one of these suffixes; temporary files start with
// kTemporaryPrefix instead.
constexpr char kMessage[] = ".eml";
constexpr char kInfo[] = ".info";
constexpr char kRestored[] = ".restored";
constexpr char kDelivered[] = ".delivered";
constexpr char kTemporaryPrefix[] = ".tmp-";
// What an interrupted write or removal leaves is cleared once it is this old: a write in
// progress keeps its file younger.
constexpr qint64 kLeftoverSeconds = 24 * 60 * 60;
// The head of a message kept in memory while it is written: its sender and subject are
// read from it.
constexpr qsizetype kHeadBytes = 256 * 1024;

// Converts a path to the file system's byte encoding for the POSIX calls below.
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

QString systemError(int error) {
    return qt_error_string(error);
}

// Loops because write may take fewer bytes than asked or be interrupted; EINTR retries, and any
// other error is returned in `error`.
bool writeAll(int fd, const char* data, qsizetype size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A new file of the user's alone, open for writing, under a name no other writer uses.
int openTemporary(const QString& folder, QString& path, int& error) {
    // Tries up to 100 names built from the process id and a random 32-bit hex number. O_EXCL makes
    // a taken name fail with EEXIST, which moves on to the next attempt; any other error ends the
    // search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + u'/' + QLatin1StringView(kTemporaryPrefix) +
               QString::number(QCoreApplication::applicationPid()) + u'-' +
               QString::number(QRandomGenerator::system()->generate(), 16);
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

// Syncs the folder itself, so that renames and unlinks in it persist; fsync on a file does not
// cover its directory entry.
bool syncFolder(const QString& folder, int& error) {
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error = errno;
    ::close(fd);
    return synced;
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
bool renameNoReplace(const QString& from, const QString& to, int& error) {
    // RENAME_NOREPLACE does the existence check and the rename as one step; EINVAL or ENOSYS means
    // the kernel or file system lacks it.
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return false;
    }
    // A file system without that kind of rename: a link fails on an existing name too.
    if (::link(encoded(from).constData(), encoded(to).constData()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(encoded(from).constData());
    return true;
}

// Writes `bytes` whole as `target`: a temporary file, synced, then renamed (over an existing
// `target` only when `replace`), then the folder synced unless `syncAfter` is false (a
// caller that syncs the folder itself later).
bool writeWhole(const QString& folder, const QString& target, const QByteArray& bytes, bool replace,
                int& error, bool syncAfter = true) {
    QString temporary;
    const int fd = openTemporary(folder, temporary, error);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.constData(), bytes.size(), error);
    // The data is synced before the rename, so the target's name never points to incomplete
    // contents.
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok) {
        if (replace) {
            ok = ::rename(encoded(temporary).constData(), encoded(target).constData()) == 0;
            if (!ok)
                error = errno;
        } else {
            ok = renameNoReplace(temporary, target, error);
        }
    }
    // On any failure the temporary is unlinked, and an existing `target` is left untouched.
    if (!ok) {
        ::unlink(encoded(temporary).constData());
        return false;
    }
    // A failed folder sync fails the call even though the target is already in place.
    return !syncAfter || syncFolder(folder, error);
}

bool ensureFolder(const QString& folder, int& error) {
    if (!QDir().mkpath(folder)) {
        error = errno ? errno : EACCES;
        return false;
    }
    // A folder made by hand or with an open umask becomes the user's alone.
    if (::chmod(encoded(folder).constData(), S_IRWXU) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// An exclusive lock on the folder for one change to existing messages: another copy of
// the program waits for it. Released when the process ends, however it ends.
class FolderLock {
public:
    // On any failure (making the folder, opening .lock, or a flock error other than EINTR) m_fd
    // stays -1 and held() is false; flock blocks until another holder releases the lock.
    explicit FolderLock(const QString& folder) {
        int error = 0;
        if (!ensureFolder(folder, error))
            return;
        m_fd = ::open(encoded(folder + u"/.lock"_s).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// ISO 8601 with the UTC offset written out, so parseStamp reads back the same moment whatever the
// reader's time zone.
QString stamp(const QDateTime& when) {
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

// An unreadable stamp gives an invalid QDateTime; for the deletion time, load then uses the
// message file's modification time instead.
QDateTime parseStamp(const QByteArray& text) {
    return QDateTime::fromString(QString::fromUtf8(text.trimmed()), Qt::ISODate).toLocalTime();
}

// One line of the info file, plain text: no line break ends it early, and no control
// character of a spam's header reaches a terminal that lists it.
QString oneLine(QString text) {
    // Every control character, tabs and line breaks included, becomes a space.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

// One "key: value" line per field and one "reason" line per reason, in UTF-8, which is the layout
// parseInfo reads back.
QByteArray infoText(const DeletedMessage& message) {
    QString text = u"account: "_s + oneLine(message.account) + u"\ndeleted: " +
                   stamp(message.deletedAt) + u"\nsender: " + oneLine(message.sender) +
                   u"\nsubject: " + oneLine(message.subject) + u'\n';
    for (const QString& reason : message.reasons)
        text += u"reason: "_s + oneLine(reason) + u'\n';
    return text.toUtf8();
}

void parseInfo(const QByteArray& bytes, DeletedMessage& message) {
    // Lines without ": " and unknown keys are skipped, and a repeated key other than reason keeps
    // its last value. A "\r" left at a line's end becomes a space through oneLine.
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        // As written, unless the file was changed by hand.
        const QString value = oneLine(QString::fromUtf8(line.mid(colon + 2)));
        if (key == "account")
            message.account = value;
        else if (key == "deleted")
            message.deletedAt = parseStamp(line.mid(colon + 2));
        else if (key == "sender")
            message.sender = value;
        else if (key == "subject")
            message.subject = value;
        else if (key == "reason")
            message.reasons << value;
    }
}

// Returns nullopt when the file cannot be opened or a read error occurs; an empty file gives an
// empty array.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString describe(const DeletedMessage& message) {
    return (message.sender.isEmpty() ? u"(mittente vuoto)"_s : message.sender) + u" per " +
           message.account;
}

} // namespace

// --- Writer ---

DeletedMailStore::Writer::Writer(const DeletedMailStore& store, const QString& account,
                                 const QStringList& reasons, const QDateTime& deletedAt)
    : m_folder(store.folder()), m_account(account), m_reasons(reasons), m_deletedAt(deletedAt) {
    // Either failure records the system error through fail, which also discards any temporary
    // file.
    int error = 0;
    if (!ensureFolder(m_folder, error) || (m_fd = openTemporary(m_folder, m_temporary, error)) < 0)
        fail(systemError(error));
}

DeletedMailStore::Writer::Writer(Writer&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_account(std::move(other.m_account)),
      m_reasons(std::move(other.m_reasons)), m_deletedAt(other.m_deletedAt),
      m_temporary(std::move(other.m_temporary)), m_fd(other.m_fd), m_size(other.m_size),
      m_head(std::move(other.m_head)), m_id(std::move(other.m_id)),
      m_error(std::move(other.m_error)), m_committed(other.m_committed) {
    // The moved-from writer no longer owns the descriptor or the temporary, so its destructor
    // closes and unlinks nothing.
    other.m_fd = -1;
    other.m_temporary.clear();
}

// An uncommitted writer removes its temporary, so an abandoned or failed write leaves no file
// behind.
DeletedMailStore::Writer::~Writer() {
    if (!m_committed)
        discard();
}

void DeletedMailStore::Writer::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
    m_temporary.clear();
}

// Only the first error is kept, so later failures caused by it do not replace the reason.
void DeletedMailStore::Writer::fail(const QString& error) {
    if (m_error.isEmpty())
        m_error = error;
    discard();
}

bool DeletedMailStore::Writer::write(QByteArrayView bytes) {
    if (m_fd < 0 || m_committed)
        return false;
    // The limit is checked before writing, so an oversized message fails as a whole and its
    // temporary is deleted.
    if (m_size + bytes.size() > kMaxMessageSize) {
        fail(u"messaggio più grande di "_s + QString::number(kMaxMessageSize / (1024 * 1024)) +
             u" MB");
        return false;
    }
    int error = 0;
    if (!writeAll(m_fd, bytes.data(), bytes.size(), error)) {
        fail(systemError(error));
        return false;
    }
    m_size += bytes.size();
    // Keeps only the first kHeadBytes for commit: with 200 KiB already kept, a 100 KiB chunk adds
    // only its first 56 KiB.
    if (m_head.size() < kHeadBytes)
        m_head += bytes.first(std::min(bytes.size(), kHeadBytes - m_head.size()));
    return true;
}

bool DeletedMailStore::Writer::commit() {
    if (m_fd < 0 || m_committed)
        return false;
    int error = 0;
    // The data is synced and closed before it gets any name; a failure of either one discards the
    // write.
    const bool synced = ::fsync(m_fd) == 0;
    if (!synced)
        error = errno;
    const bool closed = ::close(m_fd) == 0;
    if (!closed && synced)
        error = errno;
    m_fd = -1;
    if (!synced || !closed) {
        fail(systemError(error));
        return false;
    }

    DeletedMessage message;
    message.account = m_account;
    message.deletedAt = m_deletedAt;
    message.reasons = m_reasons;
    // Sender and subject are read only from the head kept by write.
    const QByteArray headers = HeaderBlock(m_head);
    message.sender = DecodeHeader(HeaderField(headers, "From"));
    message.subject = DecodeHeader(HeaderField(headers, "Subject"));
    const QByteArray info = infoText(message);

    // The info file claims the id; the message's rename then makes the record whole, and
    // one sync of the folder makes both renames durable.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The id has the form yyMMdd-HHmmss-xxxx, the last part being four random hex digits; a
        // collision on either file retries with new digits, up to 100 times.
        const QString id = m_deletedAt.toString(u"yyMMdd-HHmmss-"_s) +
                           QString::number(QRandomGenerator::system()->bounded(0x10000), 16)
                               .rightJustified(4, u'0');
        const QString infoPath = m_folder + u'/' + id + QLatin1StringView(kInfo);
        // Written without replacing and without a folder sync of its own; EEXIST means another
        // record already uses this id.
        if (!writeWhole(m_folder, infoPath, info, false, error, false)) {
            if (error == EEXIST)
                continue;
            fail(systemError(error));
            return false;
        }
        const QString messagePath = m_folder + u'/' + id + QLatin1StringView(kMessage);
        // When the .eml name is taken, the info file just written is removed before retrying, so
        // it never describes another record's message.
        if (!renameNoReplace(m_temporary, messagePath, error)) {
            ::unlink(encoded(infoPath).constData());
            if (error == EEXIST)
                continue;
            fail(systemError(error));
            return false;
        }
        // The temporary file is now the stored message, so clearing it keeps discard from
        // unlinking it.
        m_temporary.clear();
        // If the folder cannot be synced, both files are removed, so a failed commit leaves no
        // record.
        if (!syncFolder(m_folder, error)) {
            ::unlink(encoded(messagePath).constData());
            ::unlink(encoded(infoPath).constData());
            fail(systemError(error));
            return false;
        }
        m_id = id;
        m_committed = true;
        return true;
    }
    fail(systemError(EEXIST));
    return false;
}

// --- Store ---

DeletedMailStore::DeletedMailStore(const QString& programFolder)
    : m_folder(QDir::cleanPath(programFolder) + u"/eliminati"_s) {}

QString DeletedMailStore::path(const QString& id, const char* suffix) const {
    return m_folder + u'/' + id + QLatin1StringView(suffix);
}

DeletedMailStore::Writer DeletedMailStore::begin(const QString& account, const QStringList& reasons,
                                                 const QDateTime& deletedAt) const {
    return Writer(*this, account, reasons, deletedAt);
}

// Stores a message that is already whole in memory. On failure, `id` receives an empty string and
// `error` the reason; a failed write skips the commit.
bool DeletedMailStore::add(const QString& account, const QStringList& reasons,
                           const QByteArray& message, const QDateTime& deletedAt, QString* id,
                           QString* error) const {
    Writer writer = begin(account, reasons, deletedAt);
    const bool kept = writer.write(message) && writer.commit();
    if (id)
        *id = writer.id();
    if (error)
        *error = writer.error();
    return kept;
}

// find, read, readBeginning and change accept only ids of this form before building a path, so an
// id never contains "/" or ".".
bool DeletedMailStore::IsId(const QString& text) {
    static const QRegularExpression form(u"^[0-9]{6}-[0-9]{6}-[0-9a-f]{4}$"_s);
    return form.match(text).hasMatch();
}

// Normalises "user#server" logins so that the same account compares equal. The server part is
// lower-cased, and a port is kept only when it is not 110, with an IPv6 host in brackets. For
// example "Bob#Mail.Example:110" gives "Bob#mail.example", while ":995" would be kept. A server
// that ParseHostPort rejects is only lower-cased.
QString DeletedMailStore::AccountKey(const QString& login) {
    const qsizetype hash = login.indexOf(u'#');
    if (hash < 0)
        return login;
    const QString server = login.mid(hash + 1);
    constexpr quint16 kPop3Port = 110;
    const auto parsed = ParseHostPort(server, kPop3Port);
    if (!parsed)
        return login.left(hash + 1) + server.toLower();
    QString host = parsed->host.toLower();
    if (parsed->port != kPop3Port)
        host = (host.contains(u':') ? u'[' + host + u']' : host) + u':' +
               QString::number(parsed->port);
    return login.left(hash + 1) + host;
}

// Missing or unreadable .info leaves the fields empty. restoredAt is read from .restored, and
// delivered is true when .delivered exists.
std::optional<DeletedMessage> DeletedMailStore::load(const QString& id) const {
    const QFileInfo file(path(id, kMessage));
    if (!file.isFile())
        return std::nullopt;
    DeletedMessage message;
    message.id = id;
    message.size = file.size();
    if (const auto info = readWhole(path(id, kInfo)))
        parseInfo(*info, message);
    if (!message.deletedAt.isValid())
        message.deletedAt = file.lastModified();
    if (const auto restored = readWhole(path(id, kRestored)))
        message.restoredAt = parseStamp(*restored);
    message.delivered = QFileInfo::exists(path(id, kDelivered));
    return message;
}

// Names that are not ids are skipped. The result is sorted oldest deletion first, with ties
// ordered by id, and expire's size pass depends on that order.
QList<DeletedMessage> DeletedMailStore::list() const {
    QList<DeletedMessage> messages;
    const QStringList files =
        QDir(m_folder).entryList({u"*"_s + QLatin1StringView(kMessage)}, QDir::Files);
    for (const QString& name : files) {
        const QString id = name.chopped(qsizetype(sizeof kMessage) - 1);
        if (!IsId(id))
            continue;
        if (auto message = load(id))
            messages << *message;
    }
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return a.deletedAt != b.deletedAt ? a.deletedAt < b.deletedAt : a.id < b.id;
    });
    return messages;
}

std::optional<DeletedMessage> DeletedMailStore::find(const QString& id) const {
    return IsId(id) ? load(id) : std::nullopt;
}

std::optional<QByteArray> DeletedMailStore::read(const QString& id) const {
    if (!IsId(id))
        return std::nullopt;
    return readWhole(path(id, kMessage));
}

std::optional<QByteArray> DeletedMailStore::readBeginning(const QString& id,
                                                          qint64 maxBytes) const {
    if (!IsId(id))
        return std::nullopt;
    QFile file(path(id, kMessage));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Runs one step on an existing record while holding the folder lock; the record is loaded after
// locking, so the step sees its current files. Returns UnknownId for a malformed id or a missing
// .eml, and Failed when the lock cannot be taken or the step returns false.
DeletedMailStore::Result
DeletedMailStore::change(const QString& id,
                         const std::function<bool(const DeletedMessage&)>& step) {
    if (!IsId(id))
        return Result::UnknownId;
    const FolderLock lock(m_folder);
    if (!lock.held())
        return Result::Failed;
    const auto message = load(id);
    if (!message)
        return Result::UnknownId;
    return step(*message) ? Result::Done : Result::Failed;
}

// Writes the restore time to .restored, replacing any earlier one, and deletes .delivered, so the
// message enters the queue again for kQueueDays.
DeletedMailStore::Result DeletedMailStore::restore(const QString& id, const QDateTime& now) {
    return change(id, [this, &id, &now](const DeletedMessage& message) {
        int error = 0;
        if (!writeWhole(m_folder, path(id, kRestored), (stamp(now) + u'\n').toUtf8(), true, error))
            return false;
        ::unlink(encoded(path(id, kDelivered)).constData());
        ScriviLog(1, u"Messaggio ripristinato: "_s + describe(message));
        return true;
    });
}

// Returns false only when the message file cannot be removed. An already missing message counts as
// removed, and small files that remain are cleared by expire's leftover pass.
bool DeletedMailStore::removeFiles(const QString& id) {
    // The message goes first: from then on the record is no longer listed.
    if (::unlink(encoded(path(id, kMessage)).constData()) != 0 && errno != ENOENT)
        return false;
    for (const char* suffix : {kInfo, kRestored, kDelivered})
        ::unlink(encoded(path(id, suffix)).constData());
    return true;
}

DeletedMailStore::Result DeletedMailStore::remove(const QString& id) {
    return change(id, [this, &id](const DeletedMessage& message) {
        if (!removeFiles(id))
            return false;
        int error = 0;
        syncFolder(m_folder, error);
        ScriviLog(1, u"Messaggio eliminato definitivamente: "_s + describe(message));
        return true;
    });
}

// Removes the record as remove does, but logs nothing and fails when the folder sync fails.
DeletedMailStore::Result DeletedMailStore::withdraw(const QString& id) {
    return change(id, [this, &id](const DeletedMessage&) {
        int error = 0;
        return removeFiles(id) && syncFolder(m_folder, error);
    });
}

// A restored message that is never delivered leaves the queue kQueueDays after its restore time.
bool DeletedMailStore::inQueue(const DeletedMessage& message, const QDateTime& now) const {
    return message.restored() && !message.delivered && now < message.restoredAt.addDays(kQueueDays);
}

// Returns restored, undelivered messages whose account key matches, oldest restoration first, with
// their bytes; a message that cannot be read is left out.
QList<QueuedMessage> DeletedMailStore::queue(const QString& account, const QDateTime& now) const {
    QList<QueuedMessage> queued;
    const QString key = AccountKey(account);
    // Only a restored message waits: a folder of thousands costs one listing.
    QList<DeletedMessage> messages;
    const QStringList files =
        QDir(m_folder).entryList({u"*"_s + QLatin1StringView(kRestored)}, QDir::Files);
    for (const QString& name : files) {
        const QString id = name.chopped(qsizetype(sizeof kRestored) - 1);
        if (!IsId(id))
            continue;
        if (auto message = load(id))
            messages << *message;
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.restoredAt < b.restoredAt; });
    for (const DeletedMessage& message : std::as_const(messages)) {
        if (!inQueue(message, now) || AccountKey(message.account) != key)
            continue;
        if (auto bytes = read(message.id))
            queued << QueuedMessage{message.id, *bytes};
    }
    return queued;
}

// A .delivered file drops the message from inQueue; ids without a stored message are ignored, and
// a failed write is not reported.
void DeletedMailStore::leaveQueue(const QStringList& ids) {
    const FolderLock lock(m_folder);
    if (!lock.held())
        return;
    int error = 0;
    for (const QString& id : ids) {
        if (IsId(id) && QFileInfo::exists(path(id, kMessage)))
            writeWhole(m_folder, path(id, kDelivered),
                       (stamp(QDateTime::currentDateTime()) + u'\n').toUtf8(), true, error);
    }
}

// Works in three passes under the lock and returns the number of records removed. The first pass
// removes every unqueued record deleted more than keepDays ago. The second removes the oldest
// unqueued records while the rest exceed keepBytes. The last clears old leftover files.
int DeletedMailStore::expire(const QDateTime& now, int keepDays, qint64 keepBytes) {
    if (!QFileInfo(m_folder).isDir())
        return 0;
    const FolderLock lock(m_folder);
    if (!lock.held())
        return 0;
    int removed = 0;
    QList<DeletedMessage> kept;
    for (const DeletedMessage& message : list()) {
        if (!inQueue(message, now) && message.deletedAt.addDays(keepDays) < now) {
            removed += removeFiles(message.id) ? 1 : 0;
            continue;
        }
        kept << message;
    }
    qint64 total = 0;
    for (const DeletedMessage& message : std::as_const(kept))
        total += message.size;
    // With 10, 10 and 10 MB kept and keepBytes at 25 MB, only the oldest record is removed,
    // leaving 20 MB. Queued records are skipped, so the total can stay above the limit.
    for (const DeletedMessage& message : std::as_const(kept)) {
        if (total <= keepBytes)
            break;
        if (inQueue(message, now) || !removeFiles(message.id))
            continue;
        total -= message.size;
        ++removed;
    }

    // Leftovers: temporary files of writes that never ended, and the small files of a
    // message whose write or removal was cut short.
    const QDir dir(m_folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = file.fileName();
        // The part before the first dot, which is empty, and so not an id, for a temporary file.
        const QString id = name.section(u'.', 0, 0);
        const bool temporary = name.startsWith(QLatin1StringView(kTemporaryPrefix));
        const bool orphan = IsId(id) && !name.endsWith(QLatin1StringView(kMessage)) &&
                            !QFileInfo::exists(path(id, kMessage));
        // The age limit keeps a write or removal that is still running from losing its files.
        if ((temporary || orphan) && file.lastModified().secsTo(now) > kLeftoverSeconds)
            QFile::remove(file.absoluteFilePath());
    }
    int error = 0;
    if (removed > 0)
        syncFolder(m_folder, error);
    return removed;
}

} // namespace nettoria

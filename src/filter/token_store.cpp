#include "filter/token_store.h"

#include "platform/sqlite_statement.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The layout this program writes; a store of a later layout is left alone.
constexpr int kLayout = 1;
// How long a writer waits for another program's transaction to end.
constexpr int kBusyWaitMs = 5000;

// kPrivate is owner read and write only (0600); kOthers is every group and other bit, and any one
// of them makes makePrivate reset the file.
const QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// What the statement "SELECT spam FROM messages WHERE digest=?1" says of `digest`: 1 spam,
// 0 legitimate, -1 not learned, kFailed when it could not be read.
constexpr int kFailed = -2;
// Binds, steps once and resets, so one prepared statement serves every message of a batch. A
// failed step gives kFailed, no row gives -1, and a row gives 1 for any nonzero spam column, else
// 0.
int kindOf(SqliteStatement& find, const QByteArray& digest) {
    find.bind(1, digest);
    bool row = false;
    const bool read = find.step(&row);
    const int kind = !read ? kFailed : row ? int(find.column(0) != 0) : -1;
    find.reset();
    return kind;
}

// Julian day numbers make day arithmetic plain subtraction: with today at 1000, day - kPruneDays
// is 910.
qint64 today() {
    return QDate::currentDate().toJulianDay();
}

// Columns are 64-bit; a negative or oversized value read from the file is clamped into
// 0..4294967295 instead of wrapping.
quint32 clampCount(qint64 value) {
    return quint32(std::clamp<qint64>(value, 0, std::numeric_limits<quint32>::max()));
}

// The store and the files SQLite keeps beside it.
QStringList storeFiles(const QString& path) {
    // The -wal and -shm names are the log and shared-memory files SQLite keeps in WAL mode.
    return {path, path + u"-wal"_s, path + u"-shm"_s};
}

// They are the user's alone.
void makePrivate(const QString& path) {
    // Only files that exist and have some group or other bit set are changed, so a store already
    // at 0600 is left untouched.
    for (const QString& file : storeFiles(path)) {
        if (QFileInfo::exists(file) && (QFile::permissions(file) & kOthers))
            QFile::setPermissions(file, kPrivate);
    }
}

} // namespace

TokenStore::~TokenStore() {
    close();
}

void TokenStore::close() {
    // A statement still open (a failed step inside open()) would make a plain close fail and
    // leave the connection behind; this one closes it once the statement is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_counts.clear();
    m_spam = m_ham = 0;
    m_dataVersion = -1;
}

// Always returns false, so callers can write `return fail(...)` or `ok || fail(sql)`. The message
// is the step name followed by SQLite's text, or "memoria esaurita" when there is no connection
// handle.
bool TokenStore::fail(const char* what) {
    m_error = QString::fromUtf8(what) + u": "_s +
              QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "memoria esaurita");
    return false;
}

bool TokenStore::exec(const char* sql) {
    // On failure the SQL text itself becomes the prefix of the error.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql);
}

bool TokenStore::open(const QString& path) {
    // Reopening first drops the previous connection and its in-memory counts.
    close();
    m_path = path;
    m_error.clear();
    if (!QFileInfo::exists(path)) {
        // Created empty and private before SQLite writes anything into it; SQLite gives its
        // log files the same permissions.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivate)) {
            m_error = u"impossibile creare "_s + path + u" (" + file.errorString() + u')';
            return false;
        }
    }
    // Called here and again after setup, so that files created by switching to WAL mode are made
    // private too.
    makePrivate(path);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        fail("apertura");
        // A failed sqlite3_open_v2 can still hand back a handle, and close() releases it.
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    SqliteStatement layout(m_db, "PRAGMA user_version");
    bool row = false;
    if (!layout.valid() || !layout.step(&row)) {
        fail("lettura");
        close();
        return false;
    }
    // user_version is 0 on a file that never had it set, including the empty file just created; no
    // row also reads as 0.
    const qint64 version = row ? layout.column(0) : 0;
    layout.reset();
    // Layouts 0 and 1 are accepted. A store with user_version 2 is refused with the later-version
    // error, and nothing is written into it.
    if (version > kLayout) {
        m_error = path + u": formato di una versione successiva"_s;
        close();
        return false;
    }
    // The chain stops at the first failing step, whose error fail() has already recorded. Tables
    // are created only when missing, so an existing store keeps its data.
    const bool ready =
        exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") &&
        exec("CREATE TABLE IF NOT EXISTS tokens(hash INTEGER PRIMARY KEY, spam INTEGER NOT NULL,"
             " ham INTEGER NOT NULL, day INTEGER NOT NULL)") &&
        exec("CREATE TABLE IF NOT EXISTS messages(digest BLOB PRIMARY KEY,"
             " spam INTEGER NOT NULL, day INTEGER NOT NULL) WITHOUT ROWID") &&
        exec("PRAGMA user_version=1") && loadCounts();
    makePrivate(path);
    if (!ready) {
        // The error is saved across close() and put back, so the caller sees why setup failed.
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    }
    return true;
}

bool TokenStore::openReadOnly(const QString& path) {
    close();
    m_path = path;
    m_error.clear();
    // Without a log file no program is writing it: it is read as unchanging, which leaves
    // no log or index file behind.
    QByteArray uri =
        "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?mode=ro";
    // With a -wal file present another writer may be active, so the file is opened as changeable
    // and refresh() can see its commits.
    if (!QFileInfo::exists(path + u"-wal"_s))
        uri += "&immutable=1";
    // A missing path or a folder fails here with "file non trovato" instead of an SQLite error.
    if (!QFileInfo(path).isFile()) {
        m_error = path + u": file non trovato"_s;
        return false;
    }
    if (sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK ||
        !loadCounts()) {
        // loadCounts() records its own error, so only a failed open is left with an empty m_error
        // and gets the generic one.
        if (m_error.isEmpty())
            fail("apertura");
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    }
    return true;
}

// Reads into locals and moves them into the members only at the end, so a read failure midway
// leaves the previous counts in memory.
bool TokenStore::loadCounts() {
    QHash<quint64, Counts> counts;
    int spam = 0;
    int ham = 0;
    {
        SqliteStatement version(m_db, "PRAGMA data_version");
        if (!version.valid() || !version.step())
            return fail("lettura");
        m_dataVersion = version.column(0);
    }
    {
        SqliteStatement tokens(m_db, "SELECT hash, spam, ham FROM tokens");
        if (!tokens.valid())
            return fail("lettura");
        bool row = false;
        // The loop ends either after the last row or on an error. The connection's error code
        // tells the two apart: SQLITE_DONE or SQLITE_OK means every row was read.
        while (tokens.step(&row) && row)
            counts.insert(quint64(tokens.column(0)),
                          Counts{clampCount(tokens.column(1)), clampCount(tokens.column(2))});
        if (!row && sqlite3_errcode(m_db) != SQLITE_DONE && sqlite3_errcode(m_db) != SQLITE_OK)
            return fail("lettura");
    }
    {
        // Gives one row per distinct spam value. For rows (0,12) and (1,30), ham is 12 and spam is
        // 30; a kind with no messages has no row and stays 0.
        SqliteStatement messages(m_db, "SELECT spam, count(*) FROM messages GROUP BY spam");
        if (!messages.valid())
            return fail("lettura");
        bool row = false;
        while (messages.step(&row) && row)
            (messages.column(0) ? spam : ham) = int(messages.column(1));
    }
    m_counts = std::move(counts);
    m_spam = spam;
    m_ham = ham;
    // Starts refresh()'s one-second wait from this load.
    m_lastLook = std::chrono::steady_clock::now();
    return true;
}

void TokenStore::refresh() {
    if (!m_db)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Looks at the file at most once a second. data_version changes only for commits made by other
    // connections, so this connection's own learning does not trigger a reload.
    if (now - m_lastLook < std::chrono::seconds(1))
        return;
    m_lastLook = now;
    SqliteStatement version(m_db, "PRAGMA data_version");
    if (version.valid() && version.step() && version.column(0) != m_dataVersion)
        loadCounts();
}

int TokenStore::learnedAs(const QByteArray& digest) {
    if (!m_db)
        return -1;
    SqliteStatement find(m_db, "SELECT spam FROM messages WHERE digest=?1");
    // kFailed is raised to -1 by std::max, so a failed read reads as not learned.
    return find.valid() ? std::max(kindOf(find, digest), -1) : -1;
}

bool TokenStore::finish(bool ok) {
    // Any failure, including a failed COMMIT, rolls back and returns false, so `return
    // finish(...)` passes the failure up; the recorded error is kept across the ROLLBACK.
    if (ok && exec("COMMIT"))
        return true;
    const QString error = m_error;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_error = error;
    loadCounts(); // the memory follows the file again
    return false;
}

bool TokenStore::applyDeltas(const QHash<quint64, qint64>& spam, const QHash<quint64, qint64>& ham,
                             qint64 day) {
    // A new row starts at the deltas floored at 0, and an existing one adds them and floors at 0.
    // The day moves on only when a count grows, so unlearning does not make a token look recent.
    SqliteStatement upsert(m_db, "INSERT INTO tokens(hash, spam, ham, day)"
                                 " VALUES(?1, max(?2, 0), max(?3, 0), ?4)"
                                 " ON CONFLICT(hash) DO UPDATE SET spam=max(spam + ?2, 0),"
                                 " ham=max(ham + ?3, 0),"
                                 " day=CASE WHEN ?2 > 0 OR ?3 > 0 THEN ?4 ELSE day END");
    SqliteStatement drop(m_db, "DELETE FROM tokens WHERE hash=?1 AND spam=0 AND ham=0");
    if (!upsert.valid() || !drop.valid())
        return fail("scrittura");
    // Builds the union of both maps' keys. The placeholder values are not used, since s and h are
    // looked up in each map again: a token in ham only gets s=0.
    QHash<quint64, qint64> all = spam;
    for (auto it = ham.cbegin(); it != ham.cend(); ++it)
        all.insert(it.key(), 0);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const qint64 s = spam.value(it.key());
        const qint64 h = ham.value(it.key());
        if (s == 0 && h == 0)
            continue;
        upsert.bind(1, qint64(it.key()));
        upsert.bind(2, s);
        upsert.bind(3, h);
        upsert.bind(4, day);
        if (!upsert.run())
            return fail("scrittura");
        // Only a decrease can bring both counts to zero, so the delete is tried just then; its
        // WHERE keeps any row that still has a count.
        if (s < 0 || h < 0) {
            drop.bind(1, qint64(it.key()));
            if (!drop.run())
                return fail("scrittura");
        }
    }
    return true;
}

bool TokenStore::learn(const std::vector<Message>& batch, bool spam, Outcome& outcome,
                       const std::function<void(int)>& progress) {
    outcome = Outcome();
    if (!m_db)
        return false;
    const qint64 day = today();
    // BEGIN IMMEDIATE takes the write lock up front, so a second writer waits up to kBusyWaitMs
    // here instead of failing midway through the batch.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    SqliteStatement find(m_db, "SELECT spam FROM messages WHERE digest=?1");
    SqliteStatement insert(m_db, "INSERT INTO messages(digest, spam, day) VALUES(?1, ?2, ?3)");
    SqliteStatement move(m_db, "UPDATE messages SET spam=?2, day=?3 WHERE digest=?1");
    if (!find.valid() || !insert.valid() || !move.valid())
        return finish(fail("scrittura"));
    QHash<quint64, qint64> deltaSpam;
    QHash<quint64, qint64> deltaHam;
    QHash<quint64, qint64>& mine = spam ? deltaSpam : deltaHam;
    QHash<quint64, qint64>& other = spam ? deltaHam : deltaSpam;
    int moved = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Message& message = batch[i];
        const int was = kindOf(find, message.digest);
        if (was == kFailed)
            return finish(fail("lettura"));
        // int(spam) is 1 or 0, the same values kindOf returns for a learned message.
        if (was == int(spam)) {
            ++outcome.unchanged;
        } else {
            SqliteStatement& write = was < 0 ? insert : move;
            write.bind(1, message.digest);
            write.bind(2, spam ? 1 : 0);
            write.bind(3, day);
            if (!write.run())
                return finish(fail("scrittura"));
            // A message moved from the other kind also loses its tokens there. Learning as spam a
            // legitimate message with tokens {a,b} gives deltaSpam a:+1 b:+1 and deltaHam a:-1
            // b:-1, with learned 1 and moved 1.
            for (const quint64 token : message.tokens) {
                ++mine[token];
                if (was >= 0)
                    --other[token];
            }
            ++outcome.learned;
            if (was >= 0)
                ++moved;
        }
        if (progress)
            progress(int(i) + 1);
    }
    if (!applyDeltas(deltaSpam, deltaHam, day))
        return finish(false);
    // Deletes tokens seen in at most one message whose count has not grown for over kPruneDays
    // days. With today at 1000, such rows with day below 910 are removed.
    SqliteStatement prune(m_db, "DELETE FROM tokens WHERE spam + ham <= 1 AND day < ?1");
    prune.bind(1, day - kPruneDays);
    if (!prune.valid() || !prune.run())
        return finish(fail("scrittura"));
    // sqlite3_changes counts the rows of the last statement, which is this DELETE.
    const bool pruned = sqlite3_changes(m_db) > 0;
    if (!finish(true))
        return false;
    // Memory cannot tell which rows the prune removed, so it is reloaded whole; otherwise the
    // committed deltas are applied in place, without reading the file again.
    if (pruned)
        return loadCounts();
    for (auto it = deltaSpam.cbegin(); it != deltaSpam.cend(); ++it)
        m_counts[it.key()].spam = clampCount(qint64(m_counts.value(it.key()).spam) + it.value());
    for (auto it = deltaHam.cbegin(); it != deltaHam.cend(); ++it)
        m_counts[it.key()].ham = clampCount(qint64(m_counts.value(it.key()).ham) + it.value());
    // Only `other` holds decreases, so only its tokens can have reached 0/0; they are dropped, as
    // applyDeltas deleted their rows.
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        const Counts c = m_counts.value(it.key());
        if (c.spam == 0 && c.ham == 0)
            m_counts.remove(it.key());
    }
    (spam ? m_spam : m_ham) += outcome.learned;
    (spam ? m_ham : m_spam) -= moved;
    return true;
}

bool TokenStore::unlearn(const std::vector<Message>& batch, Outcome& outcome) {
    outcome = Outcome();
    if (!m_db)
        return false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    SqliteStatement find(m_db, "SELECT spam FROM messages WHERE digest=?1");
    SqliteStatement remove(m_db, "DELETE FROM messages WHERE digest=?1");
    if (!find.valid() || !remove.valid())
        return finish(fail("scrittura"));
    QHash<quint64, qint64> deltaSpam;
    QHash<quint64, qint64> deltaHam;
    for (const Message& message : batch) {
        const int was = kindOf(find, message.digest);
        if (was == kFailed)
            return finish(fail("lettura"));
        // A message never learned is only counted as unchanged; a learned one loses its row and
        // its tokens from the kind it was learned as.
        if (was < 0) {
            ++outcome.unchanged;
            continue;
        }
        remove.bind(1, message.digest);
        if (!remove.run())
            return finish(fail("scrittura"));
        QHash<quint64, qint64>& delta = was ? deltaSpam : deltaHam;
        for (const quint64 token : message.tokens)
            --delta[token];
        ++outcome.learned;
    }
    if (!applyDeltas(deltaSpam, deltaHam, today()))
        return finish(false);
    // loadCounts() runs only after a successful commit; after a rollback, finish() has already
    // reloaded.
    return finish(true) && loadCounts();
}

bool TokenStore::forgetAll() {
    // With no connection, for instance after a failed open, the store files are deleted and open()
    // makes a new empty store at the same path.
    if (!m_db) {
        // A store that cannot be opened (damaged) is made anew.
        for (const QString& file : storeFiles(m_path))
            QFile::remove(file);
        return open(m_path);
    }
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    if (!finish(exec("DELETE FROM tokens") && exec("DELETE FROM messages")))
        return false;
    // Runs after the commit because VACUUM cannot run inside a transaction; it shrinks the emptied
    // file.
    exec("VACUUM");
    return loadCounts();
}

} // namespace nettoria

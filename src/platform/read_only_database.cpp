#include "platform/read_only_database.h"

#include "core/text.h"
#include "platform/sqlite_statement.h"
#include "platform/user_files.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The files that hold a database's state besides the database itself, copied before it:
// a checkpoint or a commit that moves pages into the database between the two copies then
// leaves the copies consistent (the log's frames written again, the journal's pages
// restored to what the database held before).
const QString kCompanions[] = {u"-journal"_s, u"-wal"_s};

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(const QString& path, ReadLimits& limits) : m_limits(limits) {
    if (!copy(path)) {
        m_openError = m_error;
        return;
    }
    // The copy is this object's own: opened for writing, SQLite recovers a log or rolls
    // back a journal there.
    const QString copied = m_folder.filePath(QFileInfo(path).fileName());
    const int code = sqlite3_open_v2(QFile::encodeName(copied).constData(), &m_db,
                                     SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        fail(code);
        m_openError = m_error;
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
    sqlite3_close(m_db);
}

bool ReadOnlyDatabase::copy(const QString& path) {
    QStringList parts;
    qint64 total = RegularFileSize(path, m_error);
    if (total < 0)
        return false;
    for (const QString& suffix : kCompanions) {
        QString error;
        const qint64 size = RegularFileSize(path + suffix, error);
        if (size > 0) {
            parts.append(suffix);
            total += size;
        }
    }
    parts.append(QString());
    if (!m_limits.take(total, m_error))
        return false;
    if (!m_folder.isValid() ||
        !QFile::setPermissions(m_folder.path(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = u"impossibile creare una cartella temporanea"_s;
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    qint64 left = total;
    for (const QString& suffix : std::as_const(parts)) {
        const qint64 copied =
            CopyRegularFile(path + suffix, m_folder.filePath(name + suffix), left, m_error);
        if (copied >= 0) {
            left -= copied;
            continue;
        }
        // A log or a journal gone meanwhile was moved into the database by its program.
        if (suffix.isEmpty() || QFileInfo::exists(path + suffix))
            return false;
    }
    m_error.clear();
    return true;
}

void ReadOnlyDatabase::fail(int code) {
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        m_error = u"file danneggiato o non in formato SQLite"_s;
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        m_error = u"impossibile aprire il file"_s;
        break;
    default:
        m_error = u"errore SQLite: "_s + QString::fromUtf8(sqlite3_errstr(code));
    }
}

bool ReadOnlyDatabase::hasColumns(const QString& table, const QStringList& columns) {
    QStringList found;
    const QString quoted = u'"' + QString(table).replace(u'"', u"\"\""_s) + u'"';
    if (!query(u"PRAGMA table_info("_s + quoted + u')',
               [&](const QStringList& row) { found.append(row.value(1).toLower()); }))
        return false;
    for (const QString& column : columns) {
        if (!found.contains(column.toLower()))
            return false;
    }
    return true;
}

bool ReadOnlyDatabase::query(const QString& sql,
                             const std::function<void(const QStringList&)>& row) {
    m_error = m_openError;
    if (!m_db)
        return false;
    if (m_limits.cancelled()) {
        m_error = u"lettura interrotta"_s;
        return false;
    }
    SqliteStatement statement(m_db, sql.toUtf8().constData());
    if (!statement.valid()) {
        fail(statement.code());
        return false;
    }
    const int columns = statement.columns();
    bool more = false;
    while (statement.step(&more) && more) {
        if (++m_rows > ReadLimits::kMaxRows || m_limits.cancelled()) {
            m_error = m_limits.cancelled()
                          ? u"lettura interrotta"_s
                          : u"più di "_s + QString::number(ReadLimits::kMaxRows) + u" righe";
            return false;
        }
        QStringList values;
        values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            values.append(statement.text(i));
        row(values);
    }
    if (statement.code() != SQLITE_DONE) {
        fail(statement.code());
        return false;
    }
    return true;
}

} // namespace nettoria

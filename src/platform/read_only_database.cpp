#include "platform/read_only_database.h"

#include "core/text.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Long enough for a mail program's own short write to end, short enough not to hold up start.
constexpr int kBusyWaitMs = 250;

// True when the file is a database in write-ahead-log mode that no program has open: its
// header says so and there is no log file beside it.
bool isClosedWalDatabase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header.at(18) == 2 &&
           !QFileInfo::exists(path + u"-wal"_s);
}

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(const QString& path) {
    // Even a read-only reader of a closed database in write-ahead-log mode would leave a log
    // and an index file behind in the mail program's folder; reading it as unchanging does
    // not. A database its program has open is read the ordinary way, through its own files.
    QByteArray uri =
        "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?mode=ro";
    if (isClosedWalDatabase(path))
        uri += "&immutable=1";
    const int code =
        sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (code != SQLITE_OK) {
        fail(code);
        m_openError = m_error;
        sqlite3_close(m_db);
        m_db = nullptr;
    } else {
        sqlite3_busy_timeout(m_db, kBusyWaitMs);
    }
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
    sqlite3_close(m_db);
}

void ReadOnlyDatabase::fail(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        m_error = u"database bloccato da un altro programma"_s;
        break;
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
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        fail(code);
        return false;
    }
    const int columns = sqlite3_column_count(statement);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList values;
        values.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            values.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, i))
                               : QString());
        }
        row(values);
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) {
        fail(code);
        return false;
    }
    return true;
}

} // namespace nettoria

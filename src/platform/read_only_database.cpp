#include "platform/read_only_database.h"

#include "core/text.h"

#include <QFile>
#include <sqlite3.h>

namespace nettoria {

namespace {

// Long enough for a mail program's own short write to end, short enough not to hold up start.
constexpr int kBusyWaitMs = 250;

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(const QString& path) {
    const int code =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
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

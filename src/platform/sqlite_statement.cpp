/*
 * Owns one prepared statement of an SQLite connection. The constructor prepares it and records
 * SQLite's result code, bind and step act on it, and the destructor finalizes it.
 */
#include "platform/sqlite_statement.h"

#include <sqlite3.h>

namespace nettoria {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    // A length of -1 reads the SQL up to its terminating zero. On a failed preparation the handle
    // stays null, so valid() is false.
    m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bind(int index, const QByteArray& blob) {
    // With SQLITE_TRANSIENT SQLite copies the bytes, so `blob` may go once bind returns.
    sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

bool SqliteStatement::step(bool* row) {
    m_code = sqlite3_step(m_stmt);
    if (row)
        *row = m_code == SQLITE_ROW;
    // Any other code, such as a busy or damaged database, is false and stays readable through
    // code().
    return m_code == SQLITE_ROW || m_code == SQLITE_DONE;
}

bool SqliteStatement::run() {
    const bool ok = step();
    // The reset lets the statement run again, and the values bound before are kept for that run.
    sqlite3_reset(m_stmt);
    return ok;
}

void SqliteStatement::reset() {
    sqlite3_reset(m_stmt);
}

int SqliteStatement::columns() const {
    return sqlite3_column_count(m_stmt);
}

qint64 SqliteStatement::column(int index) const {
    return sqlite3_column_int64(m_stmt, index);
}

QString SqliteStatement::text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index)) : QString();
}

} // namespace nettoria

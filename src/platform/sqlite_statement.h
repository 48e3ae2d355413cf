#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

namespace nettoria {

// A prepared statement of an SQLite connection, finalized when it goes: what the learned
// filter's store and the reading of other programs' databases share.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Prepared; when not, code() says why.
    bool valid() const { return m_stmt != nullptr; }
    // SQLite's result code of the last preparation or step.
    int code() const { return m_code; }

    void bind(int index, qint64 value);
    void bind(int index, const QByteArray& blob);
    // One step; true for a row or the end, with `row` saying which.
    bool step(bool* row = nullptr);
    // Steps to the end and makes the statement ready to run again.
    bool run();
    void reset();

    int columns() const;
    qint64 column(int index) const;
    // A column as text (UTF-8); empty for NULL.
    QString text(int index) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = 0;
};

} // namespace nettoria

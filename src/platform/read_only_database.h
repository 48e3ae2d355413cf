#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct sqlite3;

namespace nettoria {

// Another program's SQLite database, opened read-only: nothing is ever written, and a
// database that its program holds locked is given up after a short wait, not waited for.
class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(const QString& path);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // True when `table` exists and has every one of `columns`. False also on an error.
    bool hasColumns(const QString& table, const QStringList& columns);
    // Runs `sql`, handing each result row's columns as text to `row`. False on an error.
    bool query(const QString& sql, const std::function<void(const QStringList&)>& row);
    // Why the last call failed, in words for the activity log; empty when it did not.
    QString error() const { return m_error; }

private:
    void fail(int code);

    sqlite3* m_db = nullptr;
    QString m_openError;
    QString m_error;
};

} // namespace nettoria

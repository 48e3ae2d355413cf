#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

struct sqlite3;

namespace nettoria {

class ReadLimits;

// Another program's SQLite database, read from a private copy: the database and its
// write-ahead log or rollback journal, if any, are copied into a temporary folder only the
// user can enter, opened there and removed with this object. So nothing ever appears
// beside the original, and a database its program holds locked (Thunderbird while it runs)
// is read all the same, as its program last committed it.
class ReadOnlyDatabase {
public:
    // Copies the database within `limits`, which also bound the rows read and may cancel
    // the reading; `limits` must outlive this object.
    ReadOnlyDatabase(const QString& path, ReadLimits& limits);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // True when `table` exists and has every one of `columns`. False also on an error.
    bool hasColumns(const QString& table, const QStringList& columns);
    // Runs `sql`, handing each result row's columns as text to `row`. False on an error,
    // when the rows of this database pass ReadLimits::kMaxRows, or when the reading is
    // cancelled.
    bool query(const QString& sql, const std::function<void(const QStringList&)>& row);
    // Why the last call failed, in words for the activity log; empty when it did not.
    QString error() const { return m_error; }

private:
    bool copy(const QString& path);
    void fail(int code);

    ReadLimits& m_limits;
    QTemporaryDir m_folder;
    sqlite3* m_db = nullptr;
    int m_rows = 0;
    QString m_openError;
    QString m_error;
};

} // namespace nettoria

#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nettoria {

// The most recent log lines, at most 101, for the status panel.
class LogLines : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 101;
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const QStringList& lines() const { return m_lines; }
    void append(const QString& line);
    void clear();

private:
    QStringList m_lines;
};

// The activity log: levels 0 ("*"), 1 ("-") and 2 ("!"), one line per call appended to the
// log file (rotated to Nettoria.OLD at the size limit) and to the bounded list. Each
// recorded line also leaves as `lineWritten`.
class ActivityLog : public QObject {
    Q_OBJECT
public:
    explicit ActivityLog(QObject* parent = nullptr);
    ~ActivityLog() override;

    // The log that ScriviLog writes to (the most recently created one still alive).
    static ActivityLog* current();

    void setFile(const QString& path) { m_file = path; }
    QString file() const { return m_file; }
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }
    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }
    LogLines* lines() { return &m_lines; }

    void write(int level, const QString& text);

    // "dd/MM/yy HH:mm:ss" + " " + mark + " " + text; empty for an empty text.
    static QString formatLine(int level, const QString& text, const QDateTime& when);

signals:
    void lineWritten(const QString& line);

private:
    QString m_file;
    qint64 m_maxSize = 500000;
    int m_level = 0;
    LogLines m_lines;
    ActivityLog* m_previous = nullptr;
};

// One line of the activity log, at `level`.
void ScriviLog(int level, const QString& text);

} // namespace nettoria

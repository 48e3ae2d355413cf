/*
 * Keeps the activity log. A write allowed by the level is stamped and marked, appended to a file
 * that rotates at a size limit, kept in a capped list model and emitted. Logs form a stack through
 * a global pointer, so ScriviLog writes to the newest one still alive, and does nothing when none
 * is.
 */
#include "core/activity_log.h"

#include "core/text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

ActivityLog* g_current = nullptr;

QChar levelMark(int level) {
    switch (level) {
    case 0:
        return u'*';
    case 1:
        return u'-';
    default:
        return u'!';
    }
}

} // namespace

int LogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole)
        return {};
    return m_lines.at(index.row());
}

void LogLines::append(const QString& line) {
    // At kMaxLines the oldest row is removed before the new one is inserted, so the view never
    // holds more than 101 lines.
    if (m_lines.size() >= kMaxLines) {
        beginRemoveRows({}, 0, 0);
        m_lines.removeFirst();
        endRemoveRows();
    }
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
}

void LogLines::clear() {
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

ActivityLog::ActivityLog(QObject* parent) : QObject(parent), m_previous(g_current) {
    g_current = this;
}

ActivityLog::~ActivityLog() {
    // The newest log hands the global pointer back to the log created before it.
    if (g_current == this) {
        g_current = m_previous;
        return;
    }
    // Destroyed out of order: unlink this log from the chain of later ones.
    for (ActivityLog* log = g_current; log; log = log->m_previous) {
        if (log->m_previous == this) {
            log->m_previous = m_previous;
            break;
        }
    }
}

ActivityLog* ActivityLog::current() {
    return g_current;
}

QString ActivityLog::formatLine(int level, const QString& text, const QDateTime& when) {
    if (text.isEmpty())
        return QString();
    // Fixed separators whatever the user's settings.
    return when.toString(u"dd/MM/yy HH:mm:ss"_s) + u' ' + levelMark(level) + u' ' + text;
}

void ActivityLog::write(int level, const QString& text) {
    // A larger level is less important; with the default m_level 0, only level-0 lines are kept.
    if (level > m_level)
        return;
    const QString line = formatLine(level, text, QDateTime::currentDateTime());

    // File errors are not reported: the line still reaches the list and the signal.
    if (!m_file.isEmpty()) {
        if (m_maxSize > 0 && QFileInfo(m_file).size() >= m_maxSize) {
            // The last three characters are replaced, so "Nettoria.log" rotates to "Nettoria.OLD".
            // Any older copy is removed first, since the rename would not replace it.
            const QString old = m_file.left(m_file.size() - 3) + u"OLD";
            QFile::remove(old);
            QFile::rename(m_file, old);
        }
        QFile file(m_file);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(QString(line + u"\r\n").toUtf8());
    }

    m_lines.append(line);
    emit lineWritten(line);
}

void ScriviLog(int level, const QString& text) {
    if (ActivityLog* log = ActivityLog::current())
        log->write(level, text);
}

} // namespace nettoria

#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

namespace nettoria {

// The messages judged legitimate, by account and by the server's unique id (UIDL), so that a
// check fetches each of them once while it stays on the server. Kept in one file of the
// program's folder, private to the user, read at the first use and rewritten whole (a new
// file renamed over the old one) at each change, so a crash never leaves half of it.
class UidlMemory {
public:
    explicit UidlMemory(QString path) : m_path(std::move(path)) {}

    // The ids of `account`'s messages known to be legitimate.
    QSet<QByteArray> hams(const QByteArray& account);
    // They become `uids`: the ids of messages no longer listed are forgotten. False when the
    // file could not be written.
    bool remember(const QByteArray& account, const QSet<QByteArray>& uids);

    QString path() const { return m_path; }

private:
    void load();

    QString m_path;
    bool m_loaded = false;
    QHash<QByteArray, QSet<QByteArray>> m_hams;
};

} // namespace nettoria

#include "pop3/uidl_memory.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace nettoria {

// One line per message: the account, a tab, the id (which holds no blank), CR LF.

QSet<QByteArray> UidlMemory::hams(const QByteArray& account) {
    load();
    return m_hams.value(account);
}

bool UidlMemory::remember(const QByteArray& account, const QSet<QByteArray>& uids) {
    load();
    if (m_hams.value(account) == uids)
        return true;
    if (uids.isEmpty())
        m_hams.remove(account);
    else
        m_hams.insert(account, uids);

    QByteArray text;
    QList<QByteArray> accounts = m_hams.keys();
    std::sort(accounts.begin(), accounts.end());
    for (const QByteArray& name : accounts) {
        QList<QByteArray> ids = m_hams.value(name).values();
        std::sort(ids.begin(), ids.end());
        for (const QByteArray& id : ids)
            text += name + '\t' + id + "\r\n";
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

void UidlMemory::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray entry = line.endsWith('\r') ? line.chopped(1) : line;
        // The id comes after the last tab: an account may hold one, an id never.
        const qsizetype tab = entry.lastIndexOf('\t');
        if (tab > 0 && tab + 1 < entry.size())
            m_hams[entry.left(tab)].insert(entry.mid(tab + 1));
    }
}

} // namespace nettoria

#include "core/timeout_table.h"

#include <QDateTime>
#include <algorithm>

namespace nettoria {

int TimeoutTable::AvviaTimeout(int seconds) {
    m_deadlines.push_back(QDateTime::currentSecsSinceEpoch() + seconds);
    return size();
}

bool TimeoutTable::TimeoutScaduto(int slot) {
    if (!valid(slot))
        return true;
    qint64& deadline = m_deadlines[slot - 1];
    if (QDateTime::currentSecsSinceEpoch() >= deadline) {
        deadline = 0;
        return true;
    }
    return false;
}

void TimeoutTable::ChiudiTimeout(int slot) {
    if (!valid(slot))
        return;
    m_deadlines[slot - 1] = 0;
    // Only the released slot and the cleared slots directly beneath it go: a live slot
    // further down still belongs to a wait in progress.
    if (slot == size()) {
        while (!m_deadlines.empty() && m_deadlines.back() == 0)
            m_deadlines.pop_back();
    }
}

qint64 TimeoutTable::msecsLeft(int slot) const {
    if (!valid(slot) || m_deadlines[slot - 1] == 0)
        return -1;
    return std::max<qint64>(0, m_deadlines[slot - 1] * 1000 - QDateTime::currentMSecsSinceEpoch());
}

} // namespace nettoria

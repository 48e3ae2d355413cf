#include "pop3/scan_stream.h"

#include <algorithm>

namespace nettoria::pop3 {

QList<qint32> ScanStream::nextTops(qint32 j, qint32 count) {
    QList<qint32> tops;
    if (!m_pipelining)
        return tops;
    m_next = std::max(m_next, j);
    for (; m_next <= count && m_topsDue < kWindow; ++m_next) {
        if (m_kept.count(m_next) != 0)
            continue;
        tops << m_next;
        m_due.push_back({false, m_next});
        ++m_topsDue;
    }
    return tops;
}

void ScanStream::deleSent(qint32 message) {
    if (m_pipelining)
        m_due.push_back({true, message});
}

void ScanStream::popDue() {
    if (!m_due.front().dele)
        --m_topsDue;
    m_due.pop_front();
}

void ScanStream::keep(qint32 message, TopReply reply) {
    if (m_keptBytes + reply.lines.size() > kMaxKept) {
        m_next = std::min(m_next, message);
        return;
    }
    m_keptBytes += reply.lines.size();
    m_kept[message] = std::move(reply);
}

bool ScanStream::takeKept(qint32 message, TopReply& reply) {
    const auto found = m_kept.find(message);
    if (found == m_kept.end())
        return false;
    reply = std::move(found->second);
    m_kept.erase(found);
    m_keptBytes -= reply.lines.size();
    return true;
}

void ScanStream::fallBack() {
    m_pipelining = false;
    m_lost = false;
    m_due.clear();
    m_topsDue = 0;
}

} // namespace nettoria::pop3

#include "pop3/scan_stream.h"

#include <algorithm>

namespace nettoria::pop3 {

QList<qint32> ScanStream::nextTops(qint32 j, qint32 count) {
    QList<qint32> tops;
    // The window is topped up once half of it has been read: many TOPs in one write, rather
    // than one small write per reply, which the sender's coalescing would hold back until
    // the server acknowledges the one before.
    if (!m_pipelining || m_topsDue > kWindow / 2)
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

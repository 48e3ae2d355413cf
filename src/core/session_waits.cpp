/*
 * Keeps at most one suspended coroutine and resumes it from the event loop, either by a queued
 * call posted from wake() or by the single-shot alarm set to the slot's deadline. Each suspend or
 * forget bumps the generation, and both paths resume only while it still matches, so a late alarm
 * or wake does nothing.
 */
#include "core/session_waits.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace nettoria {

SessionWaits::SessionWaits(QObject* parent) : QObject(parent) {
    m_alarm.setSingleShot(true);
    m_alarm.setTimerType(Qt::PreciseTimer);
    connect(&m_alarm, &QTimer::timeout, this, [this] { resumeIfCurrent(m_generation); });
}

void SessionWaits::suspend(std::coroutine_handle<> handle, int slot) {
    m_waiting = handle;
    // From here on, a posted wake or alarm left from the previous turn is stale.
    ++m_generation;
    m_wakePosted = false;
    if (slot == kUntilWoken)
        return;
    const qint64 remainingMs = m_timeouts.msecsLeft(slot);
    if (remainingMs < 0) {
        // No deadline: the turn ends once the events pending now have run.
        wake();
        return;
    }
    // The timer fires when the deadline's second begins.
    m_alarm.start(int(std::min<qint64>(remainingMs, 24 * 3600 * 1000)));
}

void SessionWaits::forget() {
    m_waiting = {};
    ++m_generation;
    m_alarm.stop();
}

void SessionWaits::wake() {
    if (!m_waiting || m_wakePosted)
        return;
    m_wakePosted = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this, [this, generation] { resumeIfCurrent(generation); }, Qt::QueuedConnection);
}

void SessionWaits::resumeIfCurrent(quint64 generation) {
    if (!m_waiting || generation != m_generation)
        return;
    m_alarm.stop();
    // The handle is cleared before resuming, so the work may suspend again from inside resume().
    std::exchange(m_waiting, {}).resume();
}

Task<> SessionWaits::Attendi(int seconds) {
    const TimeoutSlot slot(m_timeouts, seconds);
    while (!m_timeouts.TimeoutScaduto(slot.number()))
        co_await turn(slot.number());
}

} // namespace nettoria

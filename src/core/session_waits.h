#pragma once

#include "core/task.h"
#include "core/timeout_table.h"

#include <QObject>
#include <QTimer>
#include <coroutine>

namespace nettoria {

// The waits of one session. Its work is a chain of tasks; when the chain waits, it sleeps
// until something happens to the session (wake(): data, a close, a connection) or its
// deadline comes, while the event loop serves everything else. A resumption always starts
// from the event loop itself, never from inside the handler that woke it, so the session's
// work may close its own sockets safely. The deadlines are this session's own nested slots.
class SessionWaits : public QObject {
public:
    explicit SessionWaits(QObject* parent = nullptr);

    TimeoutTable& timeouts() { return m_timeouts; }

    // Something happened to the session: a wait in progress takes its next turn.
    void wake();

    class Turn;
    // One turn of a wait on `slot`: sleeps until wake() or the slot's deadline; with no live
    // slot, until the events pending now have run.
    Turn turn(int slot);
    // Lets the events pending now run first.
    Turn yield();
    // Sleeps until wake(), however long that takes.
    Turn sleep();
    // Waits `seconds` (0 returns at once); wakes do not shorten it.
    Task<> Attendi(int seconds);

    // The chain is asleep in a turn.
    bool waiting() const { return bool(m_waiting); }

private:
    // The slot of a turn that only a wake ends.
    static constexpr int kUntilWoken = -1;

    void suspend(std::coroutine_handle<> handle, int slot);
    void forget();
    void resumeIfCurrent(quint64 generation);

    TimeoutTable m_timeouts;
    QTimer m_alarm;
    std::coroutine_handle<> m_waiting;
    // Counts the turns, so that a late alarm or wake of an earlier turn resumes nothing.
    quint64 m_generation = 0;
    bool m_wakePosted = false;
};

// The awaiter of one turn. Work destroyed while asleep in it is forgotten, never resumed.
class SessionWaits::Turn {
public:
    Turn(SessionWaits& waits, int slot) : m_waits(waits), m_slot(slot) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
        if (m_asleep)
            m_waits.forget();
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_asleep = true;
        m_waits.suspend(handle, m_slot);
    }
    void await_resume() noexcept { m_asleep = false; }

private:
    SessionWaits& m_waits;
    int m_slot;
    bool m_asleep = false;
};

inline SessionWaits::Turn SessionWaits::turn(int slot) {
    return Turn(*this, slot);
}

inline SessionWaits::Turn SessionWaits::yield() {
    return Turn(*this, 0);
}

inline SessionWaits::Turn SessionWaits::sleep() {
    return Turn(*this, kUntilWoken);
}

} // namespace nettoria

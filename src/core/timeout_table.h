#pragma once

#include <QtGlobal>
#include <vector>

namespace nettoria {

// The nested timeout slots (AvviaTimeout, TimeoutScaduto, ChiudiTimeout): deadlines in whole
// seconds of the wall clock, so a wait of n seconds ends between n - 1 and n seconds after it
// started. Slots are released in nested order; the program keeps one table for its own waits
// and each session one for its waits.
class TimeoutTable {
public:
    // Opens a slot with a deadline `seconds` from now; returns its number (1 or more).
    int AvviaTimeout(int seconds);
    // True when the slot's deadline has passed (the slot then keeps reporting True), or when
    // the slot does not exist.
    bool TimeoutScaduto(int slot);
    // Releases the slot and every cleared slot directly beneath it.
    void ChiudiTimeout(int slot);
    // Number of open slots.
    int size() const { return int(m_deadlines.size()); }
    // Milliseconds until the slot's deadline (0 when it has passed); -1 when the slot does not
    // exist or was cleared.
    qint64 msecsLeft(int slot) const;

private:
    bool valid(int slot) const { return slot >= 1 && slot <= size(); }

    // 0 marks a cleared slot.
    std::vector<qint64> m_deadlines;
};

// A slot held for as long as this object lives: released however its wait ends.
class TimeoutSlot {
public:
    TimeoutSlot(TimeoutTable& table, int seconds)
        : m_table(table), m_slot(table.AvviaTimeout(seconds)) {}
    ~TimeoutSlot() { m_table.ChiudiTimeout(m_slot); }
    TimeoutSlot(const TimeoutSlot&) = delete;
    TimeoutSlot& operator=(const TimeoutSlot&) = delete;

    int number() const { return m_slot; }
    bool expired() { return m_table.TimeoutScaduto(m_slot); }

private:
    TimeoutTable& m_table;
    int m_slot;
};

} // namespace nettoria

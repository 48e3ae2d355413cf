#include "core/waits.h"

#include "core/timeout_table.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace nettoria {

namespace {

// The program's own waits; each session keeps a table of its own.
TimeoutTable g_timeouts;

} // namespace

void DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitTurn(int slot) {
    const qint64 remainingMs = g_timeouts.msecsLeft(slot);
    if (remainingMs < 0) {
        DoEvents();
        return;
    }
    // Sleep in the event loop; the timer wakes it when the deadline's second begins.
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    alarm.start(int(std::min<qint64>(remainingMs, 24 * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int AvviaTimeout(int seconds) {
    return g_timeouts.AvviaTimeout(seconds);
}

bool TimeoutScaduto(int slot) {
    return g_timeouts.TimeoutScaduto(slot);
}

void ChiudiTimeout(int slot) {
    g_timeouts.ChiudiTimeout(slot);
}

int TimeoutSlots() {
    return g_timeouts.size();
}

void Attendi(int seconds) {
    const int slot = AvviaTimeout(seconds);
    while (!TimeoutScaduto(slot))
        WaitTurn(slot);
    ChiudiTimeout(slot);
}

} // namespace nettoria

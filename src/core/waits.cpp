#include "core/waits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace nettoria {

namespace {

// Deadlines in whole seconds of the wall clock; 0 marks a cleared slot.
std::vector<qint64> g_deadlines;

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

bool validSlot(int slot) {
    return slot >= 1 && slot <= int(g_deadlines.size());
}

} // namespace

void DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitTurn(int slot) {
    if (!validSlot(slot) || g_deadlines[slot - 1] == 0) {
        DoEvents();
        return;
    }
    // Sleep in the event loop; the timer wakes it when the deadline's second begins.
    const qint64 remainingMs = g_deadlines[slot - 1] * 1000 - QDateTime::currentMSecsSinceEpoch();
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    alarm.start(int(std::clamp<qint64>(remainingMs, 0, 24 * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int AvviaTimeout(int seconds) {
    g_deadlines.push_back(nowSeconds() + seconds);
    return int(g_deadlines.size());
}

bool TimeoutScaduto(int slot) {
    if (!validSlot(slot))
        return true;
    qint64& deadline = g_deadlines[slot - 1];
    if (nowSeconds() >= deadline) {
        deadline = 0;
        return true;
    }
    return false;
}

void ChiudiTimeout(int slot) {
    if (!validSlot(slot))
        return;
    g_deadlines[slot - 1] = 0;
    // Only the released slot and the cleared slots directly beneath it go: a live slot
    // further down still belongs to a wait in progress.
    if (slot == int(g_deadlines.size())) {
        while (!g_deadlines.empty() && g_deadlines.back() == 0)
            g_deadlines.pop_back();
    }
}

int TimeoutSlots() {
    return int(g_deadlines.size());
}

void Attendi(int seconds) {
    const int slot = AvviaTimeout(seconds);
    while (!TimeoutScaduto(slot))
        WaitTurn(slot);
    ChiudiTimeout(slot);
}

} // namespace nettoria

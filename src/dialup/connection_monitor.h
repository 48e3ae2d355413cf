#pragma once

#include "dialup/ras_entry.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace nettoria {

class Nettoria;
class Dialup;

// Watches the system's connections (tmrRASCheck): logs when a known entry's connection comes
// up and ends, resets the sessions at its end and prices the call into the monthly costs
// file. It keeps its own record of the call it saw come up, so ConnessioneAttiva being
// refreshed meanwhile by a session never moves the call's start or hides its end.
class ConnectionMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalConnected = 2000;
    static constexpr int kIntervalEnded = 6000;

    using Clock = std::function<QDateTime()>;

    ConnectionMonitor(Nettoria& hub, Dialup& dialup);

    QTimer& tmrRASCheck() { return m_timer; }
    // Starts the timer when it is stopped, or stops it; a running timer keeps its phase.
    void setEnabled(bool enabled);
    // The time source (the system clock by default).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Now, to the whole second.
    QDateTime now() const;

    // One tick of tmrRASCheck.
    void tick();

    // Whether a call is being watched, and since when.
    bool callInProgress() const { return m_inCall; }
    QDateTime callStart() const { return m_start; }

private:
    void priceCall(const VoceRAS& voce);

    Nettoria& m_hub;
    Dialup& m_dialup;
    QTimer m_timer;
    Clock m_clock;
    bool m_inCall = false;
    int m_index = -1;
    VoceRAS m_voce;
    QDateTime m_start;
};

} // namespace nettoria

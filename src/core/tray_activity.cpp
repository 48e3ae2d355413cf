/*
 * Drives the tray image from two timers: the working timer steps through six checking frames, and
 * the spam timer alternates the default and spam images. state() follows from the current image
 * and which timer runs: the startup image comes first, then flashing, then working. ResetIcon ends
 * a check: it shows the default image, plays the spam sound or beeps, starts or stops flashing as
 * the inputs ask, clears the spam flag and stops the working animation. Every image change is
 * announced through imageChanged.
 */
#include "core/tray_activity.h"

#include "core/ui_port.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria {

TrayActivity::TrayActivity(UiPort& ui, Inputs inputs, QObject* parent)
    : QObject(parent), m_ui(ui), m_inputs(std::move(inputs)) {
    m_tmrWorking.setObjectName(u"tmrWorking"_s);
    m_tmrWorking.setInterval(500);
    m_tmrSpamReceived.setObjectName(u"tmrSpamReceived"_s);
    m_tmrSpamReceived.setInterval(300);
    connect(&m_tmrWorking, &QTimer::timeout, this, &TrayActivity::tmrWorkingTick);
    connect(&m_tmrSpamReceived, &QTimer::timeout, this, &TrayActivity::tmrSpamReceivedTick);
}

TrayActivity::State TrayActivity::state() const {
    if (m_image == TrayImage::Startup)
        return State::Starting;
    if (m_tmrSpamReceived.isActive())
        return State::Flashing;
    if (m_tmrWorking.isActive())
        return State::Working;
    return State::Idle;
}

void TrayActivity::showStartup() {
    show(TrayImage::Startup);
}

void TrayActivity::endStartup() {
    m_tmrWorking.stop();
    show(TrayImage::Default);
}

void TrayActivity::setWorking(bool working) {
    if (!working)
        m_tmrWorking.stop();
    else if (!m_tmrWorking.isActive())
        m_tmrWorking.start();
}

void TrayActivity::ResetIcon() {
    show(TrayImage::Default);
    const bool spam = m_inputs.spamRicevuto();
    if (m_inputs.chkPlaySound() && spam) {
        const QString suono = m_inputs.folder + u"/spam.wav";
        if (QFileInfo::exists(suono))
            m_ui.playSound(suono);
        else
            m_ui.beep();
    }
    if (m_inputs.chkFlash()) {
        if (spam)
            m_tmrSpamReceived.start();
        else
            m_tmrSpamReceived.stop();
    }
    m_inputs.clearSpamRicevuto();
    m_tmrWorking.stop();
}

void TrayActivity::tmrWorkingTick() {
    // Each tick advances the frame, and 5 wraps to 0; frames 0 and 4 stay 600 ms, the others 300
    // ms.
    m_fotogramma = m_fotogramma + 1 > 5 ? 0 : m_fotogramma + 1;
    m_image = static_cast<TrayImage>(static_cast<int>(TrayImage::Checking0) + m_fotogramma);
    // The frame stays on screen for the interval set now.
    m_tmrWorking.setInterval(m_fotogramma == 0 || m_fotogramma == 4 ? 600 : 300);
    emit imageChanged(m_image);
}

void TrayActivity::tmrSpamReceivedTick() {
    m_lampeggio = !m_lampeggio;
    show(m_lampeggio ? TrayImage::Default : TrayImage::SpamReceived);
    // A flashing tick also stops the working animation.
    m_tmrWorking.stop();
}

void TrayActivity::show(TrayImage image) {
    m_image = image;
    emit imageChanged(image);
}

} // namespace nettoria

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace nettoria {

class UiPort;

// The nine images of the tray icon (icoDefault, icoStartup, icoChecking(0..5),
// icoSpamReceived).
enum class TrayImage {
    Default,
    Startup,
    Checking0,
    Checking1,
    Checking2,
    Checking3,
    Checking4,
    Checking5,
    SpamReceived
};

// The tray's activity indication without widgets: the working animation (tmrWorking), the
// spam flashing (tmrSpamReceived), the spam sound, and ResetIcon that ends them. Whoever
// shows the icon follows imageChanged.
class TrayActivity : public QObject {
    Q_OBJECT
public:
    // What the indication reads at the moment of use.
    struct Inputs {
        std::function<bool()> chkPlaySound;
        std::function<bool()> chkFlash;
        std::function<bool()> spamRicevuto;
        std::function<void()> clearSpamRicevuto;
        QString folder; // the program's folder, where spam.wav lives
    };
    enum class State { Starting, Idle, Working, Flashing };

    TrayActivity(UiPort& ui, Inputs inputs, QObject* parent = nullptr);

    TrayImage image() const { return m_image; }
    State state() const;
    int Fotogramma() const { return m_fotogramma; }
    bool Lampeggio() const { return m_lampeggio; }
    const QTimer& tmrWorking() const { return m_tmrWorking; }
    const QTimer& tmrSpamReceived() const { return m_tmrSpamReceived; }

    // Start-up begins: the start-up image.
    void showStartup();
    // Start-up has ended: the animation stopped, the default image.
    void endStartup();
    // A session starts (true) or ends (false) the working animation; starting a running
    // animation changes nothing.
    void setWorking(bool working);
    // The default image; the spam sound (or the beep without spam.wav) when chkPlaySound
    // and SpamRicevuto; with chkFlash the flashing runs exactly when SpamRicevuto; then
    // SpamRicevuto is cleared and the animation stopped.
    void ResetIcon();

    // One tick of each timer (their timeouts call these).
    void tmrWorkingTick();
    void tmrSpamReceivedTick();

signals:
    // The icon shows `image` now (each time the tray icon is to be refreshed).
    void imageChanged(nettoria::TrayImage image);

private:
    void show(TrayImage image);

    UiPort& m_ui;
    Inputs m_inputs;
    TrayImage m_image = TrayImage::Default;
    int m_fotogramma = 0;
    bool m_lampeggio = false;
    QTimer m_tmrWorking;
    QTimer m_tmrSpamReceived;
};

} // namespace nettoria

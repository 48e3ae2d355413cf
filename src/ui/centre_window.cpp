/*
 * Moves a window so its frame is centred on the available area of its own screen, or of the
 * primary screen, doing nothing without any screen.
 */
#include "ui/centre_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace nettoria {

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace nettoria

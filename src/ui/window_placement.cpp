#include "ui/window_placement.h"

#include "core/window_position.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace nettoria {

namespace {

const QScreen* screenOf(const QWidget& window) {
    if (const QScreen* screen = QGuiApplication::screenAt(window.geometry().center()))
        return screen;
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

// The frame the window manager put around the window; before it has framed it, a title
// bar and thin borders as the style draws them.
QMargins frameOf(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle(); handle && window.isVisible()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {border, title + border, border, border};
}

void fit(QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QMargins frame = frameOf(window);
    const QRect wanted = window.geometry().marginsAdded(frame);
    const QRect kept = KeptOnScreen(wanted, screen->availableGeometry());
    if (kept == wanted)
        return;
    const QRect inner = kept.marginsRemoved(frame);
    // A window of fixed size is given a smaller fixed size: its contents scroll.
    if (inner.size() != window.size() && window.minimumSize() == window.maximumSize())
        window.setFixedSize(inner.size());
    // The place of the window itself, inside the frame: a window manager takes the place of
    // a window that it has not framed yet for the window's own.
    window.setGeometry(inner);
}

// Fits the window as it is shown, and again once the window manager has framed it (its
// frame is known when the window is first exposed).
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show) {
            fit(m_window);
            if (QWindow* handle = m_window.windowHandle(); handle && handle != m_handle.data()) {
                handle->installEventFilter(this);
                m_handle = handle;
            }
            m_framing = true;
        } else if (watched == m_handle.data() && event->type() == QEvent::Expose && m_framing &&
                   !m_handle->frameMargins().isNull()) {
            m_framing = false;
            fit(m_window);
        }
        return false;
    }

private:
    QWidget& m_window;
    QPointer<QWindow> m_handle; // the native window watched, while it lives
    bool m_framing = false;
};

} // namespace

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void KeepOnScreen(QWidget& window) {
    const QString keeper = QStringLiteral("screenKeeper");
    if (!window.findChild<QObject*>(keeper, Qt::FindDirectChildrenOnly))
        (new ScreenKeeper(window))->setObjectName(keeper);
    fit(window);
}

void StayAboveProgram(QWidget& box) {
    const auto windows = QApplication::topLevelWidgets();
    const bool onTop = std::any_of(windows.begin(), windows.end(), [&box](const QWidget* window) {
        return window != &box && window->isVisible() &&
               window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    box.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

} // namespace nettoria

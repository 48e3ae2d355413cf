#include "ui/window_placement.h"

#include "core/window_position.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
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
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    if (outer != inner)
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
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
    const QSize inner = kept.marginsRemoved(frame).size();
    if (inner != window.size()) {
        // A window of fixed size is given a smaller fixed size: its contents scroll.
        if (window.minimumSize() == window.maximumSize())
            window.setFixedSize(inner);
        else
            window.resize(inner);
    }
    window.move(kept.topLeft());
}

// Fits the window as it is shown, and again at the first move or resize once the window
// manager's frame is known.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            fit(m_window);
            m_framed = m_window.frameGeometry() != m_window.geometry();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (!m_framed && m_window.isVisible() &&
                m_window.frameGeometry() != m_window.geometry()) {
                m_framed = true;
                fit(m_window);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget& m_window;
    bool m_framed = false;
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

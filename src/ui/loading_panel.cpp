/*
 * Builds the start-up panel as a frameless, always-on-top tool window: logo, title, a fixed
 * waiting message and a boxed, bold, centred status line, all in a fixed 380-pixel width.
 * setStatus changes only that line; each show centres the panel on the screen.
 */
#include "ui/loading_panel.h"

#include "ui/task_bar.h"
#include "ui/tray_images.h"
#include "ui/window_placement.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

LoadingPanel::LoadingPanel(const QString& title, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(u"frmMessage"_s);
    KeepOutOfTaskBar(*this);
    setWindowTitle(title);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);

    auto* logo = new QLabel(this);
    logo->setObjectName(u"imgLogo"_s);
    logo->setPixmap(ProgramIcon().pixmap(48, 48));

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(u"lblTitle"_s);
    QFont big = font();
    big.setPointSize(18);
    big.setBold(true);
    titleLabel->setFont(big);
    titleLabel->setStyleSheet(u"color: #c00000;"_s);

    auto* message = new QLabel(u"Caricamento in corso. Attendere..."_s, this);
    message->setObjectName(u"lblMessage"_s);

    m_status = new QLabel(this);
    m_status->setObjectName(u"lblStatus"_s);
    m_status->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_status->setAlignment(Qt::AlignCenter);
    // Keeps the box one text line tall plus 8 pixels even while the status is empty.
    m_status->setMinimumHeight(m_status->fontMetrics().height() + 8);
    QFont bold = font();
    bold.setBold(true);
    m_status->setFont(bold);

    auto* texts = new QVBoxLayout;
    texts->addWidget(titleLabel);
    texts->addWidget(message);
    auto* top = new QHBoxLayout;
    top->addWidget(logo);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(m_status);
    setFixedWidth(380);
}

void LoadingPanel::setStatus(const QString& text) {
    m_status->setText(text);
    // repaint draws now instead of scheduling a paint event, which would wait for the event loop.
    m_status->repaint();
}

void LoadingPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Centring after the base show uses the size the layout has settled; every show centres again.
    CentreOnScreen(*this);
}

} // namespace nettoria

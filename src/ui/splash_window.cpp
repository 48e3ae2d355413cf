/*
 * Builds the frameless start-up splash: a raised box frame holding the licence line, the logo, the
 * shadowed product name, the version and the terms. A single-shot timer accepts the dialog after
 * 10000 ms, and a mouse release on the frame accepts it sooner. The window is centred each time it
 * is shown.
 */
#include "ui/splash_window.h"

#include "ui/task_bar.h"
#include "ui/tray_images.h"
#include "ui/window_placement.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QLabel* label(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

} // namespace

SplashWindow::SplashWindow(const QString& title, const QString& version, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(u"frmSplash"_s);
    KeepOutOfTaskBar(*this);
    setWindowTitle(title);

    auto* frame = new QFrame(this);
    frame->setObjectName(u"fraMainFrame"_s);
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    frame->setLineWidth(2);
    // Kept so that eventFilter can tell releases on the frame from other watched events.
    m_frame = frame;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto* licence = label(frame, u"lblLicenseTo"_s, u"Versione freeware"_s);
    licence->setAlignment(Qt::AlignRight);

    auto* logo = new QLabel(frame);
    logo->setObjectName(u"imgLogo"_s);
    logo->setPixmap(ProgramIcon().pixmap(96, 96));

    // The product name twice: dark grey over a red copy set slightly off, as a shadow.
    auto* name = new QWidget(frame);
    QFont big = font();
    big.setPointSize(30);
    big.setBold(true);
    // The shadow label is created before the name label, so, as the earlier sibling, it is drawn
    // beneath it; it is offset by 3 px right and down.
    m_productShadow = new QLabel(name);
    m_productShadow->setObjectName(u"lblProductName1"_s);
    m_productShadow->setFont(big);
    m_productShadow->setStyleSheet(u"color: #c00000;"_s);
    m_productShadow->move(3, 3);
    m_productName = new QLabel(name);
    m_productName->setObjectName(u"lblProductName"_s);
    m_productName->setFont(big);
    m_productName->setStyleSheet(u"color: #404040;"_s);
    // This is the only place the label texts are set, and adjustSize fits each label to its text.
    setProductName(title);
    // The 4 extra pixels each way leave room for the shadow's 3 px offset.
    name->setFixedSize(m_productName->sizeHint() + QSize(4, 4));

    auto* platform = label(frame, u"lblPlatform"_s, u"per Linux"_s);
    auto* versionLabel = label(frame, u"lblVersion"_s, u"Versione "_s + version);
    QFont bold = font();
    bold.setBold(true);
    versionLabel->setFont(bold);

    auto* credit = label(frame, u"lblCompanyProduct"_s,
                         u"Ideato e realizzato dagli sviluppatori di Nettoria; disegni e suoni "
                         u"originali."_s);
    auto* terms = label(frame, u"lblWarning"_s,
                        u"Programma gratuito fornito così com'è, senza alcuna garanzia. "
                        u"Usandolo accettate le condizioni descritte in \"Informazioni su "
                        u"Nettoria\"."_s);
    QFont small = font();
    // The terms are drawn at 0.85 of the window's font: 10 pt gives 8.5 pt.
    small.setPointSizeF(font().pointSizeF() * 0.85);
    terms->setFont(small);

    auto* right = new QVBoxLayout;
    right->addWidget(name, 0, Qt::AlignHCenter);
    right->addWidget(platform);
    right->addWidget(versionLabel);
    auto* middle = new QHBoxLayout;
    middle->addWidget(logo, 0, Qt::AlignTop);
    middle->addSpacing(16);
    middle->addLayout(right, 1);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(18, 12, 18, 14);
    inner->addWidget(licence);
    inner->addLayout(middle);
    inner->addSpacing(12);
    inner->addWidget(credit);
    inner->addWidget(terms);
    // Only the width is fixed; the height follows the word-wrapped labels.
    setFixedWidth(460);

    // Clicks on the labels and the logo fall through to the frame.
    frame->installEventFilter(this);

    m_close = new QTimer(this);
    m_close->setObjectName(u"tmrClose"_s);
    m_close->setInterval(10000);
    m_close->setSingleShot(true);
    // accept closes the dialog with the Accepted result, the same result as a click on the frame.
    connect(m_close, &QTimer::timeout, this, &QDialog::accept);
    m_close->start();
}

void SplashWindow::setProductName(const QString& name) {
    m_productName->setText(name);
    m_productShadow->setText(m_productName->text());
    m_productName->adjustSize();
    m_productShadow->adjustSize();
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame && event->type() == QEvent::MouseButtonRelease) {
        accept();
        // Returning true stops the release here once the dialog is accepted.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SplashWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring runs after the base show, so it uses the size the layout gives at showing time.
    CentreOnScreen(*this);
}

} // namespace nettoria

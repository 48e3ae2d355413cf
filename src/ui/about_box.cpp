/*
 * Builds the about dialog once, in its constructor. The top holds the icon, title, version and
 * description, followed by a rule, then the disclaimer beside the two buttons. OK accepts the
 * dialog, while Home page only emits homeRequested and leaves it open. The layout fixes the size,
 * and each showing centres the dialog.
 */
#include "ui/about_box.h"

#include "ui/task_bar.h"
#include "ui/tray_images.h"
#include "ui/window_placement.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

// A tool window with only a title and close button, fixed in size.
AboutBox::AboutBox(const QString& title, const QString& webSite, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(u"frmAbout"_s);
    KeepOutOfTaskBar(*this);
    setWindowTitle(u"Informazioni su "_s + title);

    auto* icon = new QLabel(this);
    icon->setObjectName(u"picIcon"_s);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(u"lblTitle"_s);
    // A copy of the dialog's font, so the larger bold face changes only the title.
    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    titleLabel->setFont(big);

    auto* version = new QLabel(u"Versione Freeware"_s, this);
    version->setObjectName(u"lblVersion"_s);

    auto* description = new QLabel(
        u"Nettoria è un filtro anti-spam per la posta POP3. Si mette tra il programma di "
        u"posta e il server: esamina la casella, cancella sul server i messaggi che le regole "
        u"riconoscono come spam e lascia scaricare soltanto la posta buona.\n\n"
        u"Nessun filtro è infallibile: controllate le regole e, se temete di perdere "
        u"messaggi, attivate l'archivio dello spam.\n\n"_s +
            webSite,
        this);
    description->setObjectName(u"lblDescription"_s);
    description->setWordWrap(true);
    // Selectable so the text, the address included, can be copied.
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With word wrap on, this minimum sets how narrow the text may be laid out.
    description->setMinimumWidth(340);

    auto* disclaimer = new QLabel(
        u"Nettoria è freeware: potete usarlo e distribuirlo liberamente, purché senza "
        u"modifiche e senza compenso. Il programma è fornito così com'è, senza garanzie di "
        u"alcun tipo; gli autori non rispondono di messaggi persi né di altri danni dovuti "
        u"al suo uso."_s,
        this);
    disclaimer->setObjectName(u"lblDisclaimer"_s);
    disclaimer->setWordWrap(true);
    disclaimer->setMinimumWidth(300);

    auto* ok = new QPushButton(u"OK"_s, this);
    ok->setObjectName(u"cmdOK"_s);
    // Enter presses OK; Home page is kept from becoming the default button when it has focus.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* home = new QPushButton(u"Home page"_s, this);
    home->setObjectName(u"cmdHome"_s);
    home->setAutoDefault(false);
    // The dialog stays open; which address to open is left to whoever connects the signal.
    connect(home, &QPushButton::clicked, this, &AboutBox::homeRequested);

    auto* texts = new QVBoxLayout;
    texts->addWidget(titleLabel);
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(description);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* rule = new QFrame(this);
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(home);
    buttons->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(disclaimer, 1);
    bottom->addSpacing(12);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rule);
    layout->addLayout(bottom);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred after the base handler, on each showing, once the fixed size is settled.
    CentreOnScreen(*this);
}

} // namespace nettoria

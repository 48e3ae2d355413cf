#include "ui/options_window.h"

#include "core/document_opener.h"
#include "core/ui_port.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "ui/form_binder.h"
#include "ui/options_tabs.h"
#include "ui/page_scroll_area.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QPushButton* button(const QString& name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

} // namespace

OptionsWindow::OptionsWindow(Nettoria& hub, UiPort& ui, RuleEditors& editors, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_hub(hub), m_ui(ui), m_editors(editors), m_tabs(new QTabWidget(this)) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(hub.title());
    setWindowIcon(QIcon(u":/icons/nettoria.svg"_s));
    m_tabs->setObjectName(u"tabConfig"_s);
    // Each page scrolls where the screen is too small for the window.
    for (const OptionsTab& tab : OptionsTabs(hub, m_editors))
        m_tabs->addTab(new PageScrollArea(tab.build()), tab.caption);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buildButtons());
    new FormBinder(hub.options(), *this);
    // "Ok" is the one default button: no other button takes Enter when it gets the focus.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    showLabels();
    setFixedSize(sizeHint());
    CentreOnScreen(*this);
    KeepOnScreen(*this);

    setEnabled(!hub.bSessioneAttiva());
    connect(&hub, &Nettoria::sessionActiveChanged, this,
            [this](bool active) { setEnabled(!active); });
    connect(&hub, &Nettoria::optionsWindowHidden, this, &OptionsWindow::VaiNelTray);
    connect(&hub, &Nettoria::ended, this, [this] { m_ended = true; });
}

OptionsWindow::~OptionsWindow() = default;

QWidget* OptionsWindow::buildButtons() {
    auto* unload = button(u"cmdUnload"_s, u"&Disattiva"_s, u"Disattiva Nettoria"_s);
    auto* about = button(u"cmdAbout"_s, u"&Informazioni..."_s, u"Informazioni su Nettoria"_s);
    auto* wizard =
        button(u"cmdWizard"_s, u"Configur. guidata"_s, u"Attiva la configurazione guidata"_s);
    auto* ok = button(u"cmdOk"_s, u"Ok"_s, u"Chiude la finestra opzioni"_s);
    ok->setDefault(true);

    connect(unload, &QPushButton::clicked, this, [this] { m_hub.Disattiva(); });
    connect(about, &QPushButton::clicked, this, [this] { m_ui.showAbout(); });
    connect(wizard, &QPushButton::clicked, this, [this] {
        hide();
        m_ui.showWizard(false);
    });
    connect(ok, &QPushButton::clicked, this, [this] { m_hub.cmdOk(); });
    if (auto* manuale = findChild<QPushButton*>(u"cmdManuale"_s))
        connect(manuale, &QPushButton::clicked, this, [this] {
            DocumentOpener(m_ui, [this] {
                return m_hub.title();
            }).ApriDocumento(m_hub.manualPage());
        });

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(unload);
    layout->addWidget(about);
    layout->addWidget(wizard);
    layout->addStretch(1);
    layout->addWidget(ok);
    return row;
}

void OptionsWindow::showLabels() {
    if (auto* guida = findChild<QPushButton*>(u"cmdManuale"_s))
        guida->setVisible(QFileInfo::exists(m_hub.manualPage()));
    if (auto* versione = findChild<QLabel*>(u"lblVersione"_s))
        versione->setText(u"Freeware "_s + version::text());
    if (auto* regole = findChild<QLabel*>(u"lblVersioneRegole"_s))
        regole->setText(u"Regole versione "_s + m_hub.sVersioneRegole());
}

// The window's activation steps run here, once per showing, so that ResetIcon never runs
// twice in a row (a second run would stop the spam flashing the first one started).
void OptionsWindow::Ripristina() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    setWindowTitle(m_hub.title() + u" Opzioni");
    showLabels();
    m_hub.ResetIcon();
}

void OptionsWindow::VaiNelTray() {
    setWindowTitle(m_hub.title());
    hide();
}

void OptionsWindow::showTab(int index) {
    m_tabs->setCurrentIndex(index);
    Ripristina();
}

QPixmap OptionsWindow::grabTab(int index) {
    m_tabs->setCurrentIndex(index);
    ensurePolished();
    // The layouts, and the scroll bars of a page that does not fit, as the window shows them.
    QCoreApplication::sendPostedEvents();
    return grab();
}

void OptionsWindow::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        event->accept();
        return;
    }
    // The title bar's close is the "Ok" button: the window goes back to the tray.
    event->ignore();
    m_hub.QueryUnload(Nettoria::UnloadMode::TitleBar);
}

void OptionsWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        VaiNelTray();
    }
}

void OptionsWindow::reject() {
    // No Cancel here: Escape does nothing, as every change is already stored.
}

} // namespace nettoria

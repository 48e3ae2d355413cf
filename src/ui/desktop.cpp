/*
 * Builds the desktop windows around the hub and routes requests between them. TrayMenu,
 * StatusPanel and DeletedMailNotice signal the show methods, which create windows on demand. The
 * options window is created only in started(), so showOptions and showAnalysis do nothing before
 * that. m_owner's window icon is the current tray image, and every window created afterwards
 * copies it.
 */
#include "ui/desktop.h"

#include "core/activity_log.h"
#include "core/tray_activity.h"
#include "hub/nettoria.h"
#include "ui/analysis_window.h"
#include "ui/deleted_mail_window.h"
#include "ui/options_window.h"
#include "ui/status_panel.h"
#include "ui/tray_images.h"
#include "ui/tray_menu_widget.h"

#include <QCursor>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace nettoria {

// Members are built in the order the header declares them. m_menu needs m_opener and m_editors,
// and m_notice needs m_notifications, so those must stay declared ahead of their users.
Desktop::Desktop(Nettoria& hub, UiPort& ui, const QDBusConnection& notificationBus, QObject* parent)
    : QObject(parent), m_hub(hub), m_opener(ui, [&hub] { return hub.title(); }),
      m_editors(hub.rules(), hub.ruleFiles(), ui, [&hub] { return hub.title(); }),
      m_menu(hub, m_opener, m_editors), m_owner(std::make_unique<QWidget>()),
      m_mnuPop(std::make_unique<TrayMenuWidget>(m_menu)),
      m_status(std::make_unique<StatusPanel>(hub, ui)), m_ui(ui), m_store(hub.folder()),
      m_notifications(notificationBus), m_notice(hub, &m_notifications) {
    m_owner->setWindowIcon(ProgramIcon());
    // The tray shows the window icon of this owner form.
    m_tray.SetForm(m_owner.get());

    connect(&hub.activity(), &TrayActivity::imageChanged, this, [this](TrayImage image) {
        // The options window's title bar shows the tray's image too.
        m_owner->setWindowIcon(TrayImageIcon(image));
        // The options window exists only after started().
        if (m_options)
            m_options->setWindowIcon(m_owner->windowIcon());
        m_tray.ModificaIcona(QString());
    });
    // The first tip creates the tray icon and later tips only change it; m_iconCreated records
    // which case applies.
    connect(&m_notice, &DeletedMailNotice::tipChanged, this, [this](const QString& tip) {
        if (m_iconCreated) {
            m_tray.ModificaIcona(tip);
            return;
        }
        m_tray.CreaIcona(tip);
        m_iconCreated = true;
    });
    // When the hub ends, the tray icon is removed.
    connect(&hub, &Nettoria::ended, this, [this] { m_tray.CancellaIcona(); });

    connect(&m_tray, &TrayIcon::EventoTray, &m_menu, &TrayMenu::EventoTray);
    connect(&m_menu, &TrayMenu::menuRequested, this, &Desktop::showTrayMenu);
    connect(&m_menu, &TrayMenu::statusPanelRequested, m_status.get(), &StatusPanel::showActivity);
    connect(&m_menu, &TrayMenu::optionsRequested, this, &Desktop::showOptions);
    // From the tray menu the analysis window opens modeless; from the status panel it opens modal.
    connect(&m_menu, &TrayMenu::analysisRequested, this, [this] { showAnalysis(false); });
    connect(m_status.get(), &StatusPanel::analysisRequested, this, [this] { showAnalysis(true); });
    connect(&m_menu, &TrayMenu::deletedMailRequested, this, &Desktop::showDeletedMail);
    connect(m_status.get(), &StatusPanel::deletedMailRequested, this, &Desktop::showDeletedMail);
    connect(&m_notice, &DeletedMailNotice::windowRequested, this, &Desktop::showDeletedMail);
    // A window on screen shows what a scan has just kept.
    connect(&hub, &Nettoria::mailDeleted, this, [this] {
        // A hidden window is skipped because showWindow re-reads the model when it next appears.
        if (m_deletedMail && m_deletedMail->isVisible())
            m_deletedMail->model().refresh();
    });

    // A StatusNotifierItem host draws the menu itself (exported over D-Bus) and never asks
    // for it: opening it there ends the spam indication as a right click does.
    if (m_tray.statusNotifierHost()) {
        m_tray.systemTrayIcon().setContextMenu(m_mnuPop.get());
        connect(m_mnuPop.get(), &QMenu::aboutToShow, this, [this] {
            // Opening the menu clears the spam-received flag and puts the icon back, as a right
            // click would.
            m_hub.setSpamRicevuto(false);
            m_hub.ResetIcon();
        });
    }
}

Desktop::~Desktop() = default;

// The options window is created here every time. The no-tray fallback runs only when no system
// tray is available.
void Desktop::started() {
    m_options = std::make_unique<OptionsWindow>(m_hub, m_ui, m_editors);
    m_options->setWindowIcon(m_owner->windowIcon());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    ScriviLog(1, u"Area di notifica non disponibile: il pannello di stato resta "
                 u"aperto e offre il menu del programma."_s);
    // The status panel takes mnuPop so its own button can offer the menu.
    m_status->setNoTrayMode(m_mnuPop.get());
    m_status->showActivity();
}

void Desktop::showTrayMenu() {
    // An icon that drew the menu itself on the button press has it on screen already.
    if (m_mnuPop->isVisible())
        return;
    m_mnuPop->popup(QCursor::pos());
    m_mnuPop->activateWindow();
}

void Desktop::showOptions(int tab) {
    if (!m_options)
        return;
    // A tab index of zero or more opens that tab; a negative index restores the window through
    // Ripristina.
    if (tab >= 0)
        m_options->showTab(tab);
    else
        m_options->Ripristina();
}

void Desktop::showAnalysis(bool modal) {
    if (!m_options)
        return;
    // A visible window is only brought forward, and its fields are kept.
    if (m_analysis && m_analysis->isVisible()) {
        m_analysis->raise();
        m_analysis->activateWindow();
        return;
    }
    // Every opening starts from empty fields; the file dialog starts where the last one
    // ended.
    const QString last = m_analysis ? m_analysis->lastPath() : QString();
    // Replacing the pointer destroys the previous hidden window, so the statistics link is made
    // again for each new one.
    m_analysis = std::make_unique<AnalysisWindow>(m_hub, m_editors, m_ui, last);
    m_analysis->setWindowIcon(m_owner->windowIcon());
    connect(&m_analysis->model(), &SpamAnalysis::statisticsChanged, &m_hub,
            &Nettoria::AggiornaStatistiche);
    if (modal) {
        // exec blocks until the modal window closes.
        m_analysis->exec();
        return;
    }
    m_analysis->show();
    m_analysis->raise();
    m_analysis->activateWindow();
}

void Desktop::showDeletedMail() {
    // Created once and kept; later calls reuse it.
    if (!m_deletedMail) {
        m_deletedMail = std::make_unique<DeletedMailWindow>(m_hub, m_store, m_ui);
        m_deletedMail->setWindowIcon(m_owner->windowIcon());
    }
    m_deletedMail->showWindow();
    // The notice is told the deletions are seen only after the window is shown.
    m_notice.seen();
}

void Desktop::showWizard(bool modal) {
    // m_wizard is a QPointer: once the wizard closes and deletes itself it reads null, and the
    // next call builds a fresh one.
    if (m_wizard) {
        m_wizard->show();
        m_wizard->raise();
        m_wizard->activateWindow();
        return;
    }
    // The wizard has no parent; WA_DeleteOnClose alone ends its life.
    m_wizard = new WizardWindow(m_hub);
    m_wizard->setAttribute(Qt::WA_DeleteOnClose);
    m_wizard->setWindowIcon(m_owner->windowIcon());
    if (modal)
        m_wizard->exec();
    else
        m_wizard->show();
}

} // namespace nettoria

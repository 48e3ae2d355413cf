#pragma once

#include "core/document_opener.h"
#include "deleted/deleted_mail_store.h"
#include "filter/rule_editor.h"
#include "hub/deleted_mail_notice.h"
#include "hub/tray_menu.h"
#include "platform/desktop_notifications.h"
#include "ui/tray_icon.h"
#include "ui/wizard_window.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace nettoria {

class AnalysisWindow;
class DeletedMailWindow;
class Nettoria;
class OptionsWindow;
class StatusPanel;
class TrayMenuWidget;
class UiPort;

// The desktop program's windows around the hub: the notification-area icon, which follows
// the activity indication and the hub's tip (with the deletions not yet seen), its menu
// mnuPop, the status panel, the options window and the window of the deleted mail, which a
// desktop notification also opens. With no notification area the status panel keeps the
// program reachable.
class Desktop : public QObject {
    Q_OBJECT
public:
    // Before the hub starts: the icon takes the start-up image and tip as start-up sets them.
    // Notifications go to `notificationBus` (the session bus unless a test gives another).
    Desktop(Nettoria& hub, UiPort& ui,
            const QDBusConnection& notificationBus = QDBusConnection::sessionBus(),
            QObject* parent = nullptr);
    ~Desktop() override;

    // Start-up has ended and the program serves: the options window exists from now on.
    // Without a notification area the status panel is shown, its close box minimises it and
    // its "Menu" button offers mnuPop.
    void started();

    // ApriDocumento for every window of the program.
    DocumentOpener& opener() { return m_opener; }
    TrayMenu& trayMenu() { return m_menu; }
    TrayIcon& trayIcon() { return m_tray; }
    TrayMenuWidget& mnuPop() { return *m_mnuPop; }
    StatusPanel& statusPanel() { return *m_status; }
    // Null before started().
    OptionsWindow* optionsWindow() { return m_options.get(); }
    // The analysis window last opened; null before the first opening.
    AnalysisWindow* analysisWindow() { return m_analysis.get(); }

    // "Posta eliminata", made at its first showing; null before.
    DeletedMailWindow* deletedMailWindow() { return m_deletedMail.get(); }
    void showDeletedMail();

    // The setup wizard: modal returns once it has closed; an open wizard is brought forward.
    void showWizard(bool modal);
    // Null while no wizard is open.
    WizardWindow* wizardWindow() { return m_wizard; }

private:
    void showTrayMenu();
    void showOptions(int tab);
    // Opens frmAnalisi, modal or not; an analysis window already on screen is raised.
    void showAnalysis(bool modal);

    Nettoria& m_hub;
    DocumentOpener m_opener;
    RuleEditors m_editors;
    TrayMenu m_menu;
    TrayIcon m_tray;
    // The form whose window icon the tray shows (frmMain's role).
    std::unique_ptr<QWidget> m_owner;
    std::unique_ptr<TrayMenuWidget> m_mnuPop;
    std::unique_ptr<StatusPanel> m_status;
    UiPort& m_ui;
    std::unique_ptr<OptionsWindow> m_options;
    std::unique_ptr<AnalysisWindow> m_analysis;
    DeletedMailStore m_store;
    DesktopNotifications m_notifications;
    DeletedMailNotice m_notice;
    std::unique_ptr<DeletedMailWindow> m_deletedMail;
    QPointer<WizardWindow> m_wizard;
    bool m_iconCreated = false;
};

} // namespace nettoria

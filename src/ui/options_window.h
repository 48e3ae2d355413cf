#pragma once

#include <QDialog>

class QTabWidget;

namespace nettoria {

class Nettoria;
class UiPort;
struct RuleEditors;

// frmMain, the options window: the eight tabs of tabConfig over the hub's live options,
// rule lists and dial-up entries, and the buttons below them. It holds no option logic:
// the binder ties every option control to its field, the rule list tabs to their editors.
// Fixed size, centred, hidden until shown; closing it from the title bar runs "Ok".
class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    // `editors` are the program's one set of rule editors, shared with the tray's
    // "Inserisci" items and the analysis window, so every list shows the entry they act on.
    OptionsWindow(Nettoria& hub, UiPort& ui, RuleEditors& editors, QWidget* parent = nullptr);
    ~OptionsWindow() override;

    // Shows the window and brings it to the front (its activation steps run).
    void Ripristina();
    // Sends the window back to the tray: caption back to the program title, hidden.
    void VaiNelTray();
    // Selects tab `index` of tabConfig (0 "Generale" .. 7 "Connessioni") and shows the window.
    void showTab(int index);

    // The six rule editors behind the tabs.
    RuleEditors& ruleEditors() { return m_editors; }

    // The window as it looks on tab `index`, drawn off screen (for the documentation).
    QPixmap grabTab(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    QWidget* buildButtons();
    void showLabels();

    Nettoria& m_hub;
    UiPort& m_ui;
    RuleEditors& m_editors;
    QTabWidget* m_tabs;
    bool m_ended = false;
};

} // namespace nettoria

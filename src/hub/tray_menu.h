#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace nettoria {

class Nettoria;
class DocumentOpener;
struct RuleEditors;

// The notification-area icon's pop-up menu mnuPop and the icon's mouse events, without
// widgets: the items in order with their captions and enabled states, and what each one
// does. What only a window can show is asked for through signals.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    // One entry: an item, a submenu (it has children) or a separator (no caption).
    struct Item {
        QString name;
        QString caption;
        bool enabled = true;
        QList<Item> children;
        bool isSeparator() const { return caption.isEmpty(); }
        bool isSubmenu() const { return !children.isEmpty(); }
    };

    // The mouse messages the icon reports.
    static constexpr int kRightButtonUp = 517;
    static constexpr int kLeftDoubleClick = 515;
    // The options window's dial-up tab.
    static constexpr int kDialupTab = 7;

    TrayMenu(Nettoria& hub, DocumentOpener& opener, RuleEditors& editors,
             QObject* parent = nullptr);

    // The whole menu as it stands now.
    QList<Item> items() const;
    // Runs the action of the item called `name` (dial-up entries: "mnuPopRASConn(i)").
    void trigger(const QString& name);
    // A mouse message over the icon: 517 shows the menu, 515 the status panel on its first
    // tab; both first end any spam indication without a sound. Any other number does
    // nothing.
    void EventoTray(int tipoEvento);

signals:
    // The items or their enabled states changed: a menu on screen is to be rebuilt.
    void changed();
    // Show mnuPop at the mouse position.
    void menuRequested();
    // Show the status panel on its first tab, raised and active.
    void statusPanelRequested();
    // Show the options window; `tab` is the tab to select, -1 to leave it as it was.
    void optionsRequested(int tab);
    // Show the analysis window.
    void analysisRequested();
    // Show the window of the deleted mail.
    void deletedMailRequested();

private:
    QList<Item> dialupItems() const;
    void openWeb(const QString& field);
    void mnuWebDownRules();

    Nettoria& m_hub;
    DocumentOpener& m_opener;
    RuleEditors& m_editors;
};

} // namespace nettoria

// The tray menu's model over a started hub: the items in order, their enabled states in and
// out of a session, the icon's mouse events and what the items do, with a scripted UI.
#include "core/document_opener.h"
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "hub/tray_menu.h"
#include "support/started_hub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// "name caption" per entry, submenus in brackets, separators as their name alone.
QStringList outline(const QList<TrayMenu::Item>& items) {
    // Each item gives one line, "name caption". A submenu adds a further line holding its
    // children's outline joined by " | " inside brackets, so a nested submenu such as mnuWebDown
    // shows up as a bracketed group inside its parent's brackets.
    QStringList lines;
    for (const auto& item : items) {
        if (item.isSeparator()) {
            lines << item.name;
            continue;
        }
        lines << item.name + u' ' + item.caption;
        if (item.isSubmenu())
            lines << u"["_s + outline(item.children).join(u" | "_s) + u']';
    }
    return lines;
}

// Depth-first: an item is matched before its children are searched, and nullptr comes back when no
// item at any depth has the name. The pointer returned points into the list passed in.
const TrayMenu::Item* find(const QList<TrayMenu::Item>& items, const QString& name) {
    for (const auto& item : items) {
        if (item.name == name)
            return &item;
        if (const auto* child = find(item.children, name))
            return child;
    }
    return nullptr;
}

class TrayMenuTest : public StartedHub {
protected:
    std::unique_ptr<DocumentOpener> opener;
    std::unique_ptr<RuleEditors> editors;
    std::unique_ptr<TrayMenu> menu;

    // Sound and flashing are switched on before start(). That way the icon test's flashing state,
    // and its check that no sound is made, do not come from those options being off.
    void SetUp() override {
        set(u"Sound"_s, u"1"_s);
        set(u"Flash"_s, u"1"_s);
        start();
        // The title lambdas capture this and call hub->title() each time. So the opener, which is
        // kept when WebItemsOpenTheirAddresses replaces the hub, reads the new hub.
        opener = std::make_unique<DocumentOpener>(ui, [this] { return hub->title(); });
        editors = std::make_unique<RuleEditors>(hub->rules(), hub->ruleFiles(), ui,
                                                [this] { return hub->title(); });
        menu = std::make_unique<TrayMenu>(*hub, *opener, *editors);
        // Whatever start-up showed is cleared, so each test sees only what its own steps produce.
        ui.shown.clear();
        ui.boxes.clear();
    }
    bool enabled(const QString& name) const {
        // The list is a copy: the item found must not outlive it.
        const QList<TrayMenu::Item> items = menu->items();
        const auto* item = find(items, name);
        return item && item->enabled;
    }
};

TEST_F(TrayMenuTest, ItemsCaptionsAndOrder) {
    // With no dial-up profile, the RAS submenu still holds one entry, mnuPopRASConn(0), whose
    // caption says there is none.
    const QStringList expected = {
        u"mnuPopRAS Accesso remoto"_s,
        u"[mnuPopRASChiudi Disconnetti | mnuPopRASConn(0) Nessun profilo di accesso | "
        u"mnuPopRASSep1 | mnuPopRASConfig Configura...]"_s,
        u"mnuPopSep1"_s,
        u"mnuPopAdd Inserisci"_s,
        u"[mnuPopAddFrom Mittente indesiderato | mnuPopAddFriend Amico | mnuPopAddDomain "
        u"Dominio indesiderato | mnuPopAddSubj Oggetto indesiderato | mnuPopAddText Testo "
        u"indesiderato]"_s,
        u"mnuPopSep2"_s,
        u"mnuPopAnalisi Analizza nuovo spam"_s,
        u"mnuPopEliminati Posta eliminata..."_s,
        u"mnuPopAttivita Visualizza attività"_s,
        u"mnuPopWizard Configurazione guidata..."_s,
        u"mnuPopPersonalizza Opzioni..."_s,
        u"mnuPopSep3"_s,
        u"mnuWeb Risorse su web"_s,
        u"[mnuWebHome Home page | mnuWebForum Forum di supporto | mnuWebManuale Manuale "
        u"on-line | mnuWebDown Download | [mnuWebDownUpdate Upgrade programma | "
        u"mnuWebDownRules Regole di sistema | mnuWebDownManuale Manuale]]"_s,
        u"mnuPopSep4"_s,
        u"mnuPopChiudi Disattiva Nettoria"_s,
    };
    EXPECT_EQ(outline(menu->items()), expected);
}

TEST_F(TrayMenuTest, OptionsItemFollowsTheSession) {
    QSignalSpy changed(menu.get(), &TrayMenu::changed);
    QSignalSpy options(menu.get(), &TrayMenu::optionsRequested);
    EXPECT_TRUE(enabled(u"mnuPopPersonalizza"_s));
    EXPECT_FALSE(enabled(u"mnuPopRASChiudi"_s)); // no connection

    // Starting a session emits changed once and, of the items checked, disables only Options.
    hub->sessionStarted(Nettoria::SessionKind::Pop3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(enabled(u"mnuPopPersonalizza"_s));
    // Everything else stays available during a session.
    for (const QString& name : {u"mnuPopAttivita"_s, u"mnuPopChiudi"_s, u"mnuPopAddFrom"_s})
        EXPECT_TRUE(enabled(name)) << name.toStdString();
    // Triggering a disabled item does nothing: no optionsRequested is emitted.
    menu->trigger(u"mnuPopPersonalizza"_s);
    EXPECT_EQ(options.count(), 0);

    hub->sessionEnded(Nettoria::SessionKind::Pop3);
    EXPECT_TRUE(enabled(u"mnuPopPersonalizza"_s));
    // Once the session ends, Options asks for tab -1 and Configura in the RAS submenu asks for
    // kDialupTab.
    menu->trigger(u"mnuPopPersonalizza"_s);
    menu->trigger(u"mnuPopRASConfig"_s);
    ASSERT_EQ(options.count(), 2);
    EXPECT_EQ(options.at(0).at(0).toInt(), -1);
    EXPECT_EQ(options.at(1).at(0).toInt(), TrayMenu::kDialupTab);
}

TEST_F(TrayMenuTest, IconEventsEndTheSpamIndicationSilently) {
    QSignalSpy menuShown(menu.get(), &TrayMenu::menuRequested);
    QSignalSpy panelShown(menu.get(), &TrayMenu::statusPanelRequested);
    const struct {
        int event;
        int menus;
        int panels;
    } cases[] = {{517, 1, 0}, {515, 0, 1}, {513, 0, 0}, {512, 0, 0}};
    for (const auto& c : cases) {
        menuShown.clear();
        panelShown.clear();
        // Flashing after a session that removed spam.
        hub->setSpamRicevuto(true);
        hub->ResetIcon();
        ASSERT_EQ(hub->activity().state(), TrayActivity::State::Flashing);
        ui.shown.clear();
        hub->setSpamRicevuto(true);

        menu->EventoTray(c.event);
        EXPECT_EQ(menuShown.count(), c.menus) << c.event;
        EXPECT_EQ(panelShown.count(), c.panels) << c.event;
        // Opening the menu or the panel also clears the spam flag and returns the icon to Idle;
        // events that open neither leave both as they were.
        const bool handled = c.menus + c.panels > 0;
        EXPECT_EQ(hub->SpamRicevuto(), !handled) << c.event;
        EXPECT_EQ(hub->activity().state() == TrayActivity::State::Idle, handled) << c.event;
        EXPECT_TRUE(ui.shown.isEmpty()) << c.event; // never a sound
        // The flag is turned off and the icon reset, so one case's state does not carry into the
        // next case's setup.
        hub->setSpamRicevuto(false);
        hub->ResetIcon();
    }
}

TEST_F(TrayMenuTest, WebItemsOpenTheirAddresses) {
    // The rules file is rewritten while no hub exists, and the next start() reads it. The menu and
    // editors are dropped before the hub they were built over, then rebuilt over the new one.
    const QString rules = hub->ruleFiles().sFileRegole;
    menu.reset();
    editors.reset();
    hub.reset();
    // The [Web] section gives a forum address, plus an update-rules address that is a file URL
    // rather than a web address; it has no home page entry.
    writeFile(rules, "[Regole]\r\nVersione=7.4\r\n[Web]\r\nForum=https://forum.example.net/\r\n"
                     "UpdRegole=file:///etc/passwd\r\n");
    start();
    editors = std::make_unique<RuleEditors>(hub->rules(), hub->ruleFiles(), ui,
                                            [this] { return hub->title(); });
    menu = std::make_unique<TrayMenu>(*hub, *opener, *editors);
    ui.shown.clear();
    ui.boxes.clear();

    menu->trigger(u"mnuWebForum"_s);
    // The forum address comes from the file. The home page, having no entry, is kWebSite followed
    // by nettoria/.
    menu->trigger(u"mnuWebHome"_s);
    EXPECT_EQ(ui.shown, (QStringList{u"open:https://forum.example.net/"_s,
                                     u"open:"_s + Nettoria::kWebSite + u"nettoria/"}));

    // "Regole di sistema": the rules' version first; an address that is not a web address
    // is refused with the generic message.
    ui.shown.clear();
    // Two boxes come out: first the rules version read from the file, 7.4, then the generic error
    // for the refused file URL, which is never opened.
    menu->trigger(u"mnuWebDownRules"_s);
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text,
              u"L'attuale versione delle regole di sistema è la 7.4\r\n\r\nAccedere al sito e "
              u"prelevare l'aggiornamento solamente se il numero di versione è superiore."_s);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
    EXPECT_EQ(ui.boxes[0].caption, u"Nettoria 2.3.71c"_s);
    EXPECT_TRUE(ui.boxes[1].text.startsWith(u"Si è verificato un errore nell'apertura del file"_s));
    EXPECT_FALSE(ui.shown.contains(u"open:file:///etc/passwd"_s));
}

TEST_F(TrayMenuTest, InsertItemsAddRulesToTheirLists) {
    const struct {
        QString item;
        ListaRegole* list;
        QString rule;
    } cases[] = {{u"mnuPopAddFrom"_s, &hub->rules().lstFrom, u"spammer@example.com"_s},
                 {u"mnuPopAddFriend"_s, &hub->rules().lstFriends, u"amico@example.com"_s},
                 {u"mnuPopAddDomain"_s, &hub->rules().lstDomain, u"spam.example"_s},
                 {u"mnuPopAddSubj"_s, &hub->rules().lstSubj, u"offerta imperdibile"_s},
                 {u"mnuPopAddText"_s, &hub->rules().lstTesto, u"compra ora"_s}};
    for (const auto& c : cases) {
        // Each case scripts one input answer and clears the recorded inputs, so exactly one prompt
        // per item is checked. Counting the list before the trigger means rules already in it do
        // not matter.
        const int before = c.list->count();
        ui.inputAnswers = {c.rule};
        ui.inputs.clear();
        menu->trigger(c.item);
        EXPECT_EQ(ui.inputs.size(), 1) << c.item.toStdString();
        EXPECT_EQ(c.list->count(), before + 1) << c.item.toStdString();
    }
}

TEST_F(TrayMenuTest, DisattivaAsksAndDuringASessionAsksTwice) {
    QSignalSpy ended(hub.get(), &Nettoria::ended);
    const QString sChiusura = u"Se Nettoria viene chiuso, non sarà possibile ricevere posta!"
                              u"\r\n\r\nVuoi veramente chiudere il programma?"_s;

    menu->trigger(u"mnuPopChiudi"_s); // the default answer: No
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, sChiusura);
    EXPECT_EQ(ui.boxes[0].caption, u"Attenzione!"_s);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Question);
    EXPECT_EQ(ui.boxes[0].buttons, UiPort::Buttons::YesNo);
    EXPECT_EQ(ended.count(), 0);

    hub->sessionStarted(Nettoria::SessionKind::Pop3);
    ui.boxes.clear();
    // During a session, two questions come in turn; a No to the second one, about stopping the
    // session, still closes nothing.
    ui.answers = {UiPort::Answer::Yes, UiPort::Answer::No};
    menu->trigger(u"mnuPopChiudi"_s);
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[1].text,
              u"Una sessione è attualmente attiva: interrompere le operazioni in corso?"_s);
    EXPECT_EQ(ended.count(), 0);

    ui.boxes.clear();
    // Yes to both questions: two boxes, and ended is emitted once.
    ui.answers = {UiPort::Answer::Yes, UiPort::Answer::Yes};
    menu->trigger(u"mnuPopChiudi"_s);
    EXPECT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ended.count(), 1);
}

} // namespace

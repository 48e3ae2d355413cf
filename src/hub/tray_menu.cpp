/*
 * Describes the tray icon's pop-up menu as a tree of Item values and carries out its items.
 * items() builds the tree afresh on each call from the hub's session state and the dial-up
 * entries, so a menu on screen is redrawn by calling it again whenever changed fires. trigger()
 * maps an item's name to an action on the hub, the dial-up, a rule editor or the web opener, or to
 * a signal that a window owner answers. EventoTray() turns the icon's mouse messages into
 * menuRequested or statusPanelRequested.
 */
#include "hub/tray_menu.h"

#include "core/document_opener.h"
#include "core/ui_port.h"
#include "dialup/dialup.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Prefix of the dial-up entries' names: dialupItems builds names with it and dialupEntry parses
// them back, so both depend on this one form.
const QString kRASConn = u"mnuPopRASConn("_s;

// A separator is recognised only by its empty caption.
TrayMenu::Item separator(const QString& name) {
    return {name, QString(), true, {}};
}

TrayMenu::Item item(const QString& name, const QString& caption, bool enabled = true) {
    return {name, caption, enabled, {}};
}

TrayMenu::Item submenu(const QString& name, const QString& caption,
                       QList<TrayMenu::Item> children) {
    return {name, caption, true, std::move(children)};
}

// The entry number of "mnuPopRASConn(i)", or -1 for any other name.
int dialupEntry(const QString& name) {
    if (!name.startsWith(kRASConn) || !name.endsWith(u')'))
        return -1;
    bool ok = false;
    // The number lies between the prefix and the closing parenthesis: "mnuPopRASConn(3)" has 16
    // characters, so mid(14, 1) gives "3". An empty or non-numeric part makes toInt fail and gives
    // -1. A negative number is returned as it is, and trigger then matches no action to it.
    const int index = name.mid(kRASConn.size(), name.size() - kRASConn.size() - 1).toInt(&ok);
    return ok ? index : -1;
}

} // namespace

TrayMenu::TrayMenu(Nettoria& hub, DocumentOpener& opener, RuleEditors& editors, QObject* parent)
    : QObject(parent), m_hub(hub), m_opener(opener), m_editors(editors) {
    // Each of these can change an enabled state or the dial-up entries, so the owner is told to
    // call items() again.
    connect(&hub, &Nettoria::sessionActiveChanged, this, &TrayMenu::changed);
    connect(&hub.dialup(), &Dialup::entriesChanged, this, &TrayMenu::changed);
    connect(&hub.dialup(), &Dialup::buttonsChanged, this, &TrayMenu::changed);
}

QList<TrayMenu::Item> TrayMenu::dialupItems() const {
    const Dialup& dialup = m_hub.dialup();
    QList<Item> items{
        item(u"mnuPopRASChiudi"_s, u"Disconnetti"_s, dialup.mnuPopRASChiudiEnabled())};
    const auto& entries = dialup.menuItems();
    // Entry i is named after its position in menuItems(), and that position is what trigger passes
    // back to mnuPopRASConn.
    for (qsizetype i = 0; i < entries.size(); ++i)
        items << item(kRASConn + QString::number(i) + u')', entries.at(i).caption,
                      entries.at(i).enabled);
    items << separator(u"mnuPopRASSep1"_s) << item(u"mnuPopRASConfig"_s, u"Configura..."_s);
    return items;
}

QList<TrayMenu::Item> TrayMenu::items() const {
    return {
        submenu(u"mnuPopRAS"_s, u"Accesso remoto"_s, dialupItems()),
        separator(u"mnuPopSep1"_s),
        submenu(u"mnuPopAdd"_s, u"Inserisci"_s,
                {item(u"mnuPopAddFrom"_s, u"Mittente indesiderato"_s),
                 item(u"mnuPopAddFriend"_s, u"Amico"_s),
                 item(u"mnuPopAddDomain"_s, u"Dominio indesiderato"_s),
                 item(u"mnuPopAddSubj"_s, u"Oggetto indesiderato"_s),
                 item(u"mnuPopAddText"_s, u"Testo indesiderato"_s)}),
        separator(u"mnuPopSep2"_s),
        item(u"mnuPopAnalisi"_s, u"Analizza nuovo spam"_s),
        item(u"mnuPopEliminati"_s, u"Posta eliminata..."_s),
        item(u"mnuPopAttivita"_s, u"Visualizza attività"_s),
        item(u"mnuPopWizard"_s, u"Configurazione guidata..."_s),
        item(u"mnuPopPersonalizza"_s, u"Opzioni..."_s, !m_hub.bSessioneAttiva()),
        separator(u"mnuPopSep3"_s),
        submenu(u"mnuWeb"_s, u"Risorse su web"_s,
                {item(u"mnuWebHome"_s, u"Home page"_s),
                 item(u"mnuWebForum"_s, u"Forum di supporto"_s),
                 item(u"mnuWebManuale"_s, u"Manuale on-line"_s),
                 submenu(u"mnuWebDown"_s, u"Download"_s,
                         {item(u"mnuWebDownUpdate"_s, u"Upgrade programma"_s),
                          item(u"mnuWebDownRules"_s, u"Regole di sistema"_s),
                          item(u"mnuWebDownManuale"_s, u"Manuale"_s)})}),
        separator(u"mnuPopSep4"_s),
        item(u"mnuPopChiudi"_s, u"Disattiva Nettoria"_s),
    };
}

void TrayMenu::trigger(const QString& name) {
    // Dial-up names carry a number, so they are parsed first. Every other name is compared whole,
    // and a name that matches none does nothing.
    if (const int entry = dialupEntry(name); entry >= 0)
        m_hub.dialup().mnuPopRASConn(entry);
    else if (name == u"mnuPopRASChiudi")
        m_hub.dialup().mnuPopRASChiudi();
    else if (name == u"mnuPopRASConfig")
        emit optionsRequested(kDialupTab);
    else if (name == u"mnuPopAddFrom")
        m_editors.From.Nuovo();
    else if (name == u"mnuPopAddFriend")
        m_editors.Friends.Nuovo();
    else if (name == u"mnuPopAddDomain")
        m_editors.Domain.Nuovo();
    else if (name == u"mnuPopAddSubj")
        m_editors.Subj.Nuovo();
    else if (name == u"mnuPopAddText")
        m_editors.Testo.Nuovo();
    else if (name == u"mnuPopAnalisi")
        emit analysisRequested();
    else if (name == u"mnuPopEliminati")
        emit deletedMailRequested();
    else if (name == u"mnuPopAttivita")
        emit statusPanelRequested();
    else if (name == u"mnuPopWizard")
        m_hub.ui().showWizard(false);
    else if (name == u"mnuPopPersonalizza") {
        // A session may have begun since the menu was drawn.
        if (!m_hub.bSessioneAttiva())
            emit optionsRequested(-1);
    } else if (name == u"mnuWebHome")
        openWeb(u"Home"_s);
    else if (name == u"mnuWebForum")
        openWeb(u"Forum"_s);
    else if (name == u"mnuWebManuale")
        openWeb(u"Manuale"_s);
    else if (name == u"mnuWebDownUpdate")
        openWeb(u"UpdEXE"_s);
    else if (name == u"mnuWebDownRules")
        mnuWebDownRules();
    else if (name == u"mnuWebDownManuale")
        openWeb(u"DownMan"_s);
    else if (name == u"mnuPopChiudi")
        m_hub.Disattiva();
}

void TrayMenu::EventoTray(int tipoEvento) {
    // Any other mouse message returns before the spam state is touched.
    if (tipoEvento != kRightButtonUp && tipoEvento != kLeftDoubleClick)
        return;
    // For both accepted messages, the spam flag is cleared and the icon reset before either signal
    // is emitted.
    m_hub.setSpamRicevuto(false);
    m_hub.ResetIcon();
    if (tipoEvento == kRightButtonUp)
        emit menuRequested();
    else
        emit statusPanelRequested();
}

void TrayMenu::openWeb(const QString& field) {
    // The hub gives the address for a named field such as "Home" or "UpdRegole", and the opener
    // only receives that address.
    m_opener.ApriIndirizzoWeb(m_hub.webAddress(field));
}

void TrayMenu::mnuWebDownRules() {
    // The installed rules version is shown first, so that it can be compared with the site's. The
    // download page is opened only after the message box call returns.
    m_hub.ui().messageBox(
        u"L'attuale versione delle regole di sistema è la "_s + m_hub.sVersioneRegole() +
            u"\r\n\r\nAccedere al sito e prelevare l'aggiornamento solamente "
            u"se il numero di versione è superiore.",
        UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
    openWeb(u"UpdRegole"_s);
}

} // namespace nettoria

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace nettoria {

class ListaRegole;
class UiPort;
struct RuleFiles;
struct RuleLists;

// The search for an entry already present: compares `text` in lower case with each entry's
// rule text (outer blanks, case and the system prefix ignored). The first equal entry
// becomes the current one and its check state is the answer; false when none is equal.
bool CercaRegola(const QString& text, ListaRegole& list);

// Stores entry `item`'s new check state as the list's ItemCheck does: a friend directly
// under its text in the user file, any other entry through RegistraRegola.
void StoreItemCheck(const ListaRegole& list, int item, const RuleFiles& files);

// A plain e-mail address, as a friend is added without being typed in: a local part of
// ASCII letters, digits and !#$%&'*+-/?^_`|~. (no "=", braces, quotes, blanks or control
// characters), one "@", and a domain of at least two labels of letters, digits and "-",
// none empty; 254 characters at most. Friends match anywhere in the sender, so a one-label
// domain ("a@it") would match strangers.
bool IsPlainAddress(QStringView address);

// Adds `address` to the friends list in memory, checked, as the friends editor would: the
// next message judged sees it. Nothing is written: StoreFriends does that. Nothing is added
// for an address that is not plain, an entry equal to it but for case (checked or not), or
// an address the filter already takes for a friend's. The current entry stays the same.
// True when it was added.
bool AddFriend(const QString& address, ListaRegole& friends);

// Writes the friends `addresses` as the list holds them now (key with "1" when checked, "0"
// when not) into the user file, with one rewrite of it; an address no longer in the list
// is not written.
void StoreFriends(const QStringList& addresses, const ListaRegole& friends, const RuleFiles& files);

// The editor of one rule list, as the options window's tab and the tray's "Inserisci" items
// use it. The six lists differ only by a table of texts and checks; questions and messages
// go through the UI port with the application title.
class RuleEditor : public QObject {
    Q_OBJECT
public:
    enum class Kind { From, Domain, Subj, Testo, Friends, TLD };

    RuleEditor(Kind kind, ListaRegole& list, const RuleFiles& files, UiPort& ui,
               std::function<QString()> title, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    ListaRegole& list() { return m_list; }

    // The tab's controls: names ("lstFrom", "cmdFromNuovo", "cmdFromCancella") and texts.
    QString listName() const;
    QString nuovoName() const;
    QString cancellaName() const;
    QString listTip() const;
    QString nuovoTip() const;
    QString cancellaTip() const;
    QString description() const;
    // The add action's input box.
    QString inputTitle() const;
    QString prompt() const;

    // Nuovo: asks for a rule, refuses what the list does not take, writes the key with "1"
    // and adds the entry checked and current; then AbilitaBottoni.
    void Nuovo();
    // Cancella on the current entry: a system rule (in the lists that have them) only has
    // its state stored; any other entry is removed, key first, after a Yes to the question.
    void Cancella();
    // The Cancella button's enabled state from the current entry.
    void AbilitaBottoni();
    bool cmdCancellaEnabled() const { return m_cancellaEnabled; }
    // Click of the list: entry `index` (-1 none) becomes the current one.
    void Click(int index);
    // KeyUp of the list: Qt::Key_Insert runs Nuovo, Qt::Key_Delete Cancella.
    void KeyUp(int key);

    // The steps the analysis window shares. When `text` is already present and checked,
    // shows this list's "already present" message and returns true.
    bool giaPresente(const QString& text);
    // Writes `text` with "1" into the list's section of the user file, then adds it to the
    // list checked and current.
    void aggiungi(const QString& text);
    // An error box with the application title.
    void errore(const QString& message);
    // An information box with the application title.
    void informa(const QString& message);

signals:
    void cmdCancellaEnabledChanged(bool enabled);
    // The list's current entry was moved by an action (-1 none).
    void currentChanged(int index);

private:
    Kind m_kind;
    ListaRegole& m_list;
    const RuleFiles& m_files;
    UiPort& m_ui;
    std::function<QString()> m_title;
    bool m_cancellaEnabled = true; // every Cancella button starts enabled
};

// The six editors over the hub's lists.
struct RuleEditors {
    RuleEditors(RuleLists& lists, const RuleFiles& files, UiPort& ui,
                const std::function<QString()>& title);
    RuleEditor From;
    RuleEditor Domain;
    RuleEditor Subj;
    RuleEditor Testo;
    RuleEditor Friends;
    RuleEditor TLD;
};

} // namespace nettoria

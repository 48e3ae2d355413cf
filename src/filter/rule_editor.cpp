/*
 * Editors for the six rule lists. A per-kind Traits table supplies each editor's control names,
 * texts and the checks a typed rule must pass. RuleEditor's actions run those checks, write the
 * rule's key into the list's section of the user file through ScriviIni, change the in-memory
 * ListaRegole, and report the current entry and the Cancella button's state through signals. The
 * free functions serve callers that have no editor: CercaRegola finds an equal entry,
 * StoreItemCheck and StoreFriends write check states, and IsPlainAddress with AddFriend adds a
 * friend in memory only.
 */
#include "filter/rule_editor.h"

#include "core/ini_file.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "filter/rule_files.h"
#include "filter/rule_index.h"
#include "filter/rule_list.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Line break used inside the multi-line prompts below.
const QString kCrLf = u"\r\n"_s;

// What sets one list's editor apart from the others.
struct Traits {
    QString name; // the part of the control names: lst<name>, cmd<name>Nuovo
    QString listTip;
    QString nuovoTip;
    QString cancellaTip;
    QString description;
    QString title;
    QString prompt;
    QString presentPrefix;         // the "already present" message up to the text
    QString questionPrefix;        // the deletion question up to the text
    bool addAt = false;            // "@" put in front before the search
    int minLength = 0;             // shorter answers refused
    bool dotted = false;           // "." refused in the answer and put in front of it
    bool refuseEquals = false;     // "=" refused after the search
    bool systemRules = false;      // Cancella spares system rules and only stores their state
    bool cancellaOnSystem = false; // Cancella enabled on a system rule
};

// Each table is a function-local static, built once on the first call, so the returned reference
// stays valid for the whole program. The lambdas fill the nine string fields in declaration order
// and then set the flags that differ from the defaults.
const Traits& traits(RuleEditor::Kind kind) {
    static const Traits from{
        u"From"_s,
        u"Elenco mittenti indesiderati"_s,
        u"Inserisci un nuovo mittente"_s,
        u"Cancella il mittente"_s,
        u"Selezionare i mittenti dai quali NON si desidera ricevere posta (NOTA: la stringa "
        u"verrà ricercata all'interno del nome e indirizzo del mittente, in qualunque "
        u"posizione!)"_s,
        u"Nuovo mittente"_s,
        u"Digitare il mittente da escludere."_s + kCrLf +
            u"E' possibile inserire indirizzi completi, porzioni di indirizzo, o comunque "
            u"parole che, se presenti nel nome mittente, devono indicare al programma di "
            u"cancellare il messaggio corrispondente.",
        u"Il mittente '"_s,
        u"Confermi la cancellazione di '"_s,
    };
    static const Traits domain = [] {
        Traits t{
            u"Domain"_s,
            u"Elenco dominiii indesiderati"_s,
            u"Inserisci un nuovo dominio"_s,
            u"Cancella il dominio"_s,
            u"Selezionare i dominii dai quali NON si desidera ricevere posta (NOTA: la stringa "
            u"verrà ricercata all'interno dell'indirizzo del mittente e dei server per i quali "
            u"il messaggio è transitato!)"_s,
            u"Nuovo dominio"_s,
            u"Digitare il dominio da escludere."_s + kCrLf +
                u"Omettere il carattere \"@\" dal dominio (es. scrivere \"esempio.it\" e non "
                u"\"@esempio.it\")",
            u"Il dominio '"_s,
            u"Confermi la cancellazione di '"_s,
        };
        t.addAt = true;
        t.refuseEquals = true;
        return t;
    }();
    static const Traits subj{
        u"Subj"_s,
        u"Elenco oggetti indesiderati"_s,
        u"Inserisci un nuovo oggetto"_s,
        u"Cancella l'oggetto"_s,
        u"Selezionare le stringhe che verranno ricercate (in qualunque posizione) all'interno "
        u"dell'oggetto dei messaggi."_s,
        u"Nuovo oggetto indesiderato"_s,
        u"Digitare l'oggetto da escludere."_s + kCrLf +
            u"NOTA BENE: la stringa specificata verrà ricercata in qualunque posizione "
            u"all'interno dell'oggetto, quindi si raccomanda di non inserire poche parole o che "
            u"potrebbero essere presenti nell'oggetto dei normali messaggi!",
        u"L'oggetto '"_s,
        u"Confermi la cancellazione di '"_s,
    };
    static const Traits testo = [] {
        Traits t{
            u"Testo"_s,
            u"Elenco oggetti indesiderati"_s,
            u"Inserisci un nuovo oggetto"_s,
            u"Cancella l'oggetto"_s,
            u"Le stringhe verranno ricercate in qualunque posizione in una delle linee "
            u"analizzate del corpo messaggio."_s,
            u"Nuovo testo indesiderato"_s,
            u"Digitare il testo da considerare non valido."_s + kCrLf + kCrLf +
                u"NOTA BENE: poiché il testo verrà ricercato all'interno di una SINGOLA linea di "
                u"testo, tra le prime del corpo messaggio, NON inserire pochi caratteri o "
                u"parole, in quanto questo filtro potrebbe facilmente interpretare come spam "
                u"messaggi validissimi!" +
                kCrLf + kCrLf +
                u"Inserire quindi almeno 3 o 4 parole, ed evitare se possibile parole di uso "
                u"frequente!",
            u"Il testo '"_s,
            u"Confermi la cancellazione del testo '"_s,
        };
        // Nuovo's error text says "almeno 8 caratteri" as a literal, so changing this value needs
        // that message changed too.
        t.minLength = 8;
        // Keeps Cancella enabled on Testo's system rules. Cancella then only stores their state
        // through RegistraRegola, because Testo is in hasSystemRules.
        t.cancellaOnSystem = true;
        return t;
    }();
    static const Traits friends = [] {
        Traits t{
            u"Friends"_s,
            u"Elenco mittenti affidabili (amici, mailing list...)"_s,
            u"inserisci un nuovo mittente"_s,
            u"Cancella il mittente"_s,
            u"Selezionare le stringhe che, se presenti in qualsiasi posizione all'interno del "
            u"nome ed indirizzo del mittente, permettono di riconoscere i mittenti affidabili e "
            u"gli amici."_s,
            u"Nuovo mittente affidabile"_s,
            u"Digitare l'indirizzo da considerare affidabile."_s + kCrLf +
                u"Se l'indirizzo specificato risulta presente (in qualsiasi posizione) nel campo "
                u"Mittente, impedirà la verifica di ogni altra regola e quindi tale tipo di "
                u"mesaggi non verrà mai cancellato.",
            u"Il mittente '"_s,
            u"Confermi la cancellazione di '"_s,
        };
        t.refuseEquals = true;
        t.cancellaOnSystem = true;
        return t;
    }();
    static const Traits tld = [] {
        Traits t{
            u"TLD"_s,
            u"Elenco oggetti indesiderati"_s,
            u"Inserisci un nuovo oggetto"_s,
            u"Cancella l'oggetto"_s,
            u"Selezionare i TLD dai quali NON si desidera ricevere posta (NOTA: verranno presi in "
            u"considerazione solo gli ultimi caratteri dei nomi host ed indirizzi!)"_s,
            u"Nuovo TLD indesiderato"_s,
            u"Digitare il TLD da escludere."_s + kCrLf +
                u"NOTA BENE: indicare solamente il top level domain, SENZA il punto!",
            u"Il TLD '"_s,
            u"Confermi la cancellazione del TLD '"_s,
        };
        // Nuovo refuses any "." and then puts one in front, so a typed "it" is stored and searched
        // as ".it", while "co.uk" is refused.
        t.dotted = true;
        t.cancellaOnSystem = true;
        return t;
    }();
    // TLD breaks out of the switch to the final return. A value outside the enumerators also gets
    // the TLD table, so every path returns a reference.
    switch (kind) {
    case RuleEditor::Kind::From:
        return from;
    case RuleEditor::Kind::Domain:
        return domain;
    case RuleEditor::Kind::Subj:
        return subj;
    case RuleEditor::Kind::Testo:
        return testo;
    case RuleEditor::Kind::Friends:
        return friends;
    case RuleEditor::Kind::TLD:
        break;
    }
    return tld;
}

// Friends and TLD count as having no system rules. Cancella on any of their entries, even one with
// the system prefix, goes to the delete question.
bool hasSystemRules(RuleEditor::Kind kind) {
    return kind != RuleEditor::Kind::Friends && kind != RuleEditor::Kind::TLD;
}

// A user rule: its key with "1" into the list's section of the user file, then the entry,
// checked. Returns the entry's index.
int insertUserRule(const QString& text, ListaRegole& list, const RuleFiles& files) {
    // The key is written before the entry is added. The row returned by add is the one that gets
    // checked.
    ScriviIni(list.section(), text, u"1"_s, files.sFileUtente);
    const int row = list.add(text);
    list.setAttiva(row, true);
    return row;
}

} // namespace

// Only the entries are trimmed; the needle is only lowered. So "OFFERTA" equals an entry "
// Offerta ", but " offerta" equals nothing.
bool CercaRegola(const QString& text, ListaRegole& list) {
    const QString needle = text.toLower();
    for (int i = 0; i < list.count(); ++i) {
        QString entry = list.dicitura(i).trimmed().toLower();
        if (entry.startsWith(ListaRegole::kSystemPrefix))
            entry.remove(0, ListaRegole::kSystemPrefix.size());
        if (entry == needle) {
            // The equal entry becomes current even when it is unchecked, and the answer is then
            // false. giaPresente relies on this move to emit currentChanged.
            list.setCorrente(i);
            return list.attiva(i);
        }
    }
    return false;
}

void StoreItemCheck(const ListaRegole& list, int item, const RuleFiles& files) {
    // Friends store the check state directly under the entry's text as "1" or "0". An out-of-range
    // item writes nothing. Every other section goes through RegistraRegola with the item as given.
    if (list.section() != u"Friends") {
        RegistraRegola(list.section(), list, item, files);
        return;
    }
    if (item < 0 || item >= list.count())
        return;
    ScriviIni(list.section(), list.dicitura(item), list.attiva(item) ? u"1"_s : u"0"_s,
              files.sFileUtente);
}

bool IsPlainAddress(QStringView address) {
    constexpr qsizetype kMaxAddress = 254;
    const qsizetype at = address.indexOf(u'@');
    // indexOf gives -1 when there is no "@" and 0 for an empty local part; both are refused. A
    // second "@" falls into the domain, where the label check refuses it.
    if (at <= 0 || address.size() > kMaxAddress)
        return false;
    const auto letterOrDigit = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    for (const QChar c : address.first(at)) {
        if (!letterOrDigit(c) && !QStringView(u"!#$%&'*+-/?^_`|~.").contains(c))
            return false;
    }
    const QStringView domain = address.sliced(at + 1);
    qsizetype labels = 0;
    for (const QStringView label : domain.tokenize(u'.')) {
        if (label.isEmpty())
            return false;
        for (const QChar c : label) {
            if (!letterOrDigit(c) && c != u'-')
                return false;
        }
        ++labels;
    }
    return labels >= 2;
}

bool AddFriend(const QString& address, ListaRegole& friends) {
    if (!IsPlainAddress(address))
        return false;
    // What CercaRegolaNelTesto would answer, found by one pass over the entries: its search
    // index would be rebuilt for every addition.
    const QByteArray text = address.toLower().toUtf8();
    bool occurrenceSeen = false;
    for (int i = 0; i < friends.count(); ++i) {
        const QString& entry = friends.dicitura(i);
        if (entry.trimmed().compare(address, Qt::CaseInsensitive) == 0)
            return false;
        if (occurrenceSeen)
            continue;
        const QByteArray searched = RuleIndex::searchText(entry);
        if (searched.isEmpty() || text.contains(searched)) {
            occurrenceSeen = true;
            if (friends.attiva(i))
                return false;
        }
    }
    friends.add(address, true);
    return true;
}

void StoreFriends(const QStringList& addresses, const ListaRegole& friends,
                  const RuleFiles& files) {
    // Keyed by the exact entry text with no case folding; a later duplicate overwrites an earlier
    // one. An address has to match an entry's text exactly to be written.
    QHash<QString, bool> attiva;
    for (int i = 0; i < friends.count(); ++i)
        attiva.insert(friends.dicitura(i), friends.attiva(i));
    QList<std::pair<QString, QString>> values;
    for (const QString& address : addresses) {
        const auto entry = attiva.constFind(address);
        if (entry != attiva.cend())
            values.append({address, *entry ? u"1"_s : u"0"_s});
    }
    // All pairs go to ScriviIni in one call rather than one write per address.
    ScriviIni(friends.section(), values, files.sFileUtente);
}

RuleEditor::RuleEditor(Kind kind, ListaRegole& list, const RuleFiles& files, UiPort& ui,
                       std::function<QString()> title, QObject* parent)
    : QObject(parent), m_kind(kind), m_list(list), m_files(files), m_ui(ui),
      m_title(std::move(title)) {}

QString RuleEditor::listName() const {
    return u"lst"_s + traits(m_kind).name;
}

QString RuleEditor::nuovoName() const {
    return u"cmd"_s + traits(m_kind).name + u"Nuovo";
}

QString RuleEditor::cancellaName() const {
    return u"cmd"_s + traits(m_kind).name + u"Cancella";
}

QString RuleEditor::listTip() const {
    return traits(m_kind).listTip;
}

QString RuleEditor::nuovoTip() const {
    return traits(m_kind).nuovoTip;
}

QString RuleEditor::cancellaTip() const {
    return traits(m_kind).cancellaTip;
}

QString RuleEditor::description() const {
    return traits(m_kind).description;
}

QString RuleEditor::inputTitle() const {
    return traits(m_kind).title;
}

QString RuleEditor::prompt() const {
    return traits(m_kind).prompt;
}

// The order of steps matters. "@" is added before the length check, so it counts toward the
// length. The TLD dot is added before the search, so ".it" is what gets looked up. "=" is refused
// only after the search, so the "already present" message takes precedence. Example for Domain:
// "esempio.it" becomes "@esempio.it". An empty answer skips every step except AbilitaBottoni.
void RuleEditor::Nuovo() {
    const Traits& t = traits(m_kind);
    QString text = m_ui.inputBox(t.prompt, t.title, QString());
    if (!text.isEmpty()) {
        if (t.addAt && !text.startsWith(u'@'))
            text.prepend(u'@');
        if (text.size() < t.minLength) {
            errore(u"Il testo non può essere così corto, scrivere almeno 8 caratteri!"_s);
            return;
        }
        if (t.dotted) {
            if (text.contains(u'.')) {
                errore(u"Il campo non può contenere il punto '.'!"_s);
                return;
            }
            text.prepend(u'.');
        }
        if (giaPresente(text))
            return;
        if (t.refuseEquals && text.contains(u'=')) {
            errore(u"Il campo non può contenere il segno '='!"_s);
            return;
        }
        aggiungi(text);
    }
    AbilitaBottoni();
}

void RuleEditor::Cancella() {
    // A current index outside the list does nothing except refresh the button.
    const int current = m_list.Corrente();
    if (current >= 0 && current < m_list.count()) {
        const QString dicitura = m_list.dicitura(current);
        if (hasSystemRules(m_kind) && ListaRegole::isSystemRule(dicitura)) {
            // A system rule is never removed here; its entry's state is stored and no question is
            // asked.
            RegistraRegola(m_list.section(), m_list, current, m_files);
        } else if (m_ui.messageBox(traits(m_kind).questionPrefix + dicitura + u"'?",
                                   UiPort::Icon::Question, UiPort::Buttons::YesNo,
                                   UiPort::Answer::No, m_title()) == UiPort::Answer::Yes) {
            // The key is written with an empty value before the entry leaves the list. Afterwards
            // the list's own current index is reported.
            ScriviIni(m_list.section(), dicitura, QString(), m_files.sFileUtente);
            m_list.remove(current);
            emit currentChanged(m_list.Corrente());
        }
    }
    AbilitaBottoni();
}

void RuleEditor::AbilitaBottoni() {
    const int current = m_list.Corrente();
    // Enabled only when there is a current entry, and for a system rule only when the kind has
    // cancellaOnSystem.
    const bool enabled =
        current >= 0 && current < m_list.count() &&
        (traits(m_kind).cancellaOnSystem || !ListaRegole::isSystemRule(m_list.dicitura(current)));
    // Emits only on a change. Since m_cancellaEnabled starts true, the first call with no current
    // entry emits false.
    if (enabled == m_cancellaEnabled)
        return;
    m_cancellaEnabled = enabled;
    emit cmdCancellaEnabledChanged(enabled);
}

void RuleEditor::Click(int index) {
    // An index outside the list becomes -1, meaning no current entry.
    m_list.setCorrente(index >= 0 && index < m_list.count() ? index : -1);
    AbilitaBottoni();
}

void RuleEditor::KeyUp(int key) {
    if (key == Qt::Key_Insert)
        Nuovo();
    else if (key == Qt::Key_Delete)
        Cancella();
}

bool RuleEditor::giaPresente(const QString& text) {
    const int before = m_list.Corrente();
    const bool present = CercaRegola(text, m_list);
    // The search makes an equal entry the current one: the list shows it.
    if (m_list.Corrente() != before)
        emit currentChanged(m_list.Corrente());
    if (!present)
        return false;
    // For TLD the leading dot added by Nuovo is dropped from the message, so ".it" is shown as
    // "it".
    const QString shown = traits(m_kind).dotted ? text.mid(1) : text;
    errore(traits(m_kind).presentPrefix + shown + u"' è già presente.");
    return true;
}

void RuleEditor::aggiungi(const QString& text) {
    // The new row is made current and reported. The Cancella button is not refreshed here; Nuovo
    // calls AbilitaBottoni afterwards.
    const int row = insertUserRule(text, m_list, m_files);
    m_list.setCorrente(row);
    emit currentChanged(row);
}

void RuleEditor::errore(const QString& message) {
    m_ui.messageBox(message, UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                    m_title());
}

void RuleEditor::informa(const QString& message) {
    m_ui.messageBox(message, UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                    m_title());
}

// Each editor is bound to its own list in the hub, and each keeps its own copy of the title
// callback.
RuleEditors::RuleEditors(RuleLists& lists, const RuleFiles& files, UiPort& ui,
                         const std::function<QString()>& title)
    : From(RuleEditor::Kind::From, lists.lstFrom, files, ui, title),
      Domain(RuleEditor::Kind::Domain, lists.lstDomain, files, ui, title),
      Subj(RuleEditor::Kind::Subj, lists.lstSubj, files, ui, title),
      Testo(RuleEditor::Kind::Testo, lists.lstTesto, files, ui, title),
      Friends(RuleEditor::Kind::Friends, lists.lstFriends, files, ui, title),
      TLD(RuleEditor::Kind::TLD, lists.lstTLD, files, ui, title) {}

} // namespace nettoria

/*
 * Holds the state of a five-page setup wizard and maps the control names used by a window or
 * terminal front end onto calls on it. The constructor reads the hub's options, the dial-up
 * entries and the stored level. Clicks and typing then update private fields and emit changed with
 * an empty name, so the view rereads everything through value, enabled and items. Before the last
 * page, only per-entry server edits reach the dial-up tab. cmdNext on the last page writes the
 * connection type, the default server and the level's option table, records the run and the level
 * in the settings file, and emits closed.
 */
#include "hub/setup_wizard.h"

#include "core/ini_file.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "dialup/dialup.h"
#include "dialup/dialup_tab.h"
#include "hub/nettoria.h"

#include <QFileInfo>
#include <QVariant>
#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Section name used for both wizard keys in the settings file.
const QString kNettoria = u"Nettoria"_s;

// The window's controls that the model fills or switches, in the order of Control.
const std::array<QString, 13> kControlNames = {
    u"tabWizard"_s,      u"cmdBack"_s,        u"cmdNext"_s,     u"optRAS0"_s,    u"optRAS1"_s,
    u"fraRAS"_s,         u"txtDefaultSMTP"_s, u"lstRAS"_s,      u"lblRASNome"_s, u"txtRASSMTP"_s,
    u"cmdRASModifica"_s, u"sldLivello"_s,     u"lblDescrLiv"_s,
};

// One row of the level table: an option control and its value at levels 0, 1 and 2.
struct LevelRow {
    Option option;
    // Indexed by m_level, which scrollSldLivello keeps in 0..2, so every row needs exactly three
    // values; for example, level 1 sets vscMaxDest to 30 and txtAnalizzaTesto to "20".
    std::array<QVariant, 3> values;
};

// The rows in the order they are set.
const std::vector<LevelRow>& levelTable() {
    // The function-local static is built once, on the first call. applyLevel walks it in this
    // order and at level 2 swaps only the chkTLD and chkRubrica rows.
    static const std::vector<LevelRow> rows = {
        {Option::chkNoFrom, {1, 1, 1}},
        {Option::chkNoTo, {0, 1, 1}},
        {Option::chkSelf, {0, 0, 1}},
        {Option::chkMaxDest, {0, 1, 1}},
        {Option::vscMaxDest, {50, 30, 10}},
        {Option::chkNoSubj, {0, 0, 1}},
        {Option::chkSubjSpaces, {1, 1, 1}},
        {Option::chkSaveHeaders, {0, 1, 1}},
        {Option::chkSaveBody, {1, 0, 1}},
        {Option::chkFrom, {1, 1, 1}},
        {Option::chkDomain, {1, 1, 1}},
        {Option::chkSubj, {1, 1, 1}},
        {Option::chkTLD, {0, 1, 1}},
        {Option::chkRubrica, {0, 1, 1}},
        {Option::txtAnalizzaTesto, {u"0"_s, u"20"_s, u"50"_s}},
    };
    return rows;
}

} // namespace

SetupWizard::SetupWizard(Nettoria& hub, QObject* parent) : FormModel(parent), m_hub(hub) {
    const auto& entries = m_hub.dialup().ElencoRAS();
    // With no entries the dial-up choice stays disabled, so clickOptRAS(1) is refused below.
    m_optRAS1Enabled = !entries.isEmpty();
    // Dial-up is selected only when entries exist and the stored option asks for it; otherwise the
    // connection is permanent. This call also sets whether the server field is enabled.
    clickOptRAS(m_optRAS1Enabled && m_hub.options().chkUsaRAS() ? 1 : 0);
    // Names are copied in entry order, so list index i matches ElencoRAS()[i], which clickLstRAS
    // and cmdNext rely on.
    for (const VoceRAS& voce : entries)
        m_lstRAS << voce.Nome;
    m_txtDefaultSMTP = m_hub.options().txtDefaultSMTP();
    // A stored level outside the slider's range is taken to its nearer end.
    const qint64 level =
        LeadingNumber(LeggiIni(kNettoria, u"WizardLevel"_s, u"2"_s, m_hub.options().iniFile()));
    // The third argument to LeggiIni is "2" for the default. The clamp maps a stored 7 to 2 and a
    // stored -1 to 0.
    scrollSldLivello(int(std::clamp<qint64>(level, 0, 2)));
}

QString SetupWizard::cmdNextCaption() const {
    // Page index 4 is the last page; there cmdNext applies the settings instead of advancing.
    return m_page == kPages - 1 ? u"Fine"_s : u"&Avanti >"_s;
}

void SetupWizard::clickOptRAS(int i) {
    // Refused while no entries existed at construction: the state is left unchanged and no signal
    // is emitted.
    if (i == 1 && !m_optRAS1Enabled)
        return;
    // Any value other than 1 counts as permanent, so clickOptRAS(5) selects 0.
    m_optRAS = i == 1 ? 1 : 0;
    // Dial-up enables the server field even before an entry is picked; permanent disables it.
    m_txtRASSMTPEnabled = m_optRAS == 1;
    emit changed(QString());
}

void SetupWizard::clickLstRAS(int index) {
    const auto& entries = m_hub.dialup().ElencoRAS();
    // The index is checked against both the live entries and the list loaded at construction,
    // because the two can differ in length. An index of -1 or one past either end is ignored.
    if (index < 0 || index >= entries.size() || index >= m_lstRAS.size())
        return;
    m_lstRASIndex = index;
    m_lblRASNome = entries[index].Nome;
    m_txtRASSMTP = entries[index].SMTP;
    // Keeps the tab's selection in step, so the later setText and cmdRASModifica calls act on this
    // same entry.
    m_hub.dialup().tab().selectEntry(index);
    m_txtRASSMTPEnabled = true;
    emit changed(QString());
}

void SetupWizard::typeTxtRASSMTP(const QString& text) {
    // The button follows the selection alone, so it is enabled even when the text is refused.
    m_cmdRASModificaEnabled = m_lstRASIndex >= 0;
    if (!AcceptsServer(text)) {
        // The field keeps what was typed; only the button follows.
        emit enabledChanged(name(Control::cmdRASModifica), m_cmdRASModificaEnabled);
        return;
    }
    m_txtRASSMTP = text;
    // Accepted text also goes to the tab's field; it is stored in the entry only when
    // cmdRASModifica runs.
    m_hub.dialup().tab().setText(DialupTab::Field::txtRASSMTP, text);
    emit changed(QString());
}

void SetupWizard::setTxtDefaultSMTP(const QString& text) {
    // Both refused text and unchanged text return silently, which avoids a refresh on every
    // keystroke that changes nothing.
    if (!AcceptsServer(text) || text == m_txtDefaultSMTP)
        return;
    m_txtDefaultSMTP = text;
    emit changed(QString());
}

void SetupWizard::cmdRASModifica() {
    m_hub.dialup().tab().cmdRASModifica();
    // Stays disabled until the next typing in the server field with an entry selected.
    m_cmdRASModificaEnabled = false;
    emit changed(QString());
}

void SetupWizard::scrollSldLivello(int value) {
    // Out-of-range values are clamped, so 3 becomes 2 and -1 becomes 0; step relies on this.
    m_level = std::clamp(value, 0, 2);
    emit changed(QString());
}

// Any value outside 0..2 gets the fallback text, although lblDescrLiv always passes the clamped
// level.
QString SetupWizard::levelDescription(int value) {
    switch (value) {
    case 0:
        return u"Basso livello di protezione, minima probabilità di errore (non consigliato). "
               u"Nettoria non effettuerà la maggior parte dei controlli euristici, quindi molti "
               u"messaggi indesiderati rischiano di rimanere nella mailbox."_s;
    case 1:
        return u"Livello medio di protezione, media probabilità di errore. Questa impostazione "
               u"comprende molti dei filtri più frequentemente utilizzati e quindi garantisce un "
               u"buon livello di protezione."_s;
    case 2:
        return u"Alto livello di protezione (consigliato). Sebbene questa configurazione abbia "
               u"una maggiore probabilità di errore, si consiglia di mantenere il livello alto in "
               u"quanto utilizzando la lista 'Amici' è possibile specificare al programma tutti "
               u"gli indirizzi affidabili ossia dai quali verranno sempre accettate le mail, "
               u"anche se queste dovessero contenere caratteristiche tipiche dello spam!"_s;
    default:
        return u"Livello non definito."_s;
    }
}

void SetupWizard::cmdNext() {
    // The checks run only when leaving page 1 with dial-up chosen; with permanent chosen the
    // wizard advances freely.
    if (m_page == 1 && m_optRAS == 1) {
        const auto warn = [this](const QString& text) {
            m_hub.ui().messageBox(text, UiPort::Icon::Warning, UiPort::Buttons::Ok,
                                  UiPort::Answer::Ok, u"Attenzione!"_s);
        };
        if (m_lstRAS.isEmpty()) {
            warn(u"Non esiste alcuna connessione di accesso remoto configurata!"_s);
            return;
        }
        const auto& entries = m_hub.dialup().ElencoRAS();
        // Only as many live entries as the list shows are examined; mid returns fewer when fewer
        // live entries exist.
        const auto checked = entries.mid(0, m_lstRAS.size());
        // Passes as soon as one examined entry has a non-empty server, so two entries with empty
        // servers fail and one with a server passes.
        if (std::none_of(checked.begin(), checked.end(),
                         [](const VoceRAS& voce) { return !voce.SMTP.isEmpty(); })) {
            warn(u"Non hai definito alcun server SMTP!"_s);
            return;
        }
    }
    // Pages 0 to 3 advance; page 4 falls through to applying the settings.
    if (m_page < kPages - 1) {
        ++m_page;
        emit changed(QString());
        return;
    }

    Options& options = m_hub.options();
    // The options are written first and the level table second. Then comes the "Wizard" flag that
    // Activate tests, then the level that the constructor reads back.
    options.setValue(Option::chkUsaRAS, m_optRAS == 1 ? 1 : 0);
    options.setValue(Option::txtDefaultSMTP, m_txtDefaultSMTP);
    applyLevel();
    ScriviIni(kNettoria, u"Wizard"_s, u"1"_s, options.iniFile());
    ScriviIni(kNettoria, u"WizardLevel"_s, QString::number(m_level), options.iniFile());
    // Runs before the final message, so scripts that clear the flag skip the question.
    if (m_asksToLearn)
        m_hub.learning().askToLearn();
    m_hub.ui().messageBox(
        u"Le impostazioni sono state registrate e sono attive, buona lotta allo spam!"_s,
        UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
    emit closed();
}

void SetupWizard::applyLevel() {
    // Pointers into the static table let two rows be reordered without copying or changing the
    // table.
    std::vector<const LevelRow*> order;
    for (const LevelRow& row : levelTable())
        order.push_back(&row);
    // The high level sets the address book before the TLD filter.
    if (m_level == 2) {
        const auto at = [&order](Option option) {
            return std::find_if(order.begin(), order.end(),
                                [option](const LevelRow* row) { return row->option == option; });
        };
        // Both options are in the table, so neither search returns end. After the swap, chkRubrica
        // is set just before chkTLD at level 2; the other levels keep table order.
        std::iter_swap(at(Option::chkTLD), at(Option::chkRubrica));
    }
    Options& options = m_hub.options();
    for (const LevelRow* row : order) {
        options.setValue(row->option, row->values[m_level]);
        // The lowest level leaves the recipient count off: the scroll bar's 50 is only
        // where the check starts again.
        if (m_level == 0 && row->option == Option::vscMaxDest) {
            const OptionRow& maxDest = Options::row(Option::vscMaxDest);
            ScriviIni(maxDest.section, maxDest.key, u"0"_s, options.iniFile());
        }
    }
}

void SetupWizard::cmdBack() {
    // Back on page 0 does nothing and emits nothing.
    if (m_page > 0) {
        --m_page;
        emit changed(QString());
    }
}

void SetupWizard::cmdCancel() {
    // Nothing is written, so the "Wizard" key stays unset and Activate keeps sounding next time.
    emit closed();
}

void SetupWizard::Activate() {
    // Any non-empty "Wizard" value, such as the "1" cmdNext writes, counts as completed.
    if (!LeggiIni(kNettoria, u"Wizard"_s, QString(), m_hub.options().iniFile()).isEmpty())
        return;
    // The sound file is looked for in the hub's folder; when it is missing, a beep is used
    // instead.
    const QString sound = m_hub.folder() + u"/spam.wav";
    if (QFileInfo::exists(sound))
        m_hub.ui().playSound(sound);
    else
        m_hub.ui().beep();
}

QString SetupWizard::linkAddress(const QString& control) {
    const QString& base = Nettoria::kWebBase;
    // Both manual labels open the same address.
    if (control == u"lblManuale" || control == u"lblManuale1")
        return base + u"manuale/";
    if (control == u"lblForum")
        return base + u"forum.htm";
    if (control == u"lblHome")
        return base;
    if (control == u"imgBrivolta")
        return Nettoria::kWebSite;
    // For an unknown name the result is empty, and openLink then does nothing.
    return QString();
}

void SetupWizard::openLink(const QString& control) {
    const QString address = linkAddress(control);
    if (!address.isEmpty())
        m_hub.ui().openDocument(address);
}

std::optional<SetupWizard::Control> SetupWizard::controlNamed(const QString& name) {
    // The position in kControlNames becomes the enum value, so the array must list names in
    // Control's declaration order.
    const auto it = std::find(kControlNames.begin(), kControlNames.end(), name);
    if (it == kControlNames.end())
        return std::nullopt;
    return Control(it - kControlNames.begin());
}

const QString& SetupWizard::name(Control control) {
    // Indexes without a bounds check, so it must only be given declared Control values.
    return kControlNames[size_t(control)];
}

QVariant SetupWizard::value(const QString& name) const {
    const auto control = controlNamed(name);
    if (!control)
        return QVariant();
    switch (*control) {
    case Control::tabWizard:
        return m_page;
    case Control::cmdNext:
        return cmdNextCaption();
    case Control::optRAS0:
        // The radio pair reads as 1 and 0, and exactly one of the two is 1.
        return m_optRAS == 0 ? 1 : 0;
    case Control::optRAS1:
        return m_optRAS == 1 ? 1 : 0;
    case Control::txtDefaultSMTP:
        return m_txtDefaultSMTP;
    case Control::lstRAS:
        return m_lstRASIndex;
    case Control::lblRASNome:
        return m_lblRASNome;
    case Control::txtRASSMTP:
        return m_txtRASSMTP;
    case Control::sldLivello:
        return m_level;
    case Control::lblDescrLiv:
        return lblDescrLiv();
    case Control::cmdBack:
    case Control::fraRAS:
    case Control::cmdRASModifica:
        // These controls have only an enabled state, so they yield an empty QVariant.
        break;
    }
    return QVariant();
}

void SetupWizard::setValue(const QString& name, const QVariant& value) {
    const auto control = controlNamed(name);
    if (!control)
        return;
    switch (*control) {
    case Control::optRAS0:
    case Control::optRAS1:
        // Only a radio being turned on selects. A 0 is ignored, since the other radio's 1 makes
        // the choice.
        if (value.toInt() == 1)
            clickOptRAS(control == Control::optRAS1 ? 1 : 0);
        break;
    case Control::txtDefaultSMTP:
        setTxtDefaultSMTP(value.toString());
        break;
    case Control::lstRAS:
        // Writing back the current index is skipped, so it causes no reselection on the tab and no
        // signal.
        if (value.toInt() != m_lstRASIndex)
            clickLstRAS(value.toInt());
        break;
    case Control::txtRASSMTP:
        typeTxtRASSMTP(value.toString());
        break;
    case Control::sldLivello:
        // As with the list, writing back the current level emits nothing.
        if (value.toInt() != m_level)
            scrollSldLivello(value.toInt());
        break;
    // Labels, buttons and the page are read-only through this path.
    default:
        break;
    }
}

std::optional<bool> SetupWizard::enabled(const QString& name) const {
    const auto control = controlNamed(name);
    if (!control)
        return std::nullopt;
    switch (*control) {
    case Control::cmdBack:
        return cmdBackEnabled();
    case Control::optRAS1:
        return optRAS1Enabled();
    case Control::fraRAS:
        return fraRASEnabled();
    case Control::txtDefaultSMTP:
        return txtDefaultSMTPEnabled();
    case Control::lstRAS:
        return lstRASEnabled();
    case Control::txtRASSMTP:
        return txtRASSMTPEnabled();
    case Control::cmdRASModifica:
        return cmdRASModificaEnabled();
    default:
        // A control with no enabled rule yields nullopt, which leaves the view's own state in
        // place.
        return std::nullopt;
    }
}

void SetupWizard::leftField(const QString& name) {
    const auto control = controlNamed(name);
    // Naming the field lets the view refill just that field with the kept server after refused
    // typing.
    if (control == Control::txtDefaultSMTP || control == Control::txtRASSMTP)
        emit changed(name);
}

QStringList SetupWizard::items(const QString& name) const {
    return controlNamed(name) == Control::lstRAS ? m_lstRAS : QStringList();
}

std::optional<FormModel::Range> SetupWizard::range(const QString& name) const {
    if (controlNamed(name) != Control::sldLivello)
        return std::nullopt;
    // These bounds and the step of 1 match the clamp in scrollSldLivello.
    return Range{0, 2, 1};
}

void SetupWizard::step(const QString& name, int steps) {
    // Steps past either end are clamped, so level 1 plus 5 steps gives 2.
    if (controlNamed(name) == Control::sldLivello)
        scrollSldLivello(m_level + steps);
}

} // namespace nettoria

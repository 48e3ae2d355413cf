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

const QString kNettoria = u"Nettoria"_s;

// One row of the level table: an option control and its value at levels 0, 1 and 2.
struct LevelRow {
    QString control;
    std::array<QVariant, 3> values;
};

// The rows in the order they are set.
const std::vector<LevelRow>& levelTable() {
    static const std::vector<LevelRow> rows = {
        {u"chkNoFrom"_s, {1, 1, 1}},
        {u"chkNoTo"_s, {0, 1, 1}},
        {u"chkSelf"_s, {0, 0, 1}},
        {u"chkMaxDest"_s, {0, 1, 1}},
        {u"vscMaxDest"_s, {50, 30, 10}},
        {u"chkNoSubj"_s, {0, 0, 1}},
        {u"chkSubjSpaces"_s, {1, 1, 1}},
        {u"chkSaveHeaders"_s, {0, 1, 1}},
        {u"chkSaveBody"_s, {1, 0, 1}},
        {u"chkFrom"_s, {1, 1, 1}},
        {u"chkDomain"_s, {1, 1, 1}},
        {u"chkSubj"_s, {1, 1, 1}},
        {u"chkTLD"_s, {0, 1, 1}},
        {u"chkRubrica"_s, {0, 1, 1}},
        {u"txtAnalizzaTesto"_s, {u"0"_s, u"20"_s, u"50"_s}},
    };
    return rows;
}

} // namespace

SetupWizard::SetupWizard(Nettoria& hub, QObject* parent) : QObject(parent), m_hub(hub) {
    const auto& entries = m_hub.dialup().ElencoRAS;
    m_optRAS1Enabled = !entries.isEmpty();
    clickOptRAS(m_optRAS1Enabled && m_hub.options().chkUsaRAS() ? 1 : 0);
    for (const VoceRAS& voce : entries)
        lstRAS << voce.Nome;
    txtDefaultSMTP = m_hub.options().txtDefaultSMTP();
    // A stored level outside the slider's range is taken to its nearer end.
    const qint64 level =
        LeadingNumber(LeggiIni(kNettoria, u"WizardLevel"_s, u"2"_s, m_hub.options().iniFile()));
    scrollSldLivello(int(std::clamp<qint64>(level, 0, 2)));
}

QString SetupWizard::cmdNextCaption() const {
    return m_page == kPages - 1 ? u"Fine"_s : u"&Avanti >"_s;
}

void SetupWizard::clickOptRAS(int i) {
    if (i == 1 && !m_optRAS1Enabled)
        return;
    m_optRAS = i == 1 ? 1 : 0;
    m_txtRASSMTPEnabled = m_optRAS == 1;
    emit changed();
}

void SetupWizard::clickLstRAS(int index) {
    const auto& entries = m_hub.dialup().ElencoRAS;
    if (index < 0 || index >= entries.size() || index >= lstRAS.size())
        return;
    m_lstRASIndex = index;
    lblRASNome = entries[index].Nome;
    txtRASSMTP = entries[index].SMTP;
    m_hub.dialup().tab().selectEntry(index);
    m_txtRASSMTPEnabled = true;
    emit changed();
}

void SetupWizard::typeTxtRASSMTP(const QString& text) {
    txtRASSMTP = text;
    m_hub.dialup().tab().setTxtRASSMTP(text);
    m_cmdRASModificaEnabled = m_lstRASIndex >= 0;
    emit changed();
}

void SetupWizard::cmdRASModifica() {
    m_hub.dialup().tab().cmdRASModifica();
    m_cmdRASModificaEnabled = false;
    emit changed();
}

void SetupWizard::scrollSldLivello(int value) {
    m_level = std::clamp(value, 0, 2);
    emit changed();
}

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
    if (m_page == 1 && m_optRAS == 1) {
        const auto warn = [this](const QString& text) {
            m_hub.ui().messageBox(text, UiPort::Icon::Warning, UiPort::Buttons::Ok,
                                  UiPort::Answer::Ok, u"Attenzione!"_s);
        };
        if (lstRAS.isEmpty()) {
            warn(u"Non esiste alcuna connessione di accesso remoto configurata!"_s);
            return;
        }
        const auto& entries = m_hub.dialup().ElencoRAS;
        const auto checked = entries.mid(0, lstRAS.size());
        if (std::none_of(checked.begin(), checked.end(),
                         [](const VoceRAS& voce) { return !voce.SMTP.isEmpty(); })) {
            warn(u"Non hai definito alcun server SMTP!"_s);
            return;
        }
    }
    if (m_page < kPages - 1) {
        ++m_page;
        emit changed();
        return;
    }

    Options& options = m_hub.options();
    options.setValue(u"chkUsaRAS"_s, m_optRAS == 1 ? 1 : 0);
    options.setValue(u"txtDefaultSMTP"_s, txtDefaultSMTP);
    applyLevel();
    ScriviIni(kNettoria, u"Wizard"_s, u"1"_s, options.iniFile());
    ScriviIni(kNettoria, u"WizardLevel"_s, QString::number(m_level), options.iniFile());
    m_hub.learning().askToLearn();
    m_hub.ui().messageBox(
        u"Le impostazioni sono state registrate e sono attive, buona lotta allo spam!"_s,
        UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
    emit closed();
}

void SetupWizard::applyLevel() {
    const auto& rows = levelTable();
    std::vector<const LevelRow*> order;
    for (const LevelRow& row : rows)
        order.push_back(&row);
    // The high level sets the address book before the TLD filter.
    if (m_level == 2)
        std::swap(order[12], order[13]);
    Options& options = m_hub.options();
    for (const LevelRow* row : order) {
        options.setValue(row->control, row->values[m_level]);
        // The lowest level leaves the recipient count off: the scroll bar's 50 is only
        // where the check starts again.
        if (m_level == 0 && row->control == u"vscMaxDest")
            ScriviIni(u"Rules"_s, u"MaxDest"_s, u"0"_s, options.iniFile());
    }
}

void SetupWizard::cmdBack() {
    if (m_page > 0) {
        --m_page;
        emit changed();
    }
}

void SetupWizard::cmdCancel() {
    emit closed();
}

void SetupWizard::Activate() {
    if (!LeggiIni(kNettoria, u"Wizard"_s, QString(), m_hub.options().iniFile()).isEmpty())
        return;
    const QString sound = m_hub.folder() + u"/spam.wav";
    if (QFileInfo::exists(sound))
        m_hub.ui().playSound(sound);
    else
        m_hub.ui().beep();
}

QString SetupWizard::linkAddress(const QString& control) {
    const QString base = Nettoria::kWebSite + u"nettoria/";
    if (control == u"lblManuale" || control == u"lblManuale1")
        return base + u"manuale/";
    if (control == u"lblForum")
        return base + u"forum.htm";
    if (control == u"lblHome")
        return base;
    if (control == u"imgBrivolta")
        return Nettoria::kWebSite;
    return QString();
}

void SetupWizard::openLink(const QString& control) {
    const QString address = linkAddress(control);
    if (!address.isEmpty())
        m_hub.ui().openDocument(address);
}

} // namespace nettoria

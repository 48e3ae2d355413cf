/*
 * Presents one dial-up entry as a form addressed by control names. The binder reads and writes
 * texts through value and setValue, and the tab answers with key filters, lengths and enabled
 * state. Selecting an entry copies its fields into a seven-text array indexed by Field. Edits
 * change only that array until Registra, or leaving the server field, copies them back into a
 * VoceRAS and stores it through Dialup. Signals from Dialup are relayed as change notices for the
 * list and the Registra button.
 */
#include "dialup/dialup_tab.h"

#include "core/ini_file.h"
#include "core/options.h"
#include "core/text.h"
#include "dialup/dialup.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

using Field = DialupTab::Field;

// The tab's controls; the fields' names in the order of Field.
const QString kList = u"lstRAS"_s;
const QString kRegistra = u"cmdRASModifica"_s;
// The position of each name is both the Field value and the m_texts index, so the order must
// follow the enum.
const std::array<QString, 7> kFieldNames = {
    u"txtRASNome"_s,
    u"txtRASSMTP"_s,
    u"txtRASCostoRisposta"_s,
    u"txtRASOraInizioPunta"_s,
    u"txtRASCostoMinutoPunta"_s,
    u"txtRASOraInizioRidotta"_s,
    u"txtRASCostoMinutoRidotta"_s,
};

bool isTime(Field field) {
    return field == Field::txtRASOraInizioPunta || field == Field::txtRASOraInizioRidotta;
}

bool isAmount(Field field) {
    return field == Field::txtRASCostoRisposta || field == Field::txtRASCostoMinutoPunta ||
           field == Field::txtRASCostoMinutoRidotta;
}

} // namespace

DialupTab::DialupTab(Dialup& dialup) : m_dialup(dialup) {
    // Relays Dialup's rebuild and button signals as the form's own notices, by control name.
    connect(&dialup, &Dialup::entriesChanged, this, [this] { emit changed(kList); });
    connect(&dialup, &Dialup::buttonsChanged, this,
            [this] { emit enabledChanged(kRegistra, m_dialup.cmdRASModificaEnabled()); });
}

std::optional<Field> DialupTab::fieldNamed(const QString& name) {
    const auto it = std::find(kFieldNames.begin(), kFieldNames.end(), name);
    if (it == kFieldNames.end())
        return std::nullopt;
    // Example: "txtRASSMTP" sits at position 1 and becomes Field::txtRASSMTP.
    return Field(it - kFieldNames.begin());
}

void DialupTab::clearSelection() {
    m_index = -1;
}

void DialupTab::setText(Field field, const QString& text) {
    // An unchanged text gives no signal and no button refresh.
    if (field == Field::txtRASNome || text == this->text(field))
        return;
    if (field == Field::txtRASSMTP && !AcceptsServer(text))
        return;
    m_texts[size_t(field)] = text;
    emit changed(kFieldNames[size_t(field)]);
    // The server text decides whether Registra is enabled, so the flags are recomputed.
    if (field == Field::txtRASSMTP)
        m_dialup.AbilitaBottoniRAS();
}

void DialupTab::selectEntry(int index) {
    if (index < 0 || index >= m_dialup.ElencoRAS().size())
        return;
    m_index = index;
    const VoceRAS& voce = m_dialup.ElencoRAS()[index];
    const QString decimalPoint = QLocale().decimalPoint();
    m_texts = {voce.Nome,
               voce.SMTP,
               voce.CostoRisposta.toPlainText(decimalPoint),
               voce.OraInizioPunta,
               voce.CostoMinutoPunta.toPlainText(decimalPoint),
               voce.OraInizioRidotta,
               voce.CostoMinutoRidotta.toPlainText(decimalPoint)};
    // One notice with an empty name follows the whole refill, instead of one notice per field.
    emit changed(QString());
    m_dialup.AbilitaBottoniRAS();
}

void DialupTab::cmdRASModifica() {
    if (m_index < 0 || m_index >= m_dialup.ElencoRAS().size())
        return;
    // A copy: the name and anything not set below stay as stored.
    VoceRAS voce = m_dialup.ElencoRAS()[m_index];
    const QString decimalPoint = QLocale().decimalPoint();
    const auto store = [&](Currency& amount, Field field) {
        // A text that does not parse, such as "abc" or "1.2.3", leaves the amount unchanged.
        if (const auto value = Currency::parse(text(field), decimalPoint))
            amount = *value;
    };
    voce.SMTP = text(Field::txtRASSMTP);
    store(voce.CostoRisposta, Field::txtRASCostoRisposta);
    store(voce.CostoMinutoPunta, Field::txtRASCostoMinutoPunta);
    store(voce.CostoMinutoRidotta, Field::txtRASCostoMinutoRidotta);
    voce.OraInizioRidotta = text(Field::txtRASOraInizioRidotta);
    voce.OraInizioPunta = text(Field::txtRASOraInizioPunta);
    m_dialup.storeEntry(m_index, voce);
}

void DialupTab::cmdRASAggiorna() {
    m_dialup.AggiornaRAS(m_dialup.iniFile());
}

void DialupTab::txtRASSMTPLostFocus() {
    cmdRASModifica();
}

QVariant DialupTab::value(const QString& name) const {
    if (name == kList)
        return m_index;
    const auto field = fieldNamed(name);
    return field ? QVariant(text(*field)) : QVariant();
}

void DialupTab::setValue(const QString& name, const QVariant& value) {
    if (name == kList)
        selectEntry(value.toInt());
    else if (const auto field = fieldNamed(name))
        setText(*field, value.toString());
}

std::optional<bool> DialupTab::enabled(const QString& name) const {
    if (name == kRegistra)
        return m_dialup.cmdRASModificaEnabled();
    return std::nullopt;
}

bool DialupTab::acceptsKey(const QString& name, QChar key) const {
    const auto field = fieldNamed(name);
    if (!field || !(isTime(*field) || isAmount(*field)))
        return true;
    // Only ASCII digits pass, so digits of other scripts are refused; Backspace always passes.
    if ((key.isDigit() && key.unicode() < 128) || key == u'\b')
        return true;
    if (isTime(*field))
        return key == u':';
    // With an Italian locale both "." and "," are taken, and Currency::parse reads either.
    return key == u'.' || QString(key) == QLocale().decimalPoint();
}

int DialupTab::maxLength(const QString& name) const {
    const auto field = fieldNamed(name);
    // Five characters fit "hh:mm"; every other name gets 0.
    return field && isTime(*field) ? 5 : 0;
}

void DialupTab::leftField(const QString& name) {
    if (fieldNamed(name) != Field::txtRASSMTP)
        return;
    txtRASSMTPLostFocus();
    // A refused text gives way to the server kept.
    emit changed(name);
}

int DialupTab::selectedOnEntry(const QString& name) const {
    return fieldNamed(name) == Field::txtRASSMTP ? 99 : 0;
}

QStringList DialupTab::items(const QString& name) const {
    QStringList names;
    // Only lstRAS has items; any other name gets an empty list.
    if (name == kList)
        for (const VoceRAS& voce : m_dialup.ElencoRAS())
            names << voce.Nome;
    return names;
}

QString DialupTab::noItems(const QString& name) const {
    return name == kList ? Dialup::kNessunProfilo : QString();
}

} // namespace nettoria

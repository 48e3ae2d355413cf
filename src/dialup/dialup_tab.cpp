#include "dialup/dialup_tab.h"

#include "core/ini_file.h"
#include "core/text.h"
#include "dialup/dialup.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace nettoria {

DialupTab::DialupTab(Dialup& dialup) : m_dialup(dialup) {}

void DialupTab::clearSelection() {
    m_index = -1;
}

void DialupTab::selectEntry(int index) {
    if (index < 0 || index >= m_dialup.ElencoRAS.size())
        return;
    m_index = index;
    const VoceRAS& voce = m_dialup.ElencoRAS[index];
    const QString decimalPoint = QLocale().decimalPoint();
    txtRASNome = voce.Nome;
    txtRASSMTP = voce.SMTP;
    txtRASCostoRisposta = voce.CostoRisposta.toPlainText(decimalPoint);
    txtRASCostoMinutoPunta = voce.CostoMinutoPunta.toPlainText(decimalPoint);
    txtRASCostoMinutoRidotta = voce.CostoMinutoRidotta.toPlainText(decimalPoint);
    txtRASOraInizioRidotta = voce.OraInizioRidotta;
    txtRASOraInizioPunta = voce.OraInizioPunta;
    emit fieldsChanged();
    m_dialup.AbilitaBottoniRAS();
}

void DialupTab::cmdRASModifica() {
    if (m_index < 0 || m_index >= m_dialup.ElencoRAS.size())
        return;
    VoceRAS& voce = m_dialup.ElencoRAS[m_index];
    const QString decimalPoint = QLocale().decimalPoint();
    const auto store = [&](Currency& amount, const QString& text) {
        if (const auto value = Currency::parse(text, decimalPoint))
            amount = *value;
    };
    voce.SMTP = txtRASSMTP;
    store(voce.CostoRisposta, txtRASCostoRisposta);
    store(voce.CostoMinutoPunta, txtRASCostoMinutoPunta);
    store(voce.CostoMinutoRidotta, txtRASCostoMinutoRidotta);
    voce.OraInizioRidotta = txtRASOraInizioRidotta;
    voce.OraInizioPunta = txtRASOraInizioPunta;
    ScriviIni(u"RAS"_s, voce.Nome, entryValue(voce), m_dialup.iniFile());
}

void DialupTab::cmdRASAggiorna() {
    m_dialup.AggiornaRAS(m_dialup.iniFile());
}

void DialupTab::setTxtRASSMTP(const QString& text) {
    if (text == txtRASSMTP)
        return;
    txtRASSMTP = text;
    m_dialup.AbilitaBottoniRAS();
}

void DialupTab::txtRASSMTPLostFocus() {
    cmdRASModifica();
}

bool DialupTab::acceptsKey(const QString& control, QChar key) {
    if (key.isDigit() && key.unicode() < 128)
        return true;
    if (key == u'\b')
        return true;
    if (control == u"txtRASOraInizioPunta" || control == u"txtRASOraInizioRidotta")
        return key == u':';
    if (control == u"txtRASCostoRisposta" || control == u"txtRASCostoMinutoPunta" ||
        control == u"txtRASCostoMinutoRidotta")
        return key == u'.' || QString(key) == QLocale().decimalPoint();
    return false;
}

} // namespace nettoria

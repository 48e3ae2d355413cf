#pragma once

#include <QObject>
#include <QString>

namespace nettoria {

class Dialup;

// The dial-up settings tab as a model: the selected entry and the texts of its fields. The
// window shows these fields and writes what the user types into them; the model rewrites
// them when an entry is shown (and says so with `fieldsChanged`).
class DialupTab : public QObject {
    Q_OBJECT
public:
    explicit DialupTab(Dialup& dialup);

    // Index of the entry selected in lstRAS; -1 none.
    int lstRASIndex() const { return m_index; }
    // The list has been refilled: nothing is selected; the fields keep their texts.
    void clearSelection();

    QString txtRASNome;
    QString txtRASSMTP;
    QString txtRASCostoRisposta;
    QString txtRASCostoMinutoPunta;
    QString txtRASCostoMinutoRidotta;
    QString txtRASOraInizioPunta;
    QString txtRASOraInizioRidotta;

    // Click of lstRAS: selects entry `index` and shows it (amounts in the user's format).
    void selectEntry(int index);
    // "Registra": stores the fields into the selected entry and the settings file. Amounts
    // are read in the user's format (or with "."); one that does not convert keeps its
    // value. Nothing happens while no entry is selected.
    void cmdRASModifica();
    // "Aggiorna": rebuilds the table.
    void cmdRASAggiorna();
    // Change of the server field.
    void setTxtRASSMTP(const QString& text);
    // The server field lost the focus: stores the selected entry, as "Registra".
    void txtRASSMTPLostFocus();

    // Key filter of the five tariff fields: true when `key` may be typed into `control`
    // (amounts: digits, ".", the user's decimal point, Backspace; times: digits, ":",
    // Backspace).
    static bool acceptsKey(const QString& control, QChar key);

signals:
    // The model rewrote the fields (an entry was shown).
    void fieldsChanged();

private:
    Dialup& m_dialup;
    int m_index = -1;
};

} // namespace nettoria

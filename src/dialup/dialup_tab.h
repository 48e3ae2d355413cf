#pragma once

#include "core/form_model.h"

#include <QString>
#include <array>

namespace nettoria {

class Dialup;

// The dial-up settings tab as a model: the selected entry and the texts of its fields, with
// the key filters of the tariff fields. The window's binder shows the fields, the list of
// entries (lstRAS) and the enabled state of "Registra" (cmdRASModifica), and brings back
// what the person types.
class DialupTab : public FormModel {
    Q_OBJECT
public:
    // The entry's fields, as the tab shows them.
    enum class Field {
        txtRASNome, // read-only
        txtRASSMTP,
        txtRASCostoRisposta,
        txtRASOraInizioPunta,
        txtRASCostoMinutoPunta,
        txtRASOraInizioRidotta,
        txtRASCostoMinutoRidotta,
    };

    explicit DialupTab(Dialup& dialup);

    // Index of the entry selected in lstRAS; -1 none.
    int lstRASIndex() const { return m_index; }
    // The list has been refilled: nothing is selected; the fields keep their texts.
    void clearSelection();
    QString text(Field field) const { return m_texts[size_t(field)]; }
    // The person typed `text` into `field` (the name field takes nothing). The server field
    // takes only a host name or address with an optional port, or nothing; other text is
    // refused.
    void setText(Field field, const QString& text);

    // Click of lstRAS: selects entry `index` and shows it (amounts in the user's format).
    void selectEntry(int index);
    // "Registra": stores the fields into the selected entry and the settings file. Amounts
    // are read in the user's format (or with "."); one that does not convert keeps its
    // value. Nothing happens while no entry is selected.
    void cmdRASModifica();
    // "Aggiorna": rebuilds the table.
    void cmdRASAggiorna();
    // The server field lost the focus: stores the selected entry, as "Registra".
    void txtRASSMTPLostFocus();

    // The form by the controls' names.
    QVariant value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    std::optional<bool> enabled(const QString& name) const override;
    // Amounts: digits, ".", the user's decimal point, Backspace; times: digits, ":",
    // Backspace; the other fields anything.
    bool acceptsKey(const QString& name, QChar key) const override;
    // The two times take 5 characters.
    int maxLength(const QString& name) const override;
    void leftField(const QString& name) override;
    // The server field is selected whole (its first 99 characters) on entry.
    int selectedOnEntry(const QString& name) const override;
    // The entries' names; "Nessun profilo di accesso" while there are none.
    QStringList items(const QString& name) const override;
    QString noItems(const QString& name) const override;

private:
    static std::optional<Field> fieldNamed(const QString& name);

    Dialup& m_dialup;
    int m_index = -1;
    std::array<QString, 7> m_texts;
};

} // namespace nettoria

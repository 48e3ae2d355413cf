#pragma once

#include "core/form_model.h"

#include <QString>
#include <QStringList>

namespace nettoria {

class Nettoria;

// The setup wizard as a model: five pages, the connection type with the outgoing servers,
// the protection level, and "Fine", which sets the options (whose own handlers store them)
// and records that the wizard has run. The desktop window and nettoriad's terminal wizard
// both drive it. Nothing is applied before "Fine" but the per-entry servers that
// "Registra" stores through the dial-up tab. The window's binder reaches the fields by the
// names of the window's controls.
class SetupWizard : public FormModel {
    Q_OBJECT
public:
    static constexpr int kPages = 5;

    // Loads the wizard from the hub's options, dial-up entries and "WizardLevel".
    explicit SetupWizard(Nettoria& hub, QObject* parent = nullptr);

    // The page shown, 0..4, and the buttons for it.
    int page() const { return m_page; }
    bool cmdBackEnabled() const { return m_page > 0; }
    QString cmdNextCaption() const;

    // Page 1: the connection type, 0 permanent, 1 dial-up (only while entries exist).
    int optRAS() const { return m_optRAS; }
    bool optRAS1Enabled() const { return m_optRAS1Enabled; }
    void clickOptRAS(int i);
    bool fraRASEnabled() const { return m_optRAS == 1; }
    bool lstRASEnabled() const { return m_optRAS == 1; }
    bool txtRASSMTPEnabled() const { return m_txtRASSMTPEnabled; }
    bool txtDefaultSMTPEnabled() const { return m_optRAS == 0; }
    bool cmdRASModificaEnabled() const { return m_cmdRASModificaEnabled; }

    // The dial-up entries' names, the one selected (-1 none) and its name.
    const QStringList& lstRAS() const { return m_lstRAS; }
    int lstRASIndex() const { return m_lstRASIndex; }
    QString lblRASNome() const { return m_lblRASNome; }
    QString txtRASSMTP() const { return m_txtRASSMTP; }
    QString txtDefaultSMTP() const { return m_txtDefaultSMTP; }
    // The person typed the default server. Only a host name or address with an optional
    // port, or nothing, is taken.
    void setTxtDefaultSMTP(const QString& text);

    // Click of the dial-up list: shows entry `index` here and on the dial-up tab.
    void clickLstRAS(int index);
    // The person typed the server field: "Registra" is enabled while an entry is selected,
    // and the text, when it is a host name or address with an optional port, or nothing,
    // goes to the dial-up tab too.
    void typeTxtRASSMTP(const QString& text);
    // "Registra": stores the server into the selected entry through the dial-up tab.
    void cmdRASModifica();

    // Page 2: the level 0..2 and its description.
    int sldLivello() const { return m_level; }
    void scrollSldLivello(int value);
    QString lblDescrLiv() const { return levelDescription(m_level); }
    static QString levelDescription(int value);

    // "Avanti >"/"Fine": the page-1 checks, the next page or, on the last, the settings.
    void cmdNext();
    // Whether "Fine" asks to learn from the mail programs' folders (yes unless told; the
    // wizard without questions, for scripts, asks nothing).
    void setAsksToLearn(bool asks) { m_asksToLearn = asks; }
    // "< Indietro" (also Esc): the previous page.
    void cmdBack();
    // "Annulla": closes without writing anything.
    void cmdCancel();

    // Activate: the spam sound (or a beep) while the wizard has never been completed.
    void Activate();
    // The flashing label's tick: true for the white background.
    bool tmrFlash1() { return m_alternaFlash = !m_alternaFlash; }
    // The address a link opens ("lblManuale", "lblManuale1", "lblForum", "lblHome",
    // "imgBrivolta"); empty for another name.
    static QString linkAddress(const QString& control);
    void openLink(const QString& control);

    // The form by the window's control names (`changed` with an empty name after every
    // change of the page, a field or an enabled state).
    QVariant value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    std::optional<bool> enabled(const QString& name) const override;
    // A server field that holds a refused text shows the server kept again.
    void leftField(const QString& name) override;
    QStringList items(const QString& name) const override;
    std::optional<Range> range(const QString& name) const override;
    void step(const QString& name, int steps) override;

signals:
    // The wizard is to be unloaded ("Fine" done or "Annulla").
    void closed();

private:
    // The window's controls that the model fills or switches.
    enum class Control {
        tabWizard,
        cmdBack,
        cmdNext,
        optRAS0,
        optRAS1,
        fraRAS,
        txtDefaultSMTP,
        lstRAS,
        lblRASNome,
        txtRASSMTP,
        cmdRASModifica,
        sldLivello,
        lblDescrLiv,
    };
    static std::optional<Control> controlNamed(const QString& name);
    static const QString& name(Control control);
    void applyLevel();

    Nettoria& m_hub;
    int m_page = 0;
    int m_optRAS = 0;
    bool m_optRAS1Enabled = false;
    bool m_txtRASSMTPEnabled = false;
    bool m_cmdRASModificaEnabled = false;
    QStringList m_lstRAS;
    int m_lstRASIndex = -1;
    QString m_lblRASNome;
    QString m_txtRASSMTP;
    QString m_txtDefaultSMTP;
    int m_level = 2;
    bool m_alternaFlash = false;
    bool m_asksToLearn = true;
};

} // namespace nettoria

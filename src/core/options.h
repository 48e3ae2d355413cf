#pragma once

#include "core/form_model.h"
#include "core/text.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace nettoria {

// The option controls, in the order start-up loads them.
enum class Option {
    chkShowLoad,
    chkAutoStart,
    chkShowEventi,
    txtTimeout,
    chkPlaySound,
    chkSaveHeaders,
    chkFlash,
    chkSaveBody,
    txtSalvaLinee,
    chkLocalIP,
    chkSalvaStat,
    chkSalvaStatReset,
    cmbLogLevel,
    chkSplash,
    chkRegistraAmici,
    txtPop3Server,
    txtSmtpServer,
    chkNoTo,
    chkNoFrom,
    chkNoSubj,
    chkSubjSpaces,
    chkSelf,
    chkFrom,
    chkDomain,
    chkTLD,
    chkSubj,
    chkRubrica,
    chkSentFriends, // the recipients of the mail sent through the SMTP relay become friends
    chkVirus,
    txtAnalizzaTesto,
    chkTesto,
    chkUsaRAS,
    chkMaxDest,
    vscMaxDest,
    txtDefaultSMTP,
    chkLearn, // the learned filter judges what the other tests let through
    txtLearnCutoff,
    chkLearnMail,   // it keeps learning from the mail programs' spam folders
    chkKeepDeleted, // the scan keeps every message it deletes, to be restored
    txtKeepDays,    // days a deleted message is kept
    txtKeepMB,      // megabytes the kept messages may take
};

// Everything about one option control, in one row of the option table.
struct OptionRow {
    enum class Kind {
        Check,     // a check box: 0, 1 or 2, stored as that number
        Index,     // a drop-down list's index, 0..2, stored as that number
        Number,    // a number field: loaded as its leading 16-bit number; stored as a whole
                   // number, an empty field removing the key
        Port,      // a port field: as Number, loaded within 0..65535
        SaveLines, // a number field whose handler corrects what it stores
        ReadLines, // as SaveLines; loading it also sets chkTesto (checked when not 0)
        MaxDest,   // chkMaxDest: loading 1..199 checks it and sets vscMaxDest
        Scroll,    // vscMaxDest: 10..200, loaded through chkMaxDest
        Server,    // a server, stored as typed; the person can type AcceptsServer text only
        Cutoff,    // a number from 0.5 to 1 in the person's decimal format, stored as typed
                   // once it is one, an empty field removing the key; loaded from either
                   // decimal format
    };
    Option option;
    QString name;     // the control's name
    QString section;  // "Nettoria" or "Rules"; empty for a control with no key of its own
    QString key;      // what its change handler writes
    QVariant initial; // the form's initial state
    QString fallback; // what start-up loads when the key is missing
    Kind kind = Kind::Check;
    int maxLength = 0; // the most characters typed; 0 for no limit
    bool digitsOnly = false;
    QString enables; // the control or frame enabled exactly while it is checked
};

// What a server field takes: nothing (no server), or a host name or address with an
// optional port.
bool AcceptsServer(const QString& text);

// The live options: one field per option control, starting at the form's initial state.
// Setting a field to a different value runs that control's change handler (the key it
// writes, its checks, its couplings) and emits `changed`; setting the same value does
// nothing. Check boxes hold 0, 1 or 2 (any other number counts as 1); text boxes their
// text; the combo box its index (0..2, -1 only before the first setting); the scroll bar
// its value (10..200). The binder reaches the fields by the controls' names.
class Options : public FormModel {
    Q_OBJECT
public:
    explicit Options(QObject* parent = nullptr);

    // Every option control, in the order start-up loads them.
    static const std::vector<OptionRow>& table();
    static const OptionRow& row(Option option) { return table()[size_t(option)]; }
    // The option whose control has this name.
    static std::optional<Option> named(const QString& name);

    // The settings file the handlers write to.
    void setIniFile(const QString& path) { m_ini = path; }
    QString iniFile() const { return m_ini; }
    // With false, handlers keep their effects on the model but write nothing: no settings
    // key, no autostart entry (for judging messages offline with a folder's options).
    void setStoring(bool storing) { m_storing = storing; }

    QVariant value(Option option) const { return m_values[size_t(option)]; }
    // Runs the control's handler when `v` differs from the current value.
    void setValue(Option option, const QVariant& v);
    bool checked(Option option) const { return value(option).toInt() == 1; }
    QString text(Option option) const { return value(option).toString(); }
    // The leading number of a text box's text (non-numeric text gives 0).
    int number(Option option) const;

    // Enabled state of a control or frame that a handler switches (fraFrom, fraDomain,
    // fraSubj, fraTLD, fraTesto, txtSalvaLinee, vscMaxDest, chkSalvaStatReset). Controls
    // start enabled.
    bool isEnabled(const QString& control) const;
    // The label beside the recipients scroll bar; follows chkMaxDest and vscMaxDest.
    QString lblMaxDest() const { return m_lblMaxDest; }
    // A click on the recipients scroll bar's arrows or track: steps of 5 within 10..200,
    // positive upwards. Nothing while the scroll bar is disabled.
    void stepMaxDest(int steps);

    // The form by the controls' names: every option control, the controls and frames the
    // handlers enable, and lblMaxDest. Setting a name that is no option control warns; a
    // server field refuses text that does not name a server.
    QVariant value(const QString& control) const override;
    void setValue(const QString& control, const QVariant& v) override;
    std::optional<bool> enabled(const QString& control) const override;
    // Number fields take digits and Backspace only; the cut-off also a comma and a point.
    bool acceptsKey(const QString& control, QChar key) const override;
    int maxLength(const QString& control) const override;
    // The LostFocus of a number field (an empty saved-lines or analysed-lines field gets
    // "10"), of the server field (a text it refused gives way to the server it kept), or of
    // the cut-off (a wrong text gives way to the cut-off in force).
    void leftField(const QString& control) override;
    // The recipients scroll bar: 10..200 in steps of 5.
    std::optional<Range> range(const QString& control) const override;
    void step(const QString& control, int steps) override;

    // Start-up: loads one row's stored value into its control (rows loaded through another
    // row, chkTesto and vscMaxDest, are left alone).
    void loadRow(const OptionRow& row);

    bool chkShowLoad() const { return checked(Option::chkShowLoad); }
    bool chkAutoStart() const { return checked(Option::chkAutoStart); }
    bool chkShowEventi() const { return checked(Option::chkShowEventi); }
    bool chkPlaySound() const { return checked(Option::chkPlaySound); }
    bool chkSaveHeaders() const { return checked(Option::chkSaveHeaders); }
    bool chkFlash() const { return checked(Option::chkFlash); }
    bool chkSaveBody() const { return checked(Option::chkSaveBody); }
    bool chkLocalIP() const { return checked(Option::chkLocalIP); }
    bool chkSalvaStat() const { return checked(Option::chkSalvaStat); }
    bool chkSalvaStatReset() const { return checked(Option::chkSalvaStatReset); }
    bool chkSplash() const { return checked(Option::chkSplash); }
    bool chkRegistraAmici() const { return checked(Option::chkRegistraAmici); }
    bool chkNoTo() const { return checked(Option::chkNoTo); }
    bool chkNoFrom() const { return checked(Option::chkNoFrom); }
    bool chkNoSubj() const { return checked(Option::chkNoSubj); }
    bool chkSubjSpaces() const { return checked(Option::chkSubjSpaces); }
    bool chkSelf() const { return checked(Option::chkSelf); }
    bool chkFrom() const { return checked(Option::chkFrom); }
    bool chkDomain() const { return checked(Option::chkDomain); }
    bool chkTLD() const { return checked(Option::chkTLD); }
    bool chkSubj() const { return checked(Option::chkSubj); }
    bool chkRubrica() const { return checked(Option::chkRubrica); }
    bool chkSentFriends() const { return checked(Option::chkSentFriends); }
    bool chkVirus() const { return checked(Option::chkVirus); }
    bool chkTesto() const { return checked(Option::chkTesto); }
    bool chkUsaRAS() const { return checked(Option::chkUsaRAS); }
    bool chkMaxDest() const { return checked(Option::chkMaxDest); }
    int vscMaxDest() const { return value(Option::vscMaxDest).toInt(); }
    int cmbLogLevel() const { return value(Option::cmbLogLevel).toInt(); }
    QString txtTimeout() const { return text(Option::txtTimeout); }
    QString txtSalvaLinee() const { return text(Option::txtSalvaLinee); }
    QString txtAnalizzaTesto() const { return text(Option::txtAnalizzaTesto); }
    QString txtPop3Server() const { return text(Option::txtPop3Server); }
    QString txtSmtpServer() const { return text(Option::txtSmtpServer); }
    QString txtDefaultSMTP() const { return text(Option::txtDefaultSMTP); }
    bool chkLearn() const { return checked(Option::chkLearn); }
    QString txtLearnCutoff() const { return text(Option::txtLearnCutoff); }
    // The learned filter's cut-off in force as a number: the last one stored, while the
    // field holds a wrong text too; -1 when it is empty (the filter's default stands).
    double learnCutoff() const;
    // The cut-off txtLearnCutoff starts with.
    static inline const QString kLearnCutoff = QStringLiteral("0,998");
    // What is wrong with the text of txtLearnCutoff (the label lblLearnCutoffError), in the
    // person's words; empty while it is a cut-off. Leaving the field with a wrong text shows
    // the cut-off in force again, and this says so.
    QString learnCutoffProblem() const { return m_learnCutoffProblem; }
    bool chkLearnMail() const { return checked(Option::chkLearnMail); }
    bool chkKeepDeleted() const { return checked(Option::chkKeepDeleted); }
    // The leading numbers of the number fields.
    int txtTimeoutNumber() const { return number(Option::txtTimeout); }
    int txtAnalizzaTestoNumber() const { return number(Option::txtAnalizzaTesto); }
    int txtPop3ServerNumber() const { return number(Option::txtPop3Server); }
    int txtSmtpServerNumber() const { return number(Option::txtSmtpServer); }
    int txtKeepDaysNumber() const { return number(Option::txtKeepDays); }
    int txtKeepMBNumber() const { return number(Option::txtKeepMB); }

signals:
    // After the handler of `option` has run (a handler that sets another control emits
    // that control's `optionChanged` first); `changed` follows with the control's name.
    // A control or frame enabled or disabled by a handler emits `enabledChanged`.
    void optionChanged(Option option);

private:
    void runHandler(Option option);
    void store(const OptionRow& row, const QString& value);
    void setEnabled(const QString& control, bool enabled);
    void setLblMaxDest(const QString& text);
    void setLearnCutoffProblem(const QString& text);

    QString m_ini;
    bool m_storing = true;
    std::vector<QVariant> m_values;
    QHash<QString, bool> m_enabled;
    QString m_lblMaxDest = QStringLiteral("50");
    QString m_learnCutoffKept = kLearnCutoff; // the last cut-off stored
    QString m_learnCutoffProblem;
};

} // namespace nettoria

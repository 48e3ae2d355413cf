#pragma once

#include "core/text.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <vector>

namespace nettoria {

// One row of the option table that start-up loads, in order.
struct OptionRow {
    enum class Kind {
        Number,     // leading number as a 16-bit integer: a check box state or a combo index
        NumberText, // leading number as a 16-bit integer, back to decimal text
        ReadLines,  // number text into txtAnalizzaTesto, then chkTesto checked when not 0
        MaxDest,    // 1..199 checks chkMaxDest and sets vscMaxDest; anything else leaves it off
        Text,       // the text as stored
    };
    QString section; // "Nettoria" or "Rules"
    QString key;
    QString fallback;
    QString control; // the control the value is set into
    Kind kind = Kind::Number;
};

// The live options: one field per option control, named as the control, starting at the
// form's initial state. Setting a field to a different value runs that control's change
// handler (the key it writes, its checks, its couplings) and emits `changed`; setting the
// same value does nothing. Check boxes hold 0, 1 or 2 (any other number counts as 1); text
// boxes their text; the combo box its index (0..2, -1 only before the first setting); the
// scroll bar its value (10..200).
class Options : public QObject {
    Q_OBJECT
public:
    explicit Options(QObject* parent = nullptr);

    // The settings file the handlers write to.
    void setIniFile(const QString& path) { m_ini = path; }
    QString iniFile() const { return m_ini; }
    // With false, handlers keep their effects on the model but write nothing: no settings
    // key, no autostart entry (for judging messages offline with a folder's options).
    void setStoring(bool storing) { m_storing = storing; }

    // The control's current value; invalid for a name that is no option control.
    QVariant value(const QString& control) const;
    // Runs the control's handler when `v` differs from the current value.
    void setValue(const QString& control, const QVariant& v);
    // Enabled state of a control or frame that a handler switches (fraFrom, fraDomain,
    // fraSubj, fraTLD, fraTesto, txtSalvaLinee, vscMaxDest, chkSalvaStatReset). Controls
    // start enabled.
    bool isEnabled(const QString& control) const;
    // The label beside the recipients scroll bar; follows chkMaxDest and vscMaxDest.
    QString lblMaxDest() const { return m_lblMaxDest; }

    // A key typed into a number field: true when the field accepts it (digits, Backspace).
    static bool acceptsKey(const QString& control, QChar key);
    // The most characters a text box takes from the keyboard; 0 for no limit.
    static int maxLength(const QString& control);
    // The LostFocus of a number field (an empty saved-lines or analysed-lines field gets "10").
    void lostFocus(const QString& control);
    // A click on the recipients scroll bar's arrows or track: steps of 5 within 10..200,
    // positive upwards. Nothing while the scroll bar is disabled.
    void stepMaxDest(int steps);

    // Start-up: the option table in its order, and the loading of one row into its control.
    static const std::vector<OptionRow>& loadTable();
    void loadRow(const OptionRow& row);

    bool checked(const QString& control) const { return value(control).toInt() == 1; }
    QString text(const QString& control) const { return value(control).toString(); }
    // The leading number of a text box's text (non-numeric text gives 0).
    int number(const QString& control) const;

    bool chkShowLoad() const { return checked(QStringLiteral("chkShowLoad")); }
    bool chkAutoStart() const { return checked(QStringLiteral("chkAutoStart")); }
    bool chkShowEventi() const { return checked(QStringLiteral("chkShowEventi")); }
    bool chkPlaySound() const { return checked(QStringLiteral("chkPlaySound")); }
    bool chkSaveHeaders() const { return checked(QStringLiteral("chkSaveHeaders")); }
    bool chkFlash() const { return checked(QStringLiteral("chkFlash")); }
    bool chkSaveBody() const { return checked(QStringLiteral("chkSaveBody")); }
    bool chkLocalIP() const { return checked(QStringLiteral("chkLocalIP")); }
    bool chkSalvaStat() const { return checked(QStringLiteral("chkSalvaStat")); }
    bool chkSalvaStatReset() const { return checked(QStringLiteral("chkSalvaStatReset")); }
    bool chkSplash() const { return checked(QStringLiteral("chkSplash")); }
    bool chkRegistraAmici() const { return checked(QStringLiteral("chkRegistraAmici")); }
    bool chkNoTo() const { return checked(QStringLiteral("chkNoTo")); }
    bool chkNoFrom() const { return checked(QStringLiteral("chkNoFrom")); }
    bool chkNoSubj() const { return checked(QStringLiteral("chkNoSubj")); }
    bool chkSubjSpaces() const { return checked(QStringLiteral("chkSubjSpaces")); }
    bool chkSelf() const { return checked(QStringLiteral("chkSelf")); }
    bool chkFrom() const { return checked(QStringLiteral("chkFrom")); }
    bool chkDomain() const { return checked(QStringLiteral("chkDomain")); }
    bool chkTLD() const { return checked(QStringLiteral("chkTLD")); }
    bool chkSubj() const { return checked(QStringLiteral("chkSubj")); }
    bool chkRubrica() const { return checked(QStringLiteral("chkRubrica")); }
    // The recipients of the mail sent through the SMTP relay become friends.
    bool chkSentFriends() const { return checked(QStringLiteral("chkSentFriends")); }
    bool chkVirus() const { return checked(QStringLiteral("chkVirus")); }
    bool chkTesto() const { return checked(QStringLiteral("chkTesto")); }
    bool chkUsaRAS() const { return checked(QStringLiteral("chkUsaRAS")); }
    bool chkMaxDest() const { return checked(QStringLiteral("chkMaxDest")); }
    // The learned filter judges what the other tests let through.
    bool chkLearn() const { return checked(QStringLiteral("chkLearn")); }
    int vscMaxDest() const { return value(QStringLiteral("vscMaxDest")).toInt(); }
    int cmbLogLevel() const { return value(QStringLiteral("cmbLogLevel")).toInt(); }
    QString txtTimeout() const { return text(QStringLiteral("txtTimeout")); }
    QString txtSalvaLinee() const { return text(QStringLiteral("txtSalvaLinee")); }
    QString txtAnalizzaTesto() const { return text(QStringLiteral("txtAnalizzaTesto")); }
    QString txtPop3Server() const { return text(QStringLiteral("txtPop3Server")); }
    QString txtSmtpServer() const { return text(QStringLiteral("txtSmtpServer")); }
    QString txtDefaultSMTP() const { return text(QStringLiteral("txtDefaultSMTP")); }
    // The learned filter's cut-off as typed, and as a number: -1 when the text is no number
    // from 0.5 to 1 (a comma or a point before the decimals).
    QString txtLearnCutoff() const { return text(QStringLiteral("txtLearnCutoff")); }
    double learnCutoff() const;
    // The cut-off the field starts with.
    static inline const QString kLearnCutoff = QStringLiteral("0,998");
    // The leading numbers of the number fields.
    int txtTimeoutNumber() const { return number(QStringLiteral("txtTimeout")); }
    int txtAnalizzaTestoNumber() const { return number(QStringLiteral("txtAnalizzaTesto")); }
    int txtPop3ServerNumber() const { return number(QStringLiteral("txtPop3Server")); }
    int txtSmtpServerNumber() const { return number(QStringLiteral("txtSmtpServer")); }

    // Control names for the code that follows `changed` or the load table, so that a
    // misspelt name does not compile.
    struct Control {
        static inline const QString chkAutoStart = QStringLiteral("chkAutoStart");
        static inline const QString chkShowLoad = QStringLiteral("chkShowLoad");
        static inline const QString chkUsaRAS = QStringLiteral("chkUsaRAS");
        static inline const QString txtPop3Server = QStringLiteral("txtPop3Server");
        static inline const QString txtSmtpServer = QStringLiteral("txtSmtpServer");
    };

signals:
    // After the handler of `control` has run (a handler that sets another control emits
    // that control's `changed` first).
    void changed(const QString& control);
    // A control or frame was enabled or disabled by a handler.
    void enabledChanged(const QString& control, bool enabled);

private:
    void runHandler(const QString& control);
    void store(const QString& section, const QString& key, const QString& value);
    void writeCheck(const QString& section, const QString& key, const QString& control);
    void writeWholeNumber(const QString& key, const QString& control);
    void setEnabled(const QString& control, bool enabled);

    QString m_ini;
    bool m_storing = true;
    QHash<QString, QVariant> m_values;
    QHash<QString, bool> m_enabled;
    QString m_lblMaxDest = QStringLiteral("50");
};

} // namespace nettoria

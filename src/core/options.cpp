#include "core/options.h"

#include "core/activity_log.h"
#include "core/ini_file.h"
#include "platform/autostart.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The key a check box writes, and the control or frame it enables while checked.
struct CheckKey {
    QString section;
    QString key;
    QString enables;
};

const QHash<QString, CheckKey>& checkKeys() {
    static const QHash<QString, CheckKey> keys = {
        {u"chkShowLoad"_s, {u"Nettoria"_s, u"StatoCaricamento"_s, {}}},
        {u"chkAutoStart"_s, {u"Nettoria"_s, u"AutoStart"_s, {}}},
        {u"chkShowEventi"_s, {u"Nettoria"_s, u"Eventi"_s, {}}},
        {u"chkPlaySound"_s, {u"Nettoria"_s, u"Sound"_s, {}}},
        {u"chkSaveHeaders"_s, {u"Nettoria"_s, u"SaveHeaders"_s, {}}},
        {u"chkFlash"_s, {u"Nettoria"_s, u"Flash"_s, {}}},
        {u"chkSaveBody"_s, {u"Nettoria"_s, u"SaveKilled"_s, u"txtSalvaLinee"_s}},
        {u"chkLocalIP"_s, {u"Nettoria"_s, u"LocalIP"_s, {}}},
        {u"chkSalvaStat"_s, {u"Nettoria"_s, u"StatAutoSave"_s, u"chkSalvaStatReset"_s}},
        {u"chkSalvaStatReset"_s, {u"Nettoria"_s, u"StatAutoSaveReset"_s, {}}},
        {u"chkSplash"_s, {u"Nettoria"_s, u"Splash"_s, {}}},
        {u"chkRegistraAmici"_s, {u"Nettoria"_s, u"ShowFriends"_s, {}}},
        {u"chkUsaRAS"_s, {u"Nettoria"_s, u"RAS"_s, {}}},
        {u"chkNoTo"_s, {u"Rules"_s, u"NoTo"_s, {}}},
        {u"chkNoFrom"_s, {u"Rules"_s, u"NoFrom"_s, {}}},
        {u"chkNoSubj"_s, {u"Rules"_s, u"NoSubj"_s, {}}},
        {u"chkSubjSpaces"_s, {u"Rules"_s, u"SubjSpaces"_s, {}}},
        {u"chkSelf"_s, {u"Rules"_s, u"Self"_s, {}}},
        {u"chkFrom"_s, {u"Rules"_s, u"CheckFrom"_s, u"fraFrom"_s}},
        {u"chkDomain"_s, {u"Rules"_s, u"CheckDomain"_s, u"fraDomain"_s}},
        {u"chkTLD"_s, {u"Rules"_s, u"CheckTLD"_s, u"fraTLD"_s}},
        {u"chkSubj"_s, {u"Rules"_s, u"CheckSubject"_s, u"fraSubj"_s}},
        {u"chkRubrica"_s, {u"Rules"_s, u"WABFriends"_s, {}}},
        {u"chkSentFriends"_s, {u"Rules"_s, u"SentFriends"_s, {}}},
        {u"chkVirus"_s, {u"Rules"_s, u"FromBadtrans"_s, {}}},
        {u"chkLearn"_s, {u"Rules"_s, u"Learn"_s, u"txtLearnCutoff"_s}},
    };
    return keys;
}

bool isNumberField(const QString& control) {
    return control == u"txtTimeout" || control == u"txtPop3Server" || control == u"txtSmtpServer" ||
           control == u"txtSalvaLinee" || control == u"txtAnalizzaTesto";
}

// The number a saved-lines or analysed-lines field stands for: "0" followed by the trimmed
// text, so an empty text is 0 and anything else that is not digits counts as 0 too.
qint64 fieldNumber(const QString& text) {
    return LeadingNumber(u"0"_s + text.trimmed());
}

qint64 toInt16(qint64 n) {
    return std::clamp<qint64>(n, std::numeric_limits<qint16>::min(),
                              std::numeric_limits<qint16>::max());
}

// The learned filter's cut-off as typed, "0,998" or "0.998"; -1 when it is no number from
// 0.5 to 1.
double cutoffOf(const QString& text) {
    bool ok = false;
    const double cutoff = QString(text.trimmed()).replace(u',', u'.').toDouble(&ok);
    return ok && cutoff >= 0.5 && cutoff <= 1.0 ? cutoff : -1.0;
}

constexpr int kMaxDestMin = 10;
constexpr int kMaxDestMax = 200;
constexpr int kMaxDestStep = 5;
constexpr int kMaxDestStart = 50;

} // namespace

Options::Options(QObject* parent) : QObject(parent) {
    for (const QString& control : checkKeys().keys())
        m_values.insert(control, 0);
    m_values.insert(u"chkTesto"_s, 0);
    m_values.insert(u"chkMaxDest"_s, 0);
    m_values.insert(u"txtTimeout"_s, u"60"_s);
    m_values.insert(u"txtPop3Server"_s, u"110"_s);
    m_values.insert(u"txtSmtpServer"_s, u"25"_s);
    m_values.insert(u"txtSalvaLinee"_s, u"200"_s);
    m_values.insert(u"txtAnalizzaTesto"_s, u"50"_s);
    m_values.insert(u"txtDefaultSMTP"_s, QString());
    m_values.insert(u"txtLearnCutoff"_s, kLearnCutoff);
    m_values.insert(u"cmbLogLevel"_s, -1);
    m_values.insert(u"vscMaxDest"_s, kMaxDestStart);
}

QVariant Options::value(const QString& control) const {
    return m_values.value(control);
}

void Options::setValue(const QString& control, const QVariant& v) {
    const auto it = m_values.find(control);
    if (it == m_values.end()) {
        qWarning("Options: no option control named %s", qPrintable(control));
        return;
    }
    QVariant next;
    if (control.startsWith(u"chk")) {
        const int state = v.toInt();
        next = state >= 0 && state <= 2 ? state : 1;
    } else if (control == u"cmbLogLevel") {
        next = std::clamp(v.toInt(), 0, 2);
    } else if (control == u"vscMaxDest") {
        next = std::clamp(v.toInt(), kMaxDestMin, kMaxDestMax);
    } else {
        next = v.toString();
    }
    if (*it == next)
        return;
    *it = next;
    runHandler(control);
    emit changed(control);
}

bool Options::isEnabled(const QString& control) const {
    return m_enabled.value(control, true);
}

void Options::setEnabled(const QString& control, bool enabled) {
    if (isEnabled(control) == enabled)
        return;
    m_enabled.insert(control, enabled);
    emit enabledChanged(control, enabled);
}

bool Options::acceptsKey(const QString& control, QChar key) {
    if (control == u"txtLearnCutoff")
        return (key >= u'0' && key <= u'9') || key == u',' || key == u'.' || key == QChar(8);
    if (!isNumberField(control))
        return true;
    return (key >= u'0' && key <= u'9') || key == QChar(8);
}

int Options::maxLength(const QString& control) {
    if (control == u"txtLearnCutoff")
        return 6;
    return control == u"txtTimeout" || control == u"txtSalvaLinee" ? 3 : 0;
}

double Options::learnCutoff() const {
    return cutoffOf(txtLearnCutoff());
}

int Options::number(const QString& control) const {
    return int(std::clamp<qint64>(LeadingNumber(text(control)), std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

void Options::store(const QString& section, const QString& key, const QString& value) {
    if (m_storing)
        ScriviIni(section, key, value, m_ini);
}

void Options::writeCheck(const QString& section, const QString& key, const QString& control) {
    store(section, key, QString::number(value(control).toInt()));
}

void Options::writeWholeNumber(const QString& key, const QString& control) {
    const QString trimmed = text(control).trimmed();
    store(u"Nettoria"_s, key,
          trimmed.isEmpty() ? QString() : QString::number(LeadingNumber(trimmed)));
}

void Options::lostFocus(const QString& control) {
    if ((control == u"txtSalvaLinee" || control == u"txtAnalizzaTesto") &&
        text(control).trimmed().isEmpty())
        setValue(control, u"10"_s);
}

void Options::stepMaxDest(int steps) {
    if (!isEnabled(u"vscMaxDest"_s))
        return;
    const qint64 target = qint64(vscMaxDest()) + qint64(steps) * kMaxDestStep;
    setValue(u"vscMaxDest"_s, int(std::clamp<qint64>(target, kMaxDestMin, kMaxDestMax)));
}

void Options::runHandler(const QString& control) {
    const int state = value(control).toInt();

    if (const auto it = checkKeys().constFind(control); it != checkKeys().cend()) {
        writeCheck(it->section, it->key, control);
        if (control == u"chkAutoStart") {
            if (state == 1 && m_storing)
                writeAutoStart(DesktopProgramPath());
            else if (state == 0 && m_storing)
                RimuoviAutoStart();
        } else if (control == u"chkSaveHeaders") {
            if (chkSaveHeaders() && chkSaveBody())
                setValue(u"chkSaveBody"_s, 0);
        } else if (control == u"chkSaveBody") {
            if (chkSaveHeaders() && chkSaveBody())
                setValue(u"chkSaveHeaders"_s, 0);
        }
        if (!it->enables.isEmpty())
            setEnabled(it->enables, state == 1);
        return;
    }

    if (control == u"chkTesto") {
        if (state == 0)
            setValue(u"txtAnalizzaTesto"_s, u"0"_s);
        else if (state == 1 && fieldNumber(txtAnalizzaTesto()) == 0)
            setValue(u"txtAnalizzaTesto"_s, u"50"_s);
        setEnabled(u"fraTesto"_s, state == 1);
    } else if (control == u"chkMaxDest") {
        if (state == 1) {
            setEnabled(u"vscMaxDest"_s, true);
            m_lblMaxDest = QString::number(kMaxDestStart);
            setValue(u"vscMaxDest"_s, kMaxDestStart);
            store(u"Rules"_s, u"MaxDest"_s, QString::number(vscMaxDest()));
        } else {
            setEnabled(u"vscMaxDest"_s, false);
            m_lblMaxDest = u"0"_s;
            store(u"Rules"_s, u"MaxDest"_s, u"0"_s);
        }
    } else if (control == u"vscMaxDest") {
        m_lblMaxDest = QString::number(vscMaxDest());
        store(u"Rules"_s, u"MaxDest"_s, m_lblMaxDest);
    } else if (control == u"cmbLogLevel") {
        store(u"Nettoria"_s, u"Log"_s, QString::number(state));
        if (ActivityLog* log = ActivityLog::current())
            log->setLevel(state);
    } else if (control == u"txtTimeout") {
        writeWholeNumber(u"Timeout"_s, control);
    } else if (control == u"txtPop3Server") {
        writeWholeNumber(u"Pop3"_s, control);
    } else if (control == u"txtSmtpServer") {
        writeWholeNumber(u"Smtp"_s, control);
    } else if (control == u"txtSalvaLinee") {
        // The field keeps what was typed; only the stored number is corrected.
        const qint64 n = std::max<qint64>(fieldNumber(txtSalvaLinee()), 10);
        if (n < 1000)
            store(u"Nettoria"_s, u"SaveLines"_s, QString::number(n));
        else
            setValue(control, u"999"_s);
    } else if (control == u"txtAnalizzaTesto") {
        qint64 n = fieldNumber(txtAnalizzaTesto());
        if (n < 10 && chkTesto())
            n = 10;
        if (n <= 512)
            store(u"Nettoria"_s, u"ReadLines"_s, QString::number(n));
        else
            setValue(control, u"512"_s);
    } else if (control == u"txtDefaultSMTP") {
        store(u"Nettoria"_s, u"DefaultSMTP"_s, txtDefaultSMTP());
    } else if (control == u"txtLearnCutoff") {
        // Stored as typed once it is a cut-off; an empty field removes the key, so the
        // default applies again at the next start.
        const QString typed = txtLearnCutoff().trimmed();
        if (typed.isEmpty() || cutoffOf(typed) >= 0)
            store(u"Rules"_s, u"LearnCutoff"_s, typed);
    }
}

const std::vector<OptionRow>& Options::loadTable() {
    using K = OptionRow::Kind;
    static const std::vector<OptionRow> table = {
        {u"Nettoria"_s, u"StatoCaricamento"_s, u"1"_s, u"chkShowLoad"_s, K::Number},
        {u"Nettoria"_s, u"AutoStart"_s, u"1"_s, u"chkAutoStart"_s, K::Number},
        {u"Nettoria"_s, u"Eventi"_s, u"1"_s, u"chkShowEventi"_s, K::Number},
        {u"Nettoria"_s, u"Timeout"_s, u"60"_s, u"txtTimeout"_s, K::NumberText},
        {u"Nettoria"_s, u"Sound"_s, u"1"_s, u"chkPlaySound"_s, K::Number},
        {u"Nettoria"_s, u"SaveHeaders"_s, u"0"_s, u"chkSaveHeaders"_s, K::Number},
        {u"Nettoria"_s, u"Flash"_s, u"1"_s, u"chkFlash"_s, K::Number},
        {u"Nettoria"_s, u"SaveKilled"_s, u"0"_s, u"chkSaveBody"_s, K::Number},
        {u"Nettoria"_s, u"SaveLines"_s, u"200"_s, u"txtSalvaLinee"_s, K::NumberText},
        {u"Nettoria"_s, u"LocalIP"_s, u"1"_s, u"chkLocalIP"_s, K::Number},
        {u"Nettoria"_s, u"StatAutoSave"_s, u"0"_s, u"chkSalvaStat"_s, K::Number},
        {u"Nettoria"_s, u"StatAutoSaveReset"_s, u"0"_s, u"chkSalvaStatReset"_s, K::Number},
        {u"Nettoria"_s, u"Log"_s, u"1"_s, u"cmbLogLevel"_s, K::Number},
        {u"Nettoria"_s, u"Splash"_s, u"1"_s, u"chkSplash"_s, K::Number},
        {u"Nettoria"_s, u"ShowFriends"_s, u"1"_s, u"chkRegistraAmici"_s, K::Number},
        {u"Nettoria"_s, u"Pop3"_s, u"110"_s, u"txtPop3Server"_s, K::NumberText},
        {u"Nettoria"_s, u"Smtp"_s, u"25"_s, u"txtSmtpServer"_s, K::NumberText},
        {u"Rules"_s, u"NoTo"_s, u"1"_s, u"chkNoTo"_s, K::Number},
        {u"Rules"_s, u"NoFrom"_s, u"1"_s, u"chkNoFrom"_s, K::Number},
        {u"Rules"_s, u"NoSubj"_s, u"0"_s, u"chkNoSubj"_s, K::Number},
        {u"Rules"_s, u"SubjSpaces"_s, u"1"_s, u"chkSubjSpaces"_s, K::Number},
        {u"Rules"_s, u"Self"_s, u"0"_s, u"chkSelf"_s, K::Number},
        {u"Rules"_s, u"CheckFrom"_s, u"1"_s, u"chkFrom"_s, K::Number},
        {u"Rules"_s, u"CheckDomain"_s, u"1"_s, u"chkDomain"_s, K::Number},
        {u"Rules"_s, u"CheckTLD"_s, u"1"_s, u"chkTLD"_s, K::Number},
        {u"Rules"_s, u"CheckSubject"_s, u"1"_s, u"chkSubj"_s, K::Number},
        {u"Rules"_s, u"WABFriends"_s, u"1"_s, u"chkRubrica"_s, K::Number},
        {u"Rules"_s, u"SentFriends"_s, u"1"_s, u"chkSentFriends"_s, K::Number},
        {u"Rules"_s, u"FromBadtrans"_s, u"1"_s, u"chkVirus"_s, K::Number},
        {u"Nettoria"_s, u"ReadLines"_s, u"0"_s, u"txtAnalizzaTesto"_s, K::ReadLines},
        {u"Nettoria"_s, u"RAS"_s, u"1"_s, u"chkUsaRAS"_s, K::Number},
        {u"Rules"_s, u"MaxDest"_s, u"0"_s, u"chkMaxDest"_s, K::MaxDest},
        {u"Nettoria"_s, u"DefaultSMTP"_s, QString(), u"txtDefaultSMTP"_s, K::Text},
        {u"Rules"_s, u"Learn"_s, u"1"_s, u"chkLearn"_s, K::Number},
        {u"Rules"_s, u"LearnCutoff"_s, kLearnCutoff, u"txtLearnCutoff"_s, K::Text},
    };
    return table;
}

void Options::loadRow(const OptionRow& row) {
    const QString stored = LeggiIni(row.section, row.key, row.fallback, m_ini);
    const qint64 n = toInt16(LeadingNumber(stored));
    switch (row.kind) {
    case OptionRow::Kind::Number:
        setValue(row.control, int(n));
        break;
    case OptionRow::Kind::NumberText: {
        // A port is a 16-bit number without sign.
        const bool port = row.control == u"txtPop3Server" || row.control == u"txtSmtpServer";
        const qint64 number = port ? std::clamp<qint64>(LeadingNumber(stored), 0, 65535) : n;
        setValue(row.control, QString::number(number));
        break;
    }
    case OptionRow::Kind::ReadLines:
        setValue(u"txtAnalizzaTesto"_s, QString::number(n));
        setValue(u"chkTesto"_s, n != 0 ? 1 : 0);
        break;
    case OptionRow::Kind::MaxDest:
        if (n > 0 && n < kMaxDestMax) {
            setValue(u"chkMaxDest"_s, 1);
            // Below the scroll bar's range: its lowest setting.
            setValue(u"vscMaxDest"_s, int(std::max<qint64>(n, kMaxDestMin)));
        } else {
            setValue(u"chkMaxDest"_s, 0);
        }
        break;
    case OptionRow::Kind::Text:
        setValue(row.control, stored);
        break;
    }
}

} // namespace nettoria

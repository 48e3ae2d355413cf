/*
 * The live model behind the options form. One table row per Option, in the enum's order, says how
 * each control is named, normalised, stored, loaded and which control it enables. Setting a value
 * normalises it by kind; when it differs, runHandler runs. runHandler writes the key (only while
 * storing), applies the couplings between controls (which may call setValue again), then switches
 * the row's `enables` target. Start-up calls loadRow for each row, which reads the settings file
 * and goes through setValue so every handler runs. The learned cut-off keeps the last accepted
 * text apart from the field, so a wrong text never replaces the one in force.
 */
#include "core/options.h"

#include "core/activity_log.h"
#include "core/host_port.h"
#include "core/ini_file.h"
#include "core/italian_locale.h"
#include "core/program_folder.h"
#include "platform/autostart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

using Kind = OptionRow::Kind;

// The recipients scroll bar: its range, its step and where checking the box starts it.
constexpr int kMaxDestMin = 10;
constexpr int kMaxDestMax = 200;
constexpr int kMaxDestStep = 5;
// The same 50 that m_lblMaxDest starts with, so the label and the scroll bar agree before any
// setting.
constexpr int kMaxDestStart = 50;
// The label beside the scroll bar, which shows the limit (0 while it is off).
const QString kLblMaxDest = u"lblMaxDest"_s;
// The line under the learned filter's cut-off that says what is wrong with it.
const QString kLblLearnCutoffError = u"lblLearnCutoffError"_s;
// The cut-off's limits.
constexpr double kCutoffLowest = 0.5;
// Both limits are inclusive: cutoffOf and cutoffProblem accept exactly 0.5 and exactly 1.
constexpr double kCutoffHighest = 1.0;

// The rows must follow the Option enum one for one, because row(option) indexes the table by the
// enum's value; a new option needs its enum entry and its row at the same position.
std::vector<OptionRow> makeTable() {
    const QString nettoria = u"Nettoria"_s;
    const QString rules = u"Rules"_s;
    // A check box: unchecked in the form, written as its state.
    const auto check = [](Option option, QString name, QString section, QString key,
                          QString fallback, QString enables = {}) {
        // A check row starts unchecked (0), with no length limit and any key accepted.
        return OptionRow{option, name, section, key, 0, fallback, Kind::Check, 0, false, enables};
    };
    const auto field = [](Option option, QString name, QString section, QString key,
                          QVariant initial, QString fallback, Kind kind, int maxLength = 0,
                          bool digitsOnly = false, QString enables = {}) {
        return OptionRow{option,   name, section,   key,        initial,
                         fallback, kind, maxLength, digitsOnly, enables};
    };
    const bool digits = true;
    // chkMaxDest and vscMaxDest share the key Rules/MaxDest; loadRow skips the Scroll row, so the
    // key is read once, through chkMaxDest. The -1 of cmbLogLevel lasts only until its first
    // setting, which clamps it into 0..2.
    std::vector<OptionRow> rows = {
        check(Option::chkShowLoad, u"chkShowLoad"_s, nettoria, u"StatoCaricamento"_s, u"1"_s),
        check(Option::chkAutoStart, u"chkAutoStart"_s, nettoria, u"AutoStart"_s, u"1"_s),
        check(Option::chkShowEventi, u"chkShowEventi"_s, nettoria, u"Eventi"_s, u"1"_s),
        field(Option::txtTimeout, u"txtTimeout"_s, nettoria, u"Timeout"_s, u"60"_s, u"60"_s,
              Kind::Number, 3, digits),
        check(Option::chkPlaySound, u"chkPlaySound"_s, nettoria, u"Sound"_s, u"1"_s),
        check(Option::chkSaveHeaders, u"chkSaveHeaders"_s, nettoria, u"SaveHeaders"_s, u"0"_s),
        check(Option::chkFlash, u"chkFlash"_s, nettoria, u"Flash"_s, u"1"_s),
        check(Option::chkSaveBody, u"chkSaveBody"_s, nettoria, u"SaveKilled"_s, u"0"_s,
              u"txtSalvaLinee"_s),
        field(Option::txtSalvaLinee, u"txtSalvaLinee"_s, nettoria, u"SaveLines"_s, u"200"_s,
              u"200"_s, Kind::SaveLines, 3, digits),
        check(Option::chkLocalIP, u"chkLocalIP"_s, nettoria, u"LocalIP"_s, u"1"_s),
        check(Option::chkSalvaStat, u"chkSalvaStat"_s, nettoria, u"StatAutoSave"_s, u"0"_s,
              u"chkSalvaStatReset"_s),
        check(Option::chkSalvaStatReset, u"chkSalvaStatReset"_s, nettoria, u"StatAutoSaveReset"_s,
              u"0"_s),
        field(Option::cmbLogLevel, u"cmbLogLevel"_s, nettoria, u"Log"_s, -1, u"1"_s, Kind::Index),
        check(Option::chkSplash, u"chkSplash"_s, nettoria, u"Splash"_s, u"1"_s),
        check(Option::chkRegistraAmici, u"chkRegistraAmici"_s, nettoria, u"ShowFriends"_s, u"1"_s),
        field(Option::txtPop3Server, u"txtPop3Server"_s, nettoria, u"Pop3"_s, u"110"_s, u"110"_s,
              Kind::Port, 0, digits),
        field(Option::txtSmtpServer, u"txtSmtpServer"_s, nettoria, u"Smtp"_s, u"25"_s, u"25"_s,
              Kind::Port, 0, digits),
        check(Option::chkNoTo, u"chkNoTo"_s, rules, u"NoTo"_s, u"1"_s),
        check(Option::chkNoFrom, u"chkNoFrom"_s, rules, u"NoFrom"_s, u"1"_s),
        check(Option::chkNoSubj, u"chkNoSubj"_s, rules, u"NoSubj"_s, u"0"_s),
        check(Option::chkSubjSpaces, u"chkSubjSpaces"_s, rules, u"SubjSpaces"_s, u"1"_s),
        check(Option::chkSelf, u"chkSelf"_s, rules, u"Self"_s, u"0"_s),
        check(Option::chkFrom, u"chkFrom"_s, rules, u"CheckFrom"_s, u"1"_s, u"fraFrom"_s),
        check(Option::chkDomain, u"chkDomain"_s, rules, u"CheckDomain"_s, u"1"_s, u"fraDomain"_s),
        check(Option::chkTLD, u"chkTLD"_s, rules, u"CheckTLD"_s, u"1"_s, u"fraTLD"_s),
        check(Option::chkSubj, u"chkSubj"_s, rules, u"CheckSubject"_s, u"1"_s, u"fraSubj"_s),
        check(Option::chkRubrica, u"chkRubrica"_s, rules, u"WABFriends"_s, u"1"_s),
        check(Option::chkSentFriends, u"chkSentFriends"_s, rules, u"SentFriends"_s, u"1"_s),
        check(Option::chkVirus, u"chkVirus"_s, rules, u"FromBadtrans"_s, u"1"_s),
        field(Option::txtAnalizzaTesto, u"txtAnalizzaTesto"_s, nettoria, u"ReadLines"_s, u"50"_s,
              u"0"_s, Kind::ReadLines, 0, digits),
        // No key of its own: it follows, and sets, the number of analysed lines.
        check(Option::chkTesto, u"chkTesto"_s, {}, {}, {}, u"fraTesto"_s),
        check(Option::chkUsaRAS, u"chkUsaRAS"_s, nettoria, u"RAS"_s, u"1"_s),
        field(Option::chkMaxDest, u"chkMaxDest"_s, rules, u"MaxDest"_s, 0, u"0"_s, Kind::MaxDest, 0,
              false, u"vscMaxDest"_s),
        field(Option::vscMaxDest, u"vscMaxDest"_s, rules, u"MaxDest"_s, kMaxDestStart, {},
              Kind::Scroll),
        field(Option::txtDefaultSMTP, u"txtDefaultSMTP"_s, nettoria, u"DefaultSMTP"_s, QString(),
              QString(), Kind::Server),
        check(Option::chkLearn, u"chkLearn"_s, rules, u"Learn"_s, u"1"_s, u"txtLearnCutoff"_s),
        field(Option::txtLearnCutoff, u"txtLearnCutoff"_s, rules, u"LearnCutoff"_s,
              Options::kLearnCutoff, Options::kLearnCutoff, Kind::Cutoff, 6),
        check(Option::chkLearnMail, u"chkLearnMail"_s, rules, u"LearnMail"_s, u"1"_s),
        check(Option::chkKeepDeleted, u"chkKeepDeleted"_s, nettoria, u"KeepDeleted"_s, u"1"_s),
        field(Option::txtKeepDays, u"txtKeepDays"_s, nettoria, u"KeepDays"_s, u"30"_s, u"30"_s,
              Kind::Number, 4, digits),
        field(Option::txtKeepMB, u"txtKeepMB"_s, nettoria, u"KeepMB"_s, u"500"_s, u"500"_s,
              Kind::Number, 5, digits),
    };
    // Checked only in debug builds; a table out of order would otherwise make every lookup by
    // option hit the wrong row.
    for (size_t i = 0; i < rows.size(); ++i)
        Q_ASSERT(rows[i].option == Option(i));
    return rows;
}

// The number a saved-lines or analysed-lines field stands for: "0" followed by the trimmed
// text, so an empty text is 0 and anything else that is not digits counts as 0 too.
qint64 fieldNumber(const QString& text) {
    return LeadingNumber(u"0"_s + text.trimmed());
}

// A cut-off as stored, "0,998" or "0.998" (older versions wrote either); -1 when it is no
// number from 0.5 to 1.
double cutoffOf(const QString& text) {
    bool ok = false;
    const double cutoff = QString(text.trimmed()).replace(u',', u'.').toDouble(&ok);
    return ok && cutoff >= kCutoffLowest && cutoff <= kCutoffHighest ? cutoff : -1.0;
}

// A stored cut-off in the person's decimal format.
QString cutoffShown(const QString& stored) {
    // A stored text that is no cut-off is shown unchanged; its handler will then report what is
    // wrong with it.
    if (cutoffOf(stored) < 0)
        return stored;
    const QString point = ItalianLocale().decimalPoint();
    QString shown = stored.trimmed();
    // Both separators become the locale's point: with a comma point, "0.998" shows as "0,998".
    return shown.replace(u',', point).replace(u'.', point);
}

// What is wrong with a cut-off typed in the person's decimal format; empty when it is one
// (or empty: the default then stands).
QString cutoffProblem(const QString& typed) {
    if (typed.isEmpty())
        return QString();
    const QLocale locale = ItalianLocale();
    const QString point = locale.decimalPoint();
    const QString other = point == u"," ? u"."_s : u","_s;
    // Only the other separator: with a comma point, "0.9" is answered with "0,9". A text that has
    // both separators falls through to the digits check and fails there.
    if (typed.contains(other) && !typed.contains(point)) {
        QString corrected = typed;
        corrected.replace(other, point);
        return (point == u"," ? u"Per i decimali si usa la virgola: "_s
                              : u"Per i decimali si usa il punto: "_s) +
               corrected + u", non " + typed + u'.';
    }
    const QString lowest = locale.toString(kCutoffLowest);
    const QString highest = locale.toString(kCutoffHighest);
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    // Splitting on the point: "0,998" gives "0" and "998", which pass; ",5" gives an empty part,
    // which fails the regular expression; "1" is a single part and passes.
    const QStringList parts = typed.split(point);
    const bool number =
        parts.size() <= 2 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
            return digits.match(part).hasMatch();
        });
    if (!number)
        return u"La soglia è un numero da "_s + lowest + u" a " + highest + u", come " +
               locale.toString(0.998, 'f', 3) + u'.';
    // Past the check the text is digits with at most one point, so the conversion succeeds.
    const double value = QString(typed).replace(point, u"."_s).toDouble();
    if (value < kCutoffLowest)
        return u"La soglia va da "_s + lowest + u" a " + highest + u": " + typed +
               u" è troppo bassa.";
    if (value > kCutoffHighest)
        return u"La soglia va da "_s + lowest + u" a " + highest + u": " + typed +
               u" è troppo alta.";
    return QString();
}

// Clamps to -32768..32767: a stored "70000" loads as 32767.
qint64 toInt16(qint64 n) {
    return std::clamp<qint64>(n, std::numeric_limits<qint16>::min(),
                              std::numeric_limits<qint16>::max());
}

} // namespace

bool AcceptsServer(const QString& text) {
    // 25 is the default port handed to ParseHostPort; an empty text stands for no server.
    return text.isEmpty() || ParseHostPort(text, 25).has_value();
}

const std::vector<OptionRow>& Options::table() {
    // Built once, on the first call, and shared by every Options object.
    static const std::vector<OptionRow> rows = makeTable();
    return rows;
}

std::optional<Option> Options::named(const QString& name) {
    // An index from control name to option, built on first use; if two rows shared a name, the
    // later would win.
    static const QHash<QString, Option> byName = [] {
        QHash<QString, Option> names;
        for (const OptionRow& row : table())
            names.insert(row.name, row.option);
        return names;
    }();
    if (const auto it = byName.constFind(name); it != byName.cend())
        return *it;
    return std::nullopt;
}

Options::Options(QObject* parent) : FormModel(parent) {
    // One value per row, in table order, so m_values is indexed by the Option's value.
    for (const OptionRow& row : table())
        m_values.push_back(row.initial);
}

QVariant Options::value(const QString& control) const {
    // The two labels are no option rows, so they are answered before the lookup by name.
    if (control == kLblMaxDest)
        return m_lblMaxDest;
    if (control == kLblLearnCutoffError)
        return m_learnCutoffProblem;
    const auto option = named(control);
    return option ? value(*option) : QVariant();
}

void Options::setValue(const QString& control, const QVariant& v) {
    const auto option = named(control);
    if (!option) {
        qWarning("Options: no option control named %s", qPrintable(control));
        return;
    }
    // What the person types into a server field must name a server.
    if (row(*option).kind == Kind::Server && !AcceptsServer(v.toString()))
        return;
    setValue(*option, v);
}

void Options::setValue(Option option, const QVariant& v) {
    QVariant next;
    switch (row(option).kind) {
    case Kind::Check:
    case Kind::MaxDest: {
        const int state = v.toInt();
        // A state outside 0..2, such as -1 or 5, becomes 1 (checked).
        next = state >= 0 && state <= 2 ? state : 1;
        break;
    }
    case Kind::Index:
        next = std::clamp(v.toInt(), 0, 2);
        break;
    case Kind::Scroll:
        next = std::clamp(v.toInt(), kMaxDestMin, kMaxDestMax);
        break;
    default:
        // Number, port, line, server and cut-off fields are kept as text; their handlers do the
        // correcting.
        next = v.toString();
        break;
    }
    QVariant& current = m_values[size_t(option)];
    // The comparison is on the normalised value, so setting 7 on a box already at 1 does nothing.
    // This is also what stops couplings that set each other back from looping.
    if (current == next)
        return;
    current = next;
    // The handler runs before the signals, so a control it sets emits its own signals first.
    runHandler(option);
    emit optionChanged(option);
    emit changed(row(option).name);
}

bool Options::isEnabled(const QString& control) const {
    // A control no handler has switched counts as enabled.
    return m_enabled.value(control, true);
}

std::optional<bool> Options::enabled(const QString& control) const {
    // Only the targets named in some row's `enables`; any other name gives nullopt.
    static const QSet<QString> switched = [] {
        QSet<QString> names;
        for (const OptionRow& row : table())
            if (!row.enables.isEmpty())
                names.insert(row.enables);
        return names;
    }();
    if (!switched.contains(control))
        return std::nullopt;
    return isEnabled(control);
}

void Options::setLblMaxDest(const QString& text) {
    if (text == m_lblMaxDest)
        return;
    m_lblMaxDest = text;
    emit changed(kLblMaxDest);
}

void Options::setLearnCutoffProblem(const QString& text) {
    if (text == m_learnCutoffProblem)
        return;
    m_learnCutoffProblem = text;
    emit changed(kLblLearnCutoffError);
}

void Options::setEnabled(const QString& control, bool enabled) {
    if (isEnabled(control) == enabled)
        return;
    m_enabled.insert(control, enabled);
    emit enabledChanged(control, enabled);
}

bool Options::acceptsKey(const QString& control, QChar key) const {
    const auto option = named(control);
    // QChar(8) is Backspace, which every filtered field must let through.
    const bool digit = (key >= u'0' && key <= u'9') || key == QChar(8);
    // The cut-off row is not digits-only, so it is tested before the digitsOnly rule.
    if (option && row(*option).kind == Kind::Cutoff)
        return digit || key == u',' || key == u'.';
    if (!option || !row(*option).digitsOnly)
        return true;
    return digit;
}

double Options::learnCutoff() const {
    // The kept text, not the field's: a wrong text typed in the field does not change the cut-off
    // in force.
    return cutoffOf(m_learnCutoffKept);
}

int Options::maxLength(const QString& control) const {
    const auto option = named(control);
    return option ? row(*option).maxLength : 0;
}

int Options::number(Option option) const {
    // A leading number beyond int's range is clamped to it.
    return int(std::clamp<qint64>(LeadingNumber(text(option)), std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

void Options::store(const OptionRow& row, const QString& value) {
    // With storing off, the model changes as usual but the settings file is left alone.
    if (m_storing)
        ScriviIni(row.section, row.key, value, m_ini);
}

void Options::leftField(const QString& control) {
    const auto option = named(control);
    // An empty option compares unequal to both options, so unknown names fall through every
    // branch.
    if ((option == Option::txtSalvaLinee || option == Option::txtAnalizzaTesto) &&
        text(*option).trimmed().isEmpty()) {
        setValue(*option, u"10"_s);
    } else if (option && row(*option).kind == Kind::Server) {
        // The refused text never reached the model, so announcing the field again makes the view
        // show the server kept.
        emit changed(control);
    } else if (option == Option::txtLearnCutoff && !m_learnCutoffProblem.isEmpty()) {
        // What was typed is no cut-off: the field shows again the one in force, and says so.
        const QString problem = m_learnCutoffProblem;
        setValue(Option::txtLearnCutoff, m_learnCutoffKept);
        setLearnCutoffProblem(
            problem + u" Resta " +
            (m_learnCutoffKept.isEmpty() ? cutoffShown(kLearnCutoff) : m_learnCutoffKept) + u'.');
    }
}

std::optional<FormModel::Range> Options::range(const QString& control) const {
    if (named(control) != Option::vscMaxDest)
        return std::nullopt;
    return Range{kMaxDestMin, kMaxDestMax, kMaxDestStep};
}

void Options::step(const QString& control, int steps) {
    if (named(control) == Option::vscMaxDest)
        stepMaxDest(steps);
}

void Options::stepMaxDest(int steps) {
    if (!isEnabled(row(Option::vscMaxDest).name))
        return;
    // Worked in 64 bits so a large step count cannot overflow: 50 + 3 × 5 gives 65, and -100 steps
    // clamps to 10.
    const qint64 target = qint64(vscMaxDest()) + qint64(steps) * kMaxDestStep;
    setValue(Option::vscMaxDest, int(std::clamp<qint64>(target, kMaxDestMin, kMaxDestMax)));
}

void Options::runHandler(Option option) {
    const OptionRow& r = row(option);
    // For text fields this number means little; it matters for check rows and for the enables rule
    // at the end.
    const int state = value(option).toInt();

    // What the control writes under its key.
    switch (r.kind) {
    case Kind::Check:
    case Kind::Index:
        if (!r.key.isEmpty())
            store(r, QString::number(state));
        break;
    case Kind::Number:
    case Kind::Port: {
        const QString trimmed = text(option).trimmed();
        // The leading number of the trimmed text is stored; an empty field writes an empty value.
        store(r, trimmed.isEmpty() ? QString() : QString::number(LeadingNumber(trimmed)));
        break;
    }
    case Kind::SaveLines: {
        // The field keeps what was typed; only the stored number is corrected.
        const qint64 n = std::max<qint64>(fieldNumber(text(option)), 10);
        if (n < 1000)
            store(r, QString::number(n));
        else
            setValue(option, u"999"_s);
        break;
    }
    case Kind::ReadLines: {
        qint64 n = fieldNumber(text(option));
        // Raised to 10 only while chkTesto is checked; with it unchecked, 0 stays 0. Above 512 the
        // field becomes "512", which reruns this handler and stores it.
        if (n < 10 && chkTesto())
            n = 10;
        if (n <= 512)
            store(r, QString::number(n));
        else
            setValue(option, u"512"_s);
        break;
    }
    case Kind::MaxDest:
        // Checking starts the limit again from 50; "0" is no limit.
        if (state == 1) {
            setLblMaxDest(QString::number(kMaxDestStart));
            setValue(Option::vscMaxDest, kMaxDestStart);
            // When the scroll bar already holds 50 its setValue does nothing, so its handler does
            // not run; this store makes sure the key is written anyway.
            store(r, QString::number(vscMaxDest()));
        } else {
            setLblMaxDest(u"0"_s);
            store(r, u"0"_s);
        }
        break;
    case Kind::Scroll:
        setLblMaxDest(QString::number(vscMaxDest()));
        // The label holds the scroll bar's value as text, so this stores that value.
        store(r, m_lblMaxDest);
        break;
    case Kind::Server:
        store(r, text(option));
        break;
    case Kind::Cutoff: {
        // What is no cut-off is not stored: the last one stays, and the line under the
        // field says what is wrong.
        const QString typed = text(option).trimmed();
        const QString problem = cutoffProblem(typed);
        setLearnCutoffProblem(problem);
        if (problem.isEmpty()) {
            // Only a text that is a cut-off becomes the one in force; an empty text is kept too,
            // and learnCutoff then gives -1.
            m_learnCutoffKept = typed;
            store(r, typed);
        }
        break;
    }
    }

    // The couplings between controls, and beyond them.
    switch (option) {
    case Option::chkAutoStart:
        // Only the states 1 and 0 touch autostart; state 2 leaves it as it is.
        if (state == 1 && m_storing)
            writeAutoStart(DesktopProgramPath(), FolderArguments(QFileInfo(m_ini).absolutePath()));
        else if (state == 0 && m_storing)
            RimuoviAutoStart();
        break;
    case Option::chkSaveHeaders:
        // Saving headers and saving bodies exclude each other: checking one clears the other. The
        // setValue reruns the other box's handler, which then finds nothing left to clear.
        if (chkSaveHeaders() && chkSaveBody())
            setValue(Option::chkSaveBody, 0);
        break;
    case Option::chkSaveBody:
        if (chkSaveHeaders() && chkSaveBody())
            setValue(Option::chkSaveHeaders, 0);
        break;
    case Option::chkTesto:
        // Unchecking sets the analysed lines to 0, and checking with 0 lines sets 50; either
        // setValue runs the ReadLines handler, which stores the number.
        if (state == 0)
            setValue(Option::txtAnalizzaTesto, u"0"_s);
        else if (state == 1 && fieldNumber(txtAnalizzaTesto()) == 0)
            setValue(Option::txtAnalizzaTesto, u"50"_s);
        break;
    case Option::cmbLogLevel:
        // There may be no current log; the level is then not passed on.
        if (ActivityLog* log = ActivityLog::current())
            log->setLevel(state);
        break;
    default:
        break;
    }

    if (!r.enables.isEmpty())
        setEnabled(r.enables, state == 1);
}

void Options::loadRow(const OptionRow& r) {
    // chkTesto has no key and vscMaxDest is loaded through chkMaxDest.
    if (r.key.isEmpty() || r.kind == Kind::Scroll)
        return;
    const QString stored = LeggiIni(r.section, r.key, r.fallback, m_ini);
    const qint64 n = toInt16(LeadingNumber(stored));
    switch (r.kind) {
    case Kind::Check:
    case Kind::Index:
        setValue(r.option, int(n));
        break;
    case Kind::Number:
    case Kind::SaveLines:
        setValue(r.option, QString::number(n));
        break;
    case Kind::Port:
        // A port is a 16-bit number without sign.
        setValue(r.option, QString::number(std::clamp<qint64>(LeadingNumber(stored), 0, 65535)));
        break;
    case Kind::ReadLines:
        setValue(r.option, QString::number(n));
        // The lines are set first, while chkTesto is still unchecked, so a small number is not
        // raised to 10. Checking the box then finds lines already set, and unchecking it sets "0"
        // again, which changes nothing.
        setValue(Option::chkTesto, n != 0 ? 1 : 0);
        break;
    case Kind::MaxDest:
        // Only 1..199 checks the box; 0, negatives and 200 or more leave the limit off. Checking
        // resets the scroll bar to 50 and the next line sets it to n: a stored 7 ends at 10, and
        // 10 is written back.
        if (n > 0 && n < kMaxDestMax) {
            setValue(Option::chkMaxDest, 1);
            // Below the scroll bar's range: its lowest setting.
            setValue(Option::vscMaxDest, int(std::max<qint64>(n, kMaxDestMin)));
        } else {
            setValue(Option::chkMaxDest, 0);
        }
        break;
    case Kind::Scroll:
        break;
    case Kind::Server:
        setValue(r.option, stored);
        break;
    case Kind::Cutoff:
        // The handler then validates the shown text and, when it is a cut-off, stores it in the
        // person's format.
        setValue(r.option, cutoffShown(stored));
        break;
    }
}

} // namespace nettoria

/*
 * Tests Options, the model behind the options form. Each control is addressed by its form name and
 * changed with setValue, and the tests check the value shown, the key written to the profile file,
 * which controls are enabled, and the changed and enabledChanged signals. A fresh Options starts
 * at the form's initial values. loadRow, driven here over Options::table(), reads each row's
 * stored key and applies it, which writes back values that differ from the form. With
 * setStoring(false) neither the profile file nor the autostart entry is touched; the ActivityLog
 * level and the autostart entry file are the side effects checked outside the profile.
 */
#include "core/activity_log.h"
#include "core/ini_file.h"
#include "core/options.h"
#include "platform/autostart.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::readFile;
using test::writeFile;

// Every one of these starts unchecked, 0, on a new Options.
const QStringList kCheckBoxes = {
    u"chkShowLoad"_s,    u"chkAutoStart"_s,      u"chkShowEventi"_s,  u"chkPlaySound"_s,
    u"chkSaveHeaders"_s, u"chkFlash"_s,          u"chkSaveBody"_s,    u"chkLocalIP"_s,
    u"chkSalvaStat"_s,   u"chkSalvaStatReset"_s, u"chkSplash"_s,      u"chkRegistraAmici"_s,
    u"chkNoTo"_s,        u"chkNoFrom"_s,         u"chkNoSubj"_s,      u"chkSubjSpaces"_s,
    u"chkSelf"_s,        u"chkFrom"_s,           u"chkDomain"_s,      u"chkTLD"_s,
    u"chkSubj"_s,        u"chkRubrica"_s,        u"chkVirus"_s,       u"chkTesto"_s,
    u"chkUsaRAS"_s,      u"chkMaxDest"_s,        u"chkSentFriends"_s,
};

// Frames and fields that a check box enables; all start enabled, and loading unchecked boxes
// leaves them so.
const QStringList kSwitched = {u"fraFrom"_s,    u"fraDomain"_s,        u"fraSubj"_s,
                               u"fraTLD"_s,     u"fraTesto"_s,         u"txtSalvaLinee"_s,
                               u"vscMaxDest"_s, u"chkSalvaStatReset"_s};

class OptionsTest : public testing::Test {
protected:
    // Every write lands in the sandbox's profile, which stored() reads back.
    OptionsTest() { m_options.setIniFile(ini()); }
    QString ini() const { return m_sandbox.path(u"nettoria.ini"_s); }
    // "(none)" is the fallback, so it marks a key that is absent or was removed.
    QString stored(const QString& section, const QString& key) const {
        return LeggiIni(section, key, u"(none)"_s, ini());
    }
    void set(const QString& control, const QVariant& v) { m_options.setValue(control, v); }

    test::Sandbox m_sandbox;
    Options m_options;
};

// These are the form's values, not the loaded defaults tested further down; for example,
// chkShowLoad is 0 here but 1 after loading without a file.
TEST_F(OptionsTest, StartsAtTheFormsInitialState) {
    for (const QString& box : kCheckBoxes)
        EXPECT_EQ(m_options.value(box), QVariant(0)) << qPrintable(box);
    EXPECT_EQ(m_options.txtTimeout(), u"60"_s);
    EXPECT_EQ(m_options.txtPop3Server(), u"110"_s);
    EXPECT_EQ(m_options.txtSmtpServer(), u"25"_s);
    EXPECT_EQ(m_options.txtSalvaLinee(), u"200"_s);
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"50"_s);
    EXPECT_EQ(m_options.txtDefaultSMTP(), QString());
    EXPECT_EQ(m_options.cmbLogLevel(), -1);
    EXPECT_EQ(m_options.vscMaxDest(), 50);
    EXPECT_EQ(m_options.lblMaxDest(), u"50"_s);
    for (const QString& control : kSwitched)
        EXPECT_TRUE(m_options.isEnabled(control)) << qPrintable(control);
    // An unknown control name gives an invalid QVariant.
    EXPECT_FALSE(m_options.value(u"noSuchControl"_s).isValid());
}

TEST_F(OptionsTest, CheckBoxesWriteTheirKeys) {
    const std::vector<std::pair<QString, QString>> keys = {
        {u"chkShowLoad"_s, u"Nettoria/StatoCaricamento"_s},
        {u"chkShowEventi"_s, u"Nettoria/Eventi"_s},
        {u"chkPlaySound"_s, u"Nettoria/Sound"_s},
        {u"chkFlash"_s, u"Nettoria/Flash"_s},
        {u"chkLocalIP"_s, u"Nettoria/LocalIP"_s},
        {u"chkSalvaStatReset"_s, u"Nettoria/StatAutoSaveReset"_s},
        {u"chkSplash"_s, u"Nettoria/Splash"_s},
        {u"chkRegistraAmici"_s, u"Nettoria/ShowFriends"_s},
        {u"chkUsaRAS"_s, u"Nettoria/RAS"_s},
        {u"chkNoTo"_s, u"Rules/NoTo"_s},
        {u"chkNoFrom"_s, u"Rules/NoFrom"_s},
        {u"chkNoSubj"_s, u"Rules/NoSubj"_s},
        {u"chkSubjSpaces"_s, u"Rules/SubjSpaces"_s},
        {u"chkSelf"_s, u"Rules/Self"_s},
        {u"chkRubrica"_s, u"Rules/WABFriends"_s},
        {u"chkSentFriends"_s, u"Rules/SentFriends"_s},
        {u"chkVirus"_s, u"Rules/FromBadtrans"_s},
    };
    for (const auto& [control, where] : keys) {
        SCOPED_TRACE(qPrintable(control));
        // Splits "Section/Key" into its two halves.
        const QString section = where.section(u'/', 0, 0);
        const QString key = where.section(u'/', 1, 1);
        set(control, 1);
        EXPECT_EQ(stored(section, key), u"1"_s);
        set(control, 0);
        EXPECT_EQ(stored(section, key), u"0"_s);
    }
}

TEST_F(OptionsTest, SwitchesEnableTheirFrames) {
    const std::vector<std::tuple<QString, QString, QString>> switches = {
        {u"chkFrom"_s, u"CheckFrom"_s, u"fraFrom"_s},
        {u"chkDomain"_s, u"CheckDomain"_s, u"fraDomain"_s},
        {u"chkSubj"_s, u"CheckSubject"_s, u"fraSubj"_s},
        {u"chkTLD"_s, u"CheckTLD"_s, u"fraTLD"_s},
        {u"chkSalvaStat"_s, u"StatAutoSave"_s, u"chkSalvaStatReset"_s},
    };
    // Frames start enabled, so the first check of each box emits nothing: 5 switches times one off
    // and one on gives 10 emissions.
    int enabled = 0;
    QObject::connect(&m_options, &Options::enabledChanged, &m_options,
                     [&](const QString&, bool) { ++enabled; });
    for (const auto& [box, key, frame] : switches) {
        SCOPED_TRACE(qPrintable(box));
        // chkSalvaStat writes under Nettoria, the other switches under Rules.
        const QString section = box == u"chkSalvaStat" ? u"Nettoria"_s : u"Rules"_s;
        set(box, 1);
        EXPECT_EQ(stored(section, key), u"1"_s);
        EXPECT_TRUE(m_options.isEnabled(frame));
        set(box, 0);
        EXPECT_EQ(stored(section, key), u"0"_s);
        EXPECT_FALSE(m_options.isEnabled(frame));
        set(box, 1);
        EXPECT_TRUE(m_options.isEnabled(frame));
    }
    // Each frame went off once and on once.
    EXPECT_EQ(enabled, 10);
}

TEST_F(OptionsTest, SameValueRunsNothing) {
    QStringList changed;
    QObject::connect(&m_options, &Options::changed, &m_options,
                     [&](const QString& control) { changed << control; });
    set(u"chkLocalIP"_s, 0);
    set(u"txtTimeout"_s, u"60"_s);
    set(u"vscMaxDest"_s, 50);
    EXPECT_TRUE(changed.isEmpty());
    // No write happened, so the profile file was never created.
    EXPECT_FALSE(QFile::exists(ini()));

    set(u"txtPop3Server"_s, u"1100"_s);
    set(u"txtSmtpServer"_s, u"2525"_s);
    EXPECT_EQ(changed, (QStringList{u"txtPop3Server"_s, u"txtSmtpServer"_s}));

    // A handler that sets another control reports that one first.
    changed.clear();
    set(u"chkSaveHeaders"_s, 1);
    set(u"chkSaveBody"_s, 1);
    // Checking chkSaveBody unchecks chkSaveHeaders, so that change is reported before
    // chkSaveBody's own.
    EXPECT_EQ(changed, (QStringList{u"chkSaveHeaders"_s, u"chkSaveHeaders"_s, u"chkSaveBody"_s}));
}

// The field keeps the text as typed, while the profile gets the leading whole number: 007 gives 7,
// 12ab gives 12, and an empty field removes the key.
TEST_F(OptionsTest, WholeNumberFields) {
    struct Case {
        QString control;
        QString key;
        QString typed;
        QString expected; // "(none)": the key is removed
    };
    const std::vector<Case> cases = {
        {u"txtTimeout"_s, u"Timeout"_s, u"007"_s, u"7"_s},
        {u"txtTimeout"_s, u"Timeout"_s, u" 90 "_s, u"90"_s},
        {u"txtTimeout"_s, u"Timeout"_s, QString(), u"(none)"_s},
        {u"txtPop3Server"_s, u"Pop3"_s, u"1110"_s, u"1110"_s},
        {u"txtPop3Server"_s, u"Pop3"_s, QString(), u"(none)"_s},
        {u"txtSmtpServer"_s, u"Smtp"_s, u"0"_s, u"0"_s},
        {u"txtSmtpServer"_s, u"Smtp"_s, u"12ab"_s, u"12"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.control + u' ' + c.typed));
        set(c.control, c.typed);
        EXPECT_EQ(m_options.value(c.control).toString(), c.typed);
        EXPECT_EQ(stored(u"Nettoria"_s, c.key), c.expected);
    }
}

TEST_F(OptionsTest, SavedLinesBounds) {
    struct Case {
        QString typed;
        QString shown;
        QString stored;
    };
    // SaveLines is stored within 10 to 999. Typed text above 999 is also shown as 999, while text
    // below 10 or not a number stays shown as typed while 10 is stored.
    const std::vector<Case> cases = {
        {u"5"_s, u"5"_s, u"10"_s},       {u"150"_s, u"150"_s, u"150"_s},
        {u"1500"_s, u"999"_s, u"999"_s}, {u"abc"_s, u"abc"_s, u"10"_s},
        {QString(), QString(), u"10"_s}, {u"99999999999999999999999"_s, u"999"_s, u"999"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.typed));
        set(u"txtSalvaLinee"_s, c.typed);
        EXPECT_EQ(m_options.txtSalvaLinee(), c.shown);
        EXPECT_EQ(stored(u"Nettoria"_s, u"SaveLines"_s), c.stored);
    }
    set(u"txtSalvaLinee"_s, QString());
    // Leaving the field empty fills it with the stored minimum of 10, while 42, in range, is left
    // alone.
    m_options.leftField(u"txtSalvaLinee"_s);
    EXPECT_EQ(m_options.txtSalvaLinee(), u"10"_s);
    set(u"txtSalvaLinee"_s, u"42"_s);
    m_options.leftField(u"txtSalvaLinee"_s);
    EXPECT_EQ(m_options.txtSalvaLinee(), u"42"_s);
}

TEST_F(OptionsTest, AnalysedLinesAndTextFilter) {
    struct Case {
        int chkTesto;
        QString typed;
        QString shown;
        QString stored;
    };
    // 512 caps both shown and stored values, while the minimum of 10 applies only with chkTesto
    // checked: 5 is stored as 10 with the box on and as 5 with it off.
    const std::vector<Case> cases = {
        {0, u"600"_s, u"512"_s, u"512"_s}, {1, u"5"_s, u"5"_s, u"10"_s},
        {0, u"5"_s, u"5"_s, u"5"_s},       {1, u"512"_s, u"512"_s, u"512"_s},
        {1, u"x"_s, u"x"_s, u"10"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.typed));
        m_options.setValue(u"chkTesto"_s, c.chkTesto);
        set(u"txtAnalizzaTesto"_s, c.typed);
        EXPECT_EQ(m_options.txtAnalizzaTesto(), c.shown);
        EXPECT_EQ(stored(u"Nettoria"_s, u"ReadLines"_s), c.stored);
    }

    // Unchecking empties the analysis; checking again starts from 50.
    set(u"chkTesto"_s, 1);
    set(u"chkTesto"_s, 0);
    // Unchecking sets the field to 0, stores 0 and disables fraTesto.
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"0"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"ReadLines"_s), u"0"_s);
    EXPECT_FALSE(m_options.isEnabled(u"fraTesto"_s));
    set(u"chkTesto"_s, 1);
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"50"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"ReadLines"_s), u"50"_s);
    EXPECT_TRUE(m_options.isEnabled(u"fraTesto"_s));
    // A number already there is kept.
    set(u"txtAnalizzaTesto"_s, u"30"_s);
    set(u"chkTesto"_s, 0);
    set(u"txtAnalizzaTesto"_s, u"30"_s);
    set(u"chkTesto"_s, 1);
    // The field held 30 when the box was checked again, so 50 was not put in.
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"30"_s);

    set(u"txtAnalizzaTesto"_s, QString());
    m_options.leftField(u"txtAnalizzaTesto"_s);
    // As with SaveLines, leaving the field empty gives 10, which is also stored.
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"10"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"ReadLines"_s), u"10"_s);
}

TEST_F(OptionsTest, MaximumRecipients) {
    set(u"vscMaxDest"_s, 120);
    EXPECT_EQ(m_options.lblMaxDest(), u"120"_s);
    EXPECT_EQ(stored(u"Rules"_s, u"MaxDest"_s), u"120"_s);

    // Checking always starts again from 50.
    set(u"chkMaxDest"_s, 1);
    // Checking the box resets the value from 120 to 50, label and profile included.
    EXPECT_EQ(m_options.vscMaxDest(), 50);
    EXPECT_EQ(m_options.lblMaxDest(), u"50"_s);
    EXPECT_EQ(stored(u"Rules"_s, u"MaxDest"_s), u"50"_s);
    EXPECT_TRUE(m_options.isEnabled(u"vscMaxDest"_s));

    struct Step {
        int from;
        int steps;
        int to;
    };
    // A step is 5 within 10 to 200. 50+5 = 55, 55-10 = 45, 195+15 clamps to 200, and 12-5 = 7
    // clamps to 10.
    for (const Step& s : std::vector<Step>{
             {50, 1, 55}, {55, -2, 45}, {200, 1, 200}, {195, 3, 200}, {10, -1, 10}, {12, -1, 10}}) {
        SCOPED_TRACE(s.from);
        set(u"vscMaxDest"_s, s.from);
        m_options.stepMaxDest(s.steps);
        EXPECT_EQ(m_options.vscMaxDest(), s.to);
        EXPECT_EQ(m_options.lblMaxDest(), QString::number(s.to));
        EXPECT_EQ(stored(u"Rules"_s, u"MaxDest"_s), QString::number(s.to));
    }
    set(u"vscMaxDest"_s, 500);
    // Values set directly are clamped too: 500 becomes 200.
    EXPECT_EQ(m_options.vscMaxDest(), 200);

    set(u"chkMaxDest"_s, 0);
    EXPECT_EQ(stored(u"Rules"_s, u"MaxDest"_s), u"0"_s);
    EXPECT_EQ(m_options.lblMaxDest(), u"0"_s);
    EXPECT_FALSE(m_options.isEnabled(u"vscMaxDest"_s));
    // With the box unchecked a step changes nothing: the value stays at 200 while the label and
    // the profile show 0.
    m_options.stepMaxDest(-1);
    EXPECT_EQ(m_options.vscMaxDest(), 200);
    set(u"chkMaxDest"_s, 1);
    EXPECT_EQ(m_options.vscMaxDest(), 50);
}

// Checking one saving box unchecks the other. Saving bodies enables txtSalvaLinee, while saving
// headers disables it.
TEST_F(OptionsTest, SavingSpamExcludesHeadersOrBody) {
    set(u"chkSaveHeaders"_s, 1);
    set(u"chkSaveBody"_s, 1);
    EXPECT_FALSE(m_options.chkSaveHeaders());
    EXPECT_EQ(stored(u"Nettoria"_s, u"SaveHeaders"_s), u"0"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"SaveKilled"_s), u"1"_s);
    EXPECT_TRUE(m_options.isEnabled(u"txtSalvaLinee"_s));

    set(u"chkSaveHeaders"_s, 1);
    EXPECT_FALSE(m_options.chkSaveBody());
    EXPECT_EQ(stored(u"Nettoria"_s, u"SaveHeaders"_s), u"1"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"SaveKilled"_s), u"0"_s);
    EXPECT_FALSE(m_options.isEnabled(u"txtSalvaLinee"_s));
}

TEST_F(OptionsTest, LogLevelAndDefaultServer) {
    ActivityLog log;
    set(u"cmbLogLevel"_s, 2);
    EXPECT_EQ(stored(u"Nettoria"_s, u"Log"_s), u"2"_s);
    // This ActivityLog is never handed to Options, yet its level follows the combo.
    EXPECT_EQ(log.level(), 2);
    set(u"cmbLogLevel"_s, 0);
    EXPECT_EQ(log.level(), 0);
    set(u"cmbLogLevel"_s, 9);
    // A level above 2 is clamped to 2.
    EXPECT_EQ(m_options.cmbLogLevel(), 2);

    set(u"txtDefaultSMTP"_s, u" mail.example.org:587 "_s);
    // A valid server is stored exactly as typed, outer blanks included.
    EXPECT_EQ(stored(u"Nettoria"_s, u"DefaultSMTP"_s), u" mail.example.org:587 "_s);
    // What is no host with an optional port is refused: the server kept stays.
    for (const QString& refused : {u"mail.example.org:"_s, u"mail.example.org:70000"_s,
                                   u"mail.example.org:smtp"_s, u":25"_s, u"[mail]:25"_s}) {
        set(u"txtDefaultSMTP"_s, refused);
        // A refused text leaves the field and the profile at the last valid server.
        EXPECT_EQ(m_options.txtDefaultSMTP(), u" mail.example.org:587 "_s) << qPrintable(refused);
    }
    EXPECT_EQ(stored(u"Nettoria"_s, u"DefaultSMTP"_s), u" mail.example.org:587 "_s);
    set(u"txtDefaultSMTP"_s, QString());
    // Emptying the field removes the key.
    EXPECT_EQ(stored(u"Nettoria"_s, u"DefaultSMTP"_s), u"(none)"_s);
}

// The learned filter's cut-off is a number from 0,5 to 1 in the person's decimal format
// (Italian: a comma): what is not is never stored, the line under the field says what is
// wrong, and leaving the field shows the cut-off in force again. (The test runs outside an
// Italian locale, so the forms are Italy's.)
TEST_F(OptionsTest, CutOffInThePersonsDecimalFormat) {
    // The label control under the field, whose text must match learnCutoffProblem().
    const QString error = u"lblLearnCutoffError"_s;
    const struct {
        QString typed;
        QString stored; // what "LearnCutoff" holds afterwards
        QString problem;
    } cases[] = {
        {u"0,97"_s, u"0,97"_s, QString()},
        {u"0.97"_s, u"0,97"_s, u"Per i decimali si usa la virgola: 0,97, non 0.97."_s},
        {u"0,3"_s, u"0,97"_s, u"La soglia va da 0,5 a 1: 0,3 è troppo bassa."_s},
        {u"1,5"_s, u"0,97"_s, u"La soglia va da 0,5 a 1: 1,5 è troppo alta."_s},
        {u"1,"_s, u"0,97"_s, u"La soglia è un numero da 0,5 a 1, come 0,998."_s},
        {u",9"_s, u"0,97"_s, u"La soglia è un numero da 0,5 a 1, come 0,998."_s},
        {u"0,9,9"_s, u"0,97"_s, u"La soglia è un numero da 0,5 a 1, come 0,998."_s},
        {u"1"_s, u"1"_s, QString()},
        {u"0,5"_s, u"0,5"_s, QString()},
        {QString(), u"(none)"_s, QString()}, // the default stands
    };
    for (const auto& c : cases) {
        set(u"txtLearnCutoff"_s, c.typed);
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(stored(u"Rules"_s, u"LearnCutoff"_s), c.stored);
        EXPECT_EQ(m_options.learnCutoffProblem(), c.problem);
        EXPECT_EQ(m_options.value(error).toString(), c.problem);
    }

    // Typing "1,5" stores "1" on the way; leaving the field shows what is in force.
    set(u"txtLearnCutoff"_s, u"1"_s);
    set(u"txtLearnCutoff"_s, u"1,5"_s);
    // Leaving the field puts back the cut-off in force, 1, and the message gains "Resta 1.".
    m_options.leftField(u"txtLearnCutoff"_s);
    EXPECT_EQ(m_options.txtLearnCutoff(), u"1"_s);
    EXPECT_EQ(m_options.learnCutoffProblem(),
              u"La soglia va da 0,5 a 1: 1,5 è troppo alta. Resta 1."_s);
    EXPECT_DOUBLE_EQ(m_options.learnCutoff(), 1.0);
    set(u"txtLearnCutoff"_s, u"0,99"_s);
    EXPECT_TRUE(m_options.learnCutoffProblem().isEmpty());

    // A cut-off stored with a point (as older versions did) is shown with a comma.
    writeFile(ini(), "[Rules]\r\nLearnCutoff=0.999\r\n");
    Options loaded;
    loaded.setIniFile(ini());
    // Loads only the cut-off's row; a stored point is read and then shown with a comma.
    loaded.loadRow(Options::row(Option::txtLearnCutoff));
    EXPECT_EQ(loaded.txtLearnCutoff(), u"0,999"_s);
    EXPECT_TRUE(loaded.learnCutoffProblem().isEmpty());
    EXPECT_DOUBLE_EQ(loaded.learnCutoff(), 0.999);
}

TEST_F(OptionsTest, NumberFieldsTakeDigitsAndBackspace) {
    for (const QString& field : {u"txtTimeout"_s, u"txtPop3Server"_s, u"txtSmtpServer"_s,
                                 u"txtSalvaLinee"_s, u"txtAnalizzaTesto"_s}) {
        SCOPED_TRACE(qPrintable(field));
        // Digits and backspace are accepted.
        for (const QChar key : u"0123456789\b"_s)
            EXPECT_TRUE(m_options.acceptsKey(field, key));
        // Letters, blank, signs, point, tab and a non-ASCII digit are refused.
        for (const QChar key : u"a -+.\t٣"_s)
            EXPECT_FALSE(m_options.acceptsKey(field, key));
    }
    // The server field takes any key.
    EXPECT_TRUE(m_options.acceptsKey(u"txtDefaultSMTP"_s, u'a'));
}

TEST_F(OptionsTest, AutoStartEntryFollowsTheBox) {
    set(u"chkAutoStart"_s, 1);
    EXPECT_EQ(stored(u"Nettoria"_s, u"AutoStart"_s), u"1"_s);
    // The autostart entry's Exec line is expected to point at the nettoria binary in the test
    // program's own folder.
    const QByteArray program = QCoreApplication::applicationDirPath().toUtf8() + "/nettoria";
    // Started at the next login on this folder, which is not the default one.
    const QByteArray onFolder =
        "\nExec=\"" + program + "\" \"--folder\" \"" + m_sandbox.folder().toUtf8() + "\"\n";
    // Because the sandbox is not the default folder, the Exec line passes it after --folder, each
    // argument in quotes.
    EXPECT_TRUE(readFile(AutoStartFile()).contains(onFolder));
    set(u"chkAutoStart"_s, 0);
    EXPECT_EQ(stored(u"Nettoria"_s, u"AutoStart"_s), u"0"_s);
    // Unchecking removes the entry file itself.
    EXPECT_FALSE(QFile::exists(AutoStartFile()));

    // On the default folder the program needs no argument.
    Options onDefault;
    // XDG_DATA_HOME/nettoria/nettoria.ini counts as the default folder, so the Exec line carries
    // no argument.
    onDefault.setIniFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/nettoria/nettoria.ini"_s);
    onDefault.setValue(u"chkAutoStart"_s, 1);
    const QByteArray onDefaultFolder = "\nExec=\"" + program + "\"\n";
    EXPECT_TRUE(readFile(AutoStartFile()).contains(onDefaultFolder));
}

// Applies every row of Options::table() in table order, as a full load does.
void loadAll(Options& options) {
    for (const OptionRow& row : Options::table())
        options.loadRow(row);
}

TEST_F(OptionsTest, WithoutStoringLoadingWritesNothing) {
    writeFile(ini(), "[Nettoria]\r\nAutoStart=1\r\nReadLines=5\r\n[Rules]\r\nMaxDest=30\r\n");
    const QByteArray before = readFile(ini());
    // Must come before loading, since loading itself can write back values.
    m_options.setStoring(false);
    loadAll(m_options);
    set(u"chkTesto"_s, 1);
    // Values are still loaded and applied in memory, and checking chkTesto also changes nothing on
    // disk.
    EXPECT_TRUE(m_options.chkAutoStart());
    EXPECT_EQ(m_options.vscMaxDest(), 30);
    EXPECT_EQ(m_options.txtAnalizzaTesto(), u"5"_s);
    EXPECT_EQ(readFile(ini()), before);
    EXPECT_FALSE(QFile::exists(AutoStartFile()));
}

TEST_F(OptionsTest, LoadingWithoutFileGivesEveryDefault) {
    ActivityLog log;
    loadAll(m_options);
    const std::vector<std::pair<QString, QVariant>> expected = {
        {u"chkShowLoad"_s, 1},
        {u"chkAutoStart"_s, 1},
        {u"chkShowEventi"_s, 1},
        {u"txtTimeout"_s, u"60"_s},
        {u"chkPlaySound"_s, 1},
        {u"chkSaveHeaders"_s, 0},
        {u"chkFlash"_s, 1},
        {u"chkSaveBody"_s, 0},
        {u"txtSalvaLinee"_s, u"200"_s},
        {u"chkLocalIP"_s, 1},
        {u"chkSalvaStat"_s, 0},
        {u"chkSalvaStatReset"_s, 0},
        {u"cmbLogLevel"_s, 1},
        {u"chkSplash"_s, 1},
        {u"chkRegistraAmici"_s, 1},
        {u"txtPop3Server"_s, u"110"_s},
        {u"txtSmtpServer"_s, u"25"_s},
        {u"chkNoTo"_s, 1},
        {u"chkNoFrom"_s, 1},
        {u"chkNoSubj"_s, 0},
        {u"chkSubjSpaces"_s, 1},
        {u"chkSelf"_s, 0},
        {u"chkFrom"_s, 1},
        {u"chkDomain"_s, 1},
        {u"chkTLD"_s, 1},
        {u"chkSubj"_s, 1},
        {u"chkRubrica"_s, 1},
        {u"chkSentFriends"_s, 1},
        {u"chkVirus"_s, 1},
        {u"txtAnalizzaTesto"_s, u"0"_s},
        {u"chkTesto"_s, 0},
        {u"chkUsaRAS"_s, 1},
        {u"chkMaxDest"_s, 0},
        {u"vscMaxDest"_s, 50},
        {u"txtDefaultSMTP"_s, QString()},
        {u"chkKeepDeleted"_s, 1},
        {u"txtKeepDays"_s, u"30"_s},
        {u"txtKeepMB"_s, u"500"_s},
    };
    // Compared as QVariant, so each control's value type (int for boxes, text for fields) must
    // match too.
    for (const auto& [control, v] : expected)
        EXPECT_EQ(m_options.value(control), v) << qPrintable(control);
    // Boxes loaded unchecked leave what they switch as the form created it.
    for (const QString& control : kSwitched)
        EXPECT_TRUE(m_options.isEnabled(control)) << qPrintable(control);
    // The log level follows the loaded combo value of 1.
    EXPECT_EQ(log.level(), 1);
    // Only the controls whose value differed from the form were written back.
    EXPECT_EQ(stored(u"Nettoria"_s, u"Timeout"_s), u"(none)"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"ReadLines"_s), u"0"_s);
    EXPECT_EQ(stored(u"Nettoria"_s, u"AutoStart"_s), u"1"_s);
    EXPECT_TRUE(QFile::exists(AutoStartFile()));
}

TEST_F(OptionsTest, LoadingStoredValues) {
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(const Options&)> check;
    };
    // MaxDest below 200 checks the box, while 200 leaves it off; 3 checks it and sits at the
    // scroll bar's 10. A nonzero ReadLines checks chkTesto.
    const std::vector<Case> cases = {
        {"MaxDest 199 checks the box", "[Rules]\r\nMaxDest=199\r\n",
         [](const Options& o) {
             EXPECT_TRUE(o.chkMaxDest());
             EXPECT_EQ(o.vscMaxDest(), 199);
             EXPECT_EQ(o.lblMaxDest(), u"199"_s);
         }},
        {"MaxDest 200 leaves it off", "[Rules]\r\nMaxDest=200\r\n",
         [](const Options& o) { EXPECT_FALSE(o.chkMaxDest()); }},
        {"MaxDest below the scroll bar", "[Rules]\r\nMaxDest=3\r\n",
         [](const Options& o) {
             EXPECT_TRUE(o.chkMaxDest());
             EXPECT_EQ(o.vscMaxDest(), 10);
         }},
        {"ReadLines switches the text filter on", "[Nettoria]\r\nReadLines=20\r\n",
         [](const Options& o) {
             EXPECT_TRUE(o.chkTesto());
             EXPECT_EQ(o.txtAnalizzaTesto(), u"20"_s);
         }},
        {"empty and non-numeric values read as 0",
         "[Nettoria]\r\nSound=\r\nFlash=yes\r\nTimeout=\r\n",
         [](const Options& o) {
             EXPECT_FALSE(o.chkPlaySound());
             EXPECT_FALSE(o.chkFlash());
             EXPECT_EQ(o.txtTimeout(), u"0"_s);
         }},
        {"check box values beyond 0..2 count as checked, 2 stays greyed",
         "[Nettoria]\r\nLocalIP=-1\r\nEventi=7\r\nSplash=2\r\n",
         [](const Options& o) {
             // Stored -1 and 7 load as checked (1), while 2 is kept.
             EXPECT_EQ(o.value(u"chkLocalIP"_s), QVariant(1));
             EXPECT_EQ(o.value(u"chkShowEventi"_s), QVariant(1));
             EXPECT_EQ(o.value(u"chkSplash"_s), QVariant(2));
         }},
        {"log level clamped", "[Nettoria]\r\nLog=7\r\n",
         [](const Options& o) { EXPECT_EQ(o.cmbLogLevel(), 2); }},
        {"numbers as 16-bit, ports as port numbers",
         "[Nettoria]\r\nTimeout=0099999\r\nPop3=40000\r\nSmtp=70000\r\n",
         [](const Options& o) {
             // 0099999 is clamped to 32767. Ports are clamped only at 65535, so 40000 stays and
             // 70000 becomes 65535.
             EXPECT_EQ(o.txtTimeout(), u"32767"_s);
             EXPECT_EQ(o.txtPop3Server(), u"40000"_s);
             EXPECT_EQ(o.txtSmtpServer(), u"65535"_s);
         }},
        {"default server as stored", "[Nettoria]\r\nDefaultSMTP=a{u}b\r\n",
         [](const Options& o) { EXPECT_EQ(o.txtDefaultSMTP(), u"a{u}b"_s); }},
        {"deleted mail kept as set", "[Nettoria]\r\nKeepDeleted=0\r\nKeepDays=7\r\nKeepMB=2000\r\n",
         [](const Options& o) {
             EXPECT_FALSE(o.chkKeepDeleted());
             EXPECT_EQ(o.txtKeepDaysNumber(), 7);
             EXPECT_EQ(o.txtKeepMBNumber(), 2000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file and its own Options, so no earlier load leaks into a later
        // case.
        const QString file = m_sandbox.path(QString::fromLatin1(c.name) + u".ini");
        writeFile(file, c.file);
        Options options;
        options.setIniFile(file);
        loadAll(options);
        c.check(options);
    }
}

} // namespace
} // namespace nettoria

// The setup wizard's model over a started hub: pages and buttons, the level table's stored
// results, the page-1 checks with NetworkManager's entries, "Annulla", the stored level.
#include "core/ini_file.h"
#include "core/options.h"
#include "core/text.h"
#include "dialup/dialup.h"
#include "dialup/dialup_backend.h"
#include "dialup/dialup_tab.h"
#include "dialup/networkmanager_backend.h"
#include "dialup/nm_mock.h"
#include "hub/nettoria.h"
#include "hub/setup_wizard.h"
#include "support/started_hub.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// The wizard not yet completed, as at a first start.
class SetupWizardTest : public StartedHub {
protected:
    // An empty Wizard key makes each start behave as one before the wizard was ever completed.
    void SetUp() override { set(u"Wizard"_s, QString()); }
    // What the next start reads: the stored value, or the option's default.
    QString effective(const QString& key, const QString& section = u"Nettoria"_s) const {
        // Options found in Options::table() are read with their row's fallback, so unstored
        // options compare as their default. Other keys fall back to stored(), which gives
        // "<missing>" when absent.
        for (const OptionRow& row : Options::table()) {
            if (row.key == key && row.section == section)
                return LeggiIni(section, key, row.fallback, ini());
        }
        return stored(key, section);
    }
    // Through every page with the given level, then "Fine".
    void finish(SetupWizard& wizard, int level) {
        // Page 2 holds the level slider. The last cmdNext, on the final page, is "Fine".
        while (wizard.page() < 2)
            wizard.cmdNext();
        wizard.scrollSldLivello(level);
        while (wizard.page() < SetupWizard::kPages - 1)
            wizard.cmdNext();
        wizard.cmdNext();
    }
};

TEST_F(SetupWizardTest, FineStoresEachLevelThroughTheOptions) {
    const QStringList keys = {u"NoFrom"_s,   u"NoTo"_s,       u"Self"_s,        u"MaxDest"_s,
                              u"NoSubj"_s,   u"SubjSpaces"_s, u"CheckFrom"_s,   u"CheckDomain"_s,
                              u"CheckTLD"_s, u"WABFriends"_s, u"CheckSubject"_s};
    const struct {
        int level;
        QStringList rules; // the values of `keys` in section "Rules"
        QString saveHeaders, saveKilled, readLines;
    } cases[] = {
        // In this order, so level 2 follows level 1 and level 0 follows level 2.
        {1,
         {u"1"_s, u"1"_s, u"0"_s, u"30"_s, u"0"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s},
         u"1"_s,
         u"0"_s,
         u"20"_s},
        {2,
         {u"1"_s, u"1"_s, u"1"_s, u"10"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s},
         u"0"_s,
         u"1"_s,
         u"50"_s},
        {0,
         {u"1"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s, u"1"_s},
         u"0"_s,
         u"1"_s,
         u"10"_s}, // "0" stored as 10 while the body filter is on
    };
    start();
    // An old server is set first, so finding smtp.example.it stored shows that the wizard wrote
    // it.
    hub->options().setValue(u"txtDefaultSMTP"_s, u"old.example"_s);
    // Every case runs a new wizard on the same hub, so each case starts from the settings the
    // previous one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ui.boxes.clear();
        SetupWizard wizard(*hub);
        int closed = 0;
        QObject::connect(&wizard, &SetupWizard::closed, &wizard, [&closed] { ++closed; });
        wizard.setTxtDefaultSMTP(u"smtp.example.it"_s);
        finish(wizard, c.level);
        QStringList rules;
        for (const QString& key : keys)
            rules << effective(key, u"Rules"_s);
        EXPECT_EQ(rules, c.rules);
        EXPECT_EQ(effective(u"SaveHeaders"_s), c.saveHeaders);
        EXPECT_EQ(effective(u"SaveKilled"_s), c.saveKilled);
        EXPECT_EQ(effective(u"ReadLines"_s), c.readLines);
        EXPECT_EQ(stored(u"Wizard"_s), u"1");
        EXPECT_EQ(stored(u"WizardLevel"_s), QString::number(c.level));
        EXPECT_EQ(stored(u"DefaultSMTP"_s), u"smtp.example.it");
        EXPECT_EQ(stored(u"RAS"_s), u"0"); // no dial-up entries: a permanent connection
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text,
                  u"Le impostazioni sono state registrate e sono attive, buona lotta allo spam!");
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
        EXPECT_EQ(ui.boxes[0].caption, hub->title());
        EXPECT_EQ(closed, 1);
        // Level 2 follows level 1 on the way to the level 0 case: turn the body filter on.
        if (c.level == 2)
            hub->options().setValue(u"chkTesto"_s, 1);
    }
    // This is the control's value after the level 0 case, read apart from the stored MaxDest of 0.
    EXPECT_EQ(hub->options().vscMaxDest(), 50);
    // FromBadtrans is missing from the option table, so effective() reads the stored value.
    EXPECT_EQ(effective(u"FromBadtrans"_s, u"Rules"_s), u"1"); // not in the table
}

TEST_F(SetupWizardTest, TheHighLevelSetsTheAddressBookBeforeTheTldFilter) {
    start();
    // A level 0 run comes before each checked level, so levels 1 and 2 both start from level 0's
    // settings.
    for (const int level : {0, 1, 0, 2}) {
        QStringList order;
        const auto connection = QObject::connect(
            &hub->options(), &Options::changed, &hub->options(), [&order](const QString& control) {
                if (control == u"chkTLD" || control == u"chkRubrica")
                    order << control;
            });
        SetupWizard wizard(*hub);
        finish(wizard, level);
        // `order` dies with the iteration. Without the disconnect, later changes would be appended
        // to a destroyed list.
        QObject::disconnect(connection);
        if (level == 1) {
            EXPECT_EQ(order, (QStringList{u"chkTLD"_s, u"chkRubrica"_s}));
        } else if (level == 2) {
            EXPECT_EQ(order, (QStringList{u"chkRubrica"_s, u"chkTLD"_s}));
        }
    }
}

TEST_F(SetupWizardTest, PagesButtonsAndAnnulla) {
    set(u"WizardLevel"_s, u"1"_s);
    start();
    // A byte snapshot, used to prove that "Annulla" writes nothing.
    const QByteArray before = readFile(ini());
    SetupWizard wizard(*hub);
    int closed = 0;
    QObject::connect(&wizard, &SetupWizard::closed, &wizard, [&closed] { ++closed; });
    EXPECT_EQ(wizard.sldLivello(), 1);
    EXPECT_FALSE(wizard.cmdBackEnabled());
    // On the first page Back is disabled and does nothing.
    wizard.cmdBack(); // Esc on the first page
    EXPECT_EQ(wizard.page(), 0);
    // No dial-up entries: the dial-up choice is off and page 1 passes without checks.
    EXPECT_FALSE(wizard.optRAS1Enabled());
    EXPECT_EQ(wizard.optRAS(), 0);
    EXPECT_TRUE(wizard.txtDefaultSMTPEnabled());
    for (int page = 1; page < SetupWizard::kPages; ++page) {
        wizard.cmdNext();
        EXPECT_EQ(wizard.page(), page);
        EXPECT_TRUE(wizard.cmdBackEnabled());
        // Page 4 is expected to show "Fine", the others "Avanti".
        EXPECT_EQ(wizard.cmdNextCaption(), page == 4 ? u"Fine"_s : u"&Avanti >"_s);
    }
    wizard.cmdBack();
    EXPECT_EQ(wizard.page(), 3);
    wizard.scrollSldLivello(0);
    wizard.setTxtDefaultSMTP(u"changed.example"_s);
    // Annulla after changing the level and the server: the wizard closes once, with no box and an
    // identical ini.
    wizard.cmdCancel();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(SetupWizardTest, TheStoredLevelIsBroughtOntoTheSlider) {
    const struct {
        QString stored; // empty: never stored
        int level;
    } cases[] = {{{}, 2}, {u"0"_s, 0}, {u"1"_s, 1}, {u"abc"_s, 0}, {u"7"_s, 2}, {u"-3"_s, 0}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        set(u"WizardLevel"_s, c.stored);
        SetupWizard wizard(*hub);
        EXPECT_EQ(wizard.sldLivello(), c.level);
        EXPECT_EQ(wizard.lblDescrLiv(), SetupWizard::levelDescription(c.level));
    }
    EXPECT_EQ(SetupWizard::levelDescription(3), u"Livello non definito.");
    EXPECT_TRUE(SetupWizard::levelDescription(2).startsWith(u"Alto livello di protezione"_s));
}

TEST_F(SetupWizardTest, ActivatePlaysTheSoundUntilTheWizardHasRun) {
    start();
    SetupWizard wizard(*hub);
    writeFile(sandbox.path(u"spam.wav"_s), "RIFF");
    // While Wizard is not "1", Activate plays spam.wav, which the scripted UI records as a
    // "sound:" entry. Once Wizard is "1", nothing is added.
    wizard.Activate();
    EXPECT_EQ(ui.shown.constLast(), u"sound:"_s + sandbox.path(u"spam.wav"_s));
    set(u"Wizard"_s, u"1"_s);
    const auto shown = ui.shown.size();
    wizard.Activate();
    EXPECT_EQ(ui.shown.size(), shown);

    wizard.openLink(u"lblForum"_s);
    EXPECT_EQ(ui.shown.constLast(), u"open:"_s + Nettoria::kWebSite + u"nettoria/forum.htm");
}

// The dial-up entries come from NetworkManager on a private bus.
class SetupWizardDialupTest : public NmMockSuite<SetupWizardTest> {};

TEST_F(SetupWizardDialupTest, PageOneWantsAServerRegisteredForSomeEntry) {
    ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
    nm->clear();
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    set(u"RAS"_s, u"1"_s);
    // The dial-up backend reads the two profiles from the mock's private bus. With RAS at "1" the
    // dial-up choice is selected, and the default server field is disabled.
    start(std::make_unique<NetworkManagerBackend>(nm->bus()));

    SetupWizard wizard(*hub);
    EXPECT_EQ(wizard.lstRAS(), (QStringList{u"Casa"_s, u"Ufficio"_s}));
    EXPECT_TRUE(wizard.optRAS1Enabled());
    EXPECT_EQ(wizard.optRAS(), 1);
    EXPECT_TRUE(wizard.fraRASEnabled());
    EXPECT_FALSE(wizard.txtDefaultSMTPEnabled());
    wizard.cmdNext();

    // Next on page 1 is refused with a warning until some entry has a registered server.
    const auto expectRefusal = [&] {
        ui.boxes.clear();
        wizard.cmdNext();
        EXPECT_EQ(wizard.page(), 1);
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, u"Non hai definito alcun server SMTP!");
        EXPECT_EQ(ui.boxes[0].caption, u"Attenzione!");
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Warning);
    };
    expectRefusal();
    // Typing a server without "Registra" does not count.
    wizard.clickLstRAS(1);
    EXPECT_EQ(wizard.lblRASNome(), u"Ufficio");
    EXPECT_EQ(hub->dialup().tab().lstRASIndex(), 1);
    // Typing only enables "Registra"; the refusal below shows it is not enough.
    wizard.typeTxtRASSMTP(u"smtp.ufficio.it"_s);
    EXPECT_TRUE(wizard.cmdRASModificaEnabled());
    expectRefusal();
    EXPECT_EQ(stored(u"Wizard"_s), u"<missing>");

    // Registra stores the server as the first '|' field of the entry's key in the RAS section and
    // disables the button again.
    wizard.cmdRASModifica();
    EXPECT_FALSE(wizard.cmdRASModificaEnabled());
    EXPECT_EQ(stored(u"Ufficio"_s, u"RAS"_s).section(u'|', 0, 0), u"smtp.ufficio.it");
    ui.boxes.clear();
    wizard.cmdNext();
    EXPECT_EQ(wizard.page(), 2);
    EXPECT_TRUE(ui.boxes.isEmpty());

    finish(wizard, 1);
    EXPECT_EQ(stored(u"RAS"_s), u"1");

    // The permanent connection: no checks.
    SetupWizard permanent(*hub);
    // Choosing the permanent connection (option 0) skips the page-1 checks and stores RAS as "0".
    permanent.clickOptRAS(0);
    permanent.cmdNext();
    ui.boxes.clear();
    permanent.cmdNext();
    EXPECT_EQ(permanent.page(), 2);
    finish(permanent, 1);
    EXPECT_EQ(stored(u"RAS"_s), u"0");
}

} // namespace

// The entry table, the tray submenu model, the dial and hang-up commands and the settings
// tab, over NetworkManager's profiles.
#include "core/ini_file.h"
#include "dialup/connection_monitor.h"
#include "dialup/dialup.h"
#include "dialup/dialup_tab.h"
#include "dialup_fixture.h"

#include <QLocale>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;
using Field = DialupTab::Field;

namespace {

// The user's number format for one test.
struct UserLocale {
    // Sets the default locale for the test's lifetime; the destructor restores the system one, so
    // later tests in the program see the usual number format.
    explicit UserLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~UserLocale() { QLocale::setDefault(QLocale::system()); }
};

// captions and enabled both walk dialup().menuItems(), so their results line up index by index
// with the tray submenu's items.
class DialupTest : public DialupFixture {
protected:
    Dialup& dialup() { return hub->dialup(); }
    QStringList captions() {
        QStringList result;
        for (const auto& item : dialup().menuItems())
            result << item.caption;
        return result;
    }
    QList<bool> enabled() {
        QList<bool> result;
        for (const auto& item : dialup().menuItems())
            result << item.enabled;
        return result;
    }
};

} // namespace

// The stored text has six "|" fields: server, answer cost, peak and reduced per-minute cost, then
// the reduced start before the peak start, which is why 18:30 lands in OraInizioRidotta. Entries
// follow NetworkManager's profile order, and names that differ only in case stay separate entries.
TEST_F(DialupTest, TableFollowsProfilesAndSettings) {
    store(u"Casa"_s, u"smtp.casa.example|6.2|2.5|1.2|18:30|08:00"_s);
    nm->addProfile(u"Casa"_s);
    const QString ufficio = nm->addProfile(u"Ufficio"_s);
    const QString lower = nm->addProfile(u"casa"_s);
    start();

    ASSERT_EQ(dialup().ElencoRAS().size(), 3);
    const VoceRAS& casa = dialup().ElencoRAS()[0];
    EXPECT_EQ(casa.Nome, u"Casa"_s);
    EXPECT_EQ(casa.SMTP, u"smtp.casa.example"_s);
    EXPECT_EQ(casa.CostoRisposta.raw(), 62000);
    EXPECT_EQ(casa.CostoMinutoPunta.raw(), 25000);
    EXPECT_EQ(casa.CostoMinutoRidotta.raw(), 12000);
    EXPECT_EQ(casa.OraInizioRidotta, u"18:30"_s);
    EXPECT_EQ(casa.OraInizioPunta, u"08:00"_s);
    EXPECT_EQ(dialup().ElencoRAS()[1].SMTP, QString());
    // The settings file's keys ignore case: "casa" reads the value stored for "Casa".
    EXPECT_EQ(dialup().ElencoRAS()[2].SMTP, u"smtp.casa.example"_s);

    // No connection: entries with a server can be dialed, "Disconnetti" cannot.
    EXPECT_EQ(captions(), (QStringList{u"Casa"_s, u"Ufficio"_s, u"casa"_s}));
    EXPECT_EQ(dialup().menuItemCount(), 3);
    // Ufficio has nothing stored, so its server is empty and its item is disabled; both casa
    // entries share a server and are enabled.
    EXPECT_EQ(enabled(), (QList<bool>{true, false, true}));
    EXPECT_FALSE(dialup().mnuPopRASChiudiEnabled());
    EXPECT_FALSE(dialup().RASConnected());
    EXPECT_EQ(dialup().RASActiveEntry(), -1);

    // Names match exactly; with two known connections the first one listed decides.
    nm->activate(lower);
    // Only "casa" is active, and names match exactly, so the answer is index 2 and not "Casa" at
    // index 0.
    EXPECT_EQ(dialup().RASActiveEntry(), 2);
    nm->activate(ufficio);
    EXPECT_EQ(dialup().RASActiveEntry(), 2);
    nm->clear();

    // A connection of a profile the table does not know: connected, but no entry.
    nm->activate(nm->addProfile(u"Altro"_s));
    EXPECT_TRUE(dialup().RASConnected());
    EXPECT_EQ(dialup().RASActiveEntry(), -1);
    // While any connection is up, AbilitaBottoniRAS disables every dial item and enables hang-up,
    // even when the connection maps to no entry.
    dialup().AbilitaBottoniRAS();
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
    EXPECT_TRUE(dialup().mnuPopRASChiudiEnabled());
}

// With no profiles the submenu shows one placeholder item, kNessunProfilo, enabled even though
// menuItemCount reports 0. Choosing it finds no entry and raises an error box titled with the
// hub's title.
TEST_F(DialupTest, EmptyPhoneBookAndARebuildThatEmptiesIt) {
    start();
    EXPECT_TRUE(dialup().ElencoRAS().isEmpty());
    EXPECT_EQ(dialup().menuItemCount(), 0);
    EXPECT_EQ(captions(), QStringList{Dialup::kNessunProfilo});
    EXPECT_EQ(enabled(), QList<bool>{true});

    // Index 0 of an empty table: dialing reports the missing entry instead of reading past the
    // end.
    dialup().mnuPopRASConn(0);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Connnessione di accesso remoto non trovata."_s);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
    EXPECT_EQ(ui.boxes[0].caption, hub->title());

    store(u"Casa"_s, u"smtp.casa.example"_s);
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    // cmdRASAggiorna rereads the profiles and stored values and rebuilds the submenu. A rebuild
    // down to zero profiles brings the placeholder back.
    dialup().tab().cmdRASAggiorna();
    EXPECT_EQ(captions(), (QStringList{u"Casa"_s, u"Ufficio"_s}));
    EXPECT_EQ(enabled(), (QList<bool>{true, false}));

    nm->clear();
    dialup().tab().cmdRASAggiorna();
    EXPECT_EQ(dialup().menuItemCount(), 0);
    EXPECT_EQ(captions(), QStringList{Dialup::kNessunProfilo});
    EXPECT_EQ(enabled(), QList<bool>{true});
}

TEST_F(DialupTest, DialAndHangUp) {
    store(u"Casa"_s, u"smtp.casa.example"_s);
    nm->addProfile(u"Ufficio"_s);
    nm->addProfile(u"Casa"_s);
    start();

    // Ufficio was added first, so index 1 is Casa; dialing also selects that entry in the settings
    // tab.
    dialup().mnuPopRASConn(1);
    EXPECT_TRUE(ui.boxes.isEmpty());
    ASSERT_EQ(hub->dialup().backend().activeConnections().size(), 1);
    EXPECT_EQ(hub->dialup().backend().activeConnections()[0].entryName, u"Casa"_s);
    EXPECT_EQ(dialup().tab().lstRASIndex(), 1);
    EXPECT_EQ(dialup().tab().text(Field::txtRASNome), u"Casa"_s);
    // The call is not taken as connected until the monitor sees it so.
    EXPECT_EQ(dialup().ConnessioneAttiva(), -1);

    dialup().mnuPopRASChiudi(); // no entry recorded as connected: nothing to hang up
    EXPECT_EQ(nm->activeConnections().size(), 1);
    // Hang-up acts on the entry the monitor has recorded, not on the backend's live list.
    // refreshActiveEntry records Casa (index 1), after which the second hang-up ends the
    // connection.
    EXPECT_EQ(dialup().refreshActiveEntry(), 1);
    dialup().mnuPopRASChiudi();
    EXPECT_TRUE(nm->activeConnections().isEmpty());
}

// Under the Italian locale amounts are shown with a decimal comma but stored with "."; the stored
// fifth field, 18:30, fills txtRASOraInizioRidotta.
TEST_F(DialupTest, TabShowsAndStoresAnEntry) {
    const UserLocale italian(QLocale(QLocale::Italian, QLocale::Italy));
    store(u"Casa"_s, u"smtp.casa.example|6.2|2.5|0.0417|18:30|08:00"_s);
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    start();
    DialupTab& tab = dialup().tab();
    EXPECT_EQ(tab.lstRASIndex(), -1);
    // Modify stays disabled until an entry is selected and while its server field is empty.
    EXPECT_FALSE(dialup().cmdRASModificaEnabled());

    tab.selectEntry(0);
    EXPECT_EQ(tab.text(Field::txtRASNome), u"Casa"_s);
    EXPECT_EQ(tab.text(Field::txtRASSMTP), u"smtp.casa.example"_s);
    EXPECT_EQ(tab.text(Field::txtRASCostoRisposta), u"6,2"_s);
    EXPECT_EQ(tab.text(Field::txtRASCostoMinutoPunta), u"2,5"_s);
    EXPECT_EQ(tab.text(Field::txtRASCostoMinutoRidotta), u"0,0417"_s);
    EXPECT_EQ(tab.text(Field::txtRASOraInizioPunta), u"08:00"_s);
    EXPECT_EQ(tab.text(Field::txtRASOraInizioRidotta), u"18:30"_s);
    EXPECT_TRUE(dialup().cmdRASModificaEnabled());
    // setText goes through the same check as typing, so refused text leaves the previous text in
    // place.
    tab.setText(Field::txtRASSMTP, u"smtp.casa.example:"_s); // no host with a port: refused
    EXPECT_EQ(tab.text(Field::txtRASSMTP), u"smtp.casa.example"_s);
    tab.setText(Field::txtRASSMTP, QString());
    EXPECT_FALSE(dialup().cmdRASModificaEnabled());

    // Never stored: empty server and times, 0 amounts.
    tab.selectEntry(1);
    EXPECT_EQ(tab.text(Field::txtRASSMTP), QString());
    // An amount never stored shows as plain 0, not 0,00.
    EXPECT_EQ(tab.text(Field::txtRASCostoRisposta), u"0"_s);
    EXPECT_EQ(tab.text(Field::txtRASOraInizioPunta), QString());

    // Stored back: amounts typed either way, an empty or non-numeric one keeps its value.
    tab.selectEntry(0);
    tab.setText(Field::txtRASSMTP, u"smtp.nuovo.example:587"_s);
    tab.setText(Field::txtRASCostoRisposta, u"7,25"_s);
    // An empty or non-numeric amount keeps the entry's value, so the peak cost stays 2.5. Times
    // are stored as typed, so 25:99 is kept, written before the peak start 8:00.
    tab.setText(Field::txtRASCostoMinutoPunta, QString());
    tab.setText(Field::txtRASCostoMinutoRidotta, u"1.5"_s);
    tab.setText(Field::txtRASOraInizioPunta, u"8:00"_s);
    tab.setText(Field::txtRASOraInizioRidotta, u"25:99"_s);
    tab.cmdRASModifica();
    const QString stored = u"smtp.nuovo.example:587|7.25|2.5|1.5|25:99|8:00"_s;
    EXPECT_EQ(LeggiIni(u"RAS"_s, u"Casa"_s, QString(), ini()), stored);
    tab.setText(Field::txtRASCostoMinutoPunta, u"abc"_s);
    tab.cmdRASModifica();
    EXPECT_EQ(LeggiIni(u"RAS"_s, u"Casa"_s, QString(), ini()), stored);

    // A rebuild reads it back unchanged, selects nothing and leaves the fields' texts.
    tab.cmdRASAggiorna();
    EXPECT_EQ(tab.lstRASIndex(), -1);
    EXPECT_EQ(tab.text(Field::txtRASNome), u"Casa"_s);
    EXPECT_EQ(entryValue(dialup().ElencoRAS()[0]), stored);

    // Leaving the server field stores the selected entry; with none selected, nothing.
    tab.setText(Field::txtRASSMTP, u"ignorato.example"_s);
    tab.txtRASSMTPLostFocus();
    EXPECT_EQ(LeggiIni(u"RAS"_s, u"Ufficio"_s, u"<none>"_s, ini()), u"<none>"_s);
    tab.selectEntry(1);
    tab.setText(Field::txtRASSMTP, u"smtp.ufficio.example"_s);
    // Ufficio's never-stored amounts are written as 0 and its empty times as empty fields.
    tab.txtRASSMTPLostFocus();
    EXPECT_EQ(LeggiIni(u"RAS"_s, u"Ufficio"_s, QString(), ini()),
              u"smtp.ufficio.example|0|0|0||"_s);
}

// Stores and rereads an entry whose name holds "=", the ini file's key/value separator; its server
// and its 6.2 answer cost (raw 62000) must come back through the rebuild.
TEST_F(DialupTest, AnEntryWhoseNameHoldsAnEqualsSignKeepsItsSettings) {
    nm->addProfile(u"Casa=Lavoro"_s);
    start();
    DialupTab& tab = dialup().tab();
    tab.selectEntry(0);
    tab.setText(Field::txtRASSMTP, u"smtp.casa.example"_s);
    tab.setText(Field::txtRASCostoRisposta, u"6.2"_s);
    tab.cmdRASModifica();
    tab.cmdRASAggiorna();
    ASSERT_EQ(dialup().ElencoRAS().size(), 1);
    EXPECT_EQ(dialup().ElencoRAS()[0].SMTP, u"smtp.casa.example"_s);
    EXPECT_EQ(dialup().ElencoRAS()[0].CostoRisposta.raw(), 62000);
}

// Amount fields take ASCII digits, "." and "," and backspace; time fields take digits and ":". A
// digit outside ASCII is refused even though QChar classes it as a digit.
TEST_F(DialupTest, KeyFilters) {
    start();
    const UserLocale italian(QLocale(QLocale::Italian, QLocale::Italy));
    struct Case {
        QString control;
        QChar key;
        bool accepted;
    };
    const Case cases[] = {
        {u"txtRASCostoRisposta"_s, u'7', true},
        {u"txtRASCostoRisposta"_s, u'.', true},
        {u"txtRASCostoMinutoPunta"_s, u',', true},
        {u"txtRASCostoMinutoRidotta"_s, u'\b', true},
        {u"txtRASCostoRisposta"_s, u'a', false},
        {u"txtRASCostoRisposta"_s, u':', false},
        {u"txtRASOraInizioPunta"_s, u':', true},
        {u"txtRASOraInizioRidotta"_s, u'0', true},
        {u"txtRASOraInizioPunta"_s, u'.', false},
        {u"txtRASOraInizioRidotta"_s, u'x', false},
        {u"txtRASCostoRisposta"_s, QChar(0x0663), false}, // an Arabic-Indic digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialup().tab().acceptsKey(c.control, c.key), c.accepted)
            << c.control.toStdString() << " " << int(c.key.unicode());
}

// chkUsaRAS starts on, with the monitor's timer running at kIntervalConnected. Switching the
// option off stops the timer and the RAS colours; switching it on restarts the timer.
TEST_F(DialupTest, MonitorTimerFollowsTheOption) {
    start();
    QTimer& timer = dialup().monitor().tmrRASCheck();
    EXPECT_TRUE(hub->options().chkUsaRAS()); // the default
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), ConnectionMonitor::kIntervalConnected);
    EXPECT_TRUE(dialup().usaRASColours());
    hub->options().setValue(u"chkUsaRAS"_s, 0);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(dialup().usaRASColours());
    hub->options().setValue(u"chkUsaRAS"_s, 1);
    EXPECT_TRUE(timer.isActive());
}

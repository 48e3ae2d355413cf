// The options window offscreen over a started hub: every option control reaches its key
// through the binder, the fields show what the options model makes of the input, and the
// window's buttons, session lock, closing and tabs behave as the tray expects.
#include "core/ini_file.h"
#include "core/program_folder.h"
#include "dialup/dialup.h"
#include "dialup/dialup_backend.h"
#include "dialup/networkmanager_backend.h"
#include "dialup/nm_mock.h"
#include "filter/header_fields.h"
#include "filter/rule_editor.h"
#include "filter/rule_list.h"
#include "hub/nettoria.h"
#include "support/started_hub.h"
#include "ui/options_window.h"
#include "ui/rising_scroll_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// RuleEditors and the options window exist only after start(), so a test can write settings with
// set() or seed the folder before the hub reads them.
class OptionsWindowTest : public test::StartedHub {
protected:
    std::unique_ptr<RuleEditors> editors;
    std::unique_ptr<OptionsWindow> window;

    // The dial-up backend defaults to NoDialupBackend; ConnectionsTabTest passes a
    // NetworkManagerBackend on the mock bus instead.
    void start(std::unique_ptr<DialupBackend> phoneBook = std::make_unique<NoDialupBackend>()) {
        StartedHub::start(std::move(phoneBook));
        // The title comes from a lambda, so the editors always use the hub's current title.
        editors = std::make_unique<RuleEditors>(hub->rules(), hub->ruleFiles(), ui,
                                                [this] { return hub->title(); });
        window = std::make_unique<OptionsWindow>(*hub, ui, *editors);
    }
    // Destroyed in reverse order of creation: the window refers to the editors, and both refer to
    // the hub.
    void TearDown() override {
        window.reset();
        editors.reset();
        StartedHub::TearDown();
    }
    // Uses EXPECT, not ASSERT, because ASSERT cannot return a pointer; on a miss it returns
    // nullptr, so callers that dereference need their own ASSERT_TRUE.
    template <typename W> W* find(const QString& name) const {
        auto* widget = window->findChild<W*>(name);
        EXPECT_TRUE(widget) << "no control " << name.toStdString();
        return widget;
    }
    // Replaces a field's text by typing, as a person would.
    void type(const QString& name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        // Select-all followed by Backspace clears the field through key events, so the field's
        // validator and edit handlers see each step; with an empty text the field is left empty.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void leave(const QString& name) {
        // The focus-out event is sent straight to the widget, so a field's on-leave handling runs
        // even offscreen, where focus cannot move.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(find<QWidget>(name), &out);
    }
    void click(const QString& name) { find<QAbstractButton>(name)->click(); }
};

// Each control is acted on once, from its loaded state, and the value written under its key and
// section is then read back.
TEST_F(OptionsWindowTest, EveryOptionControlReachesItsKey) {
    start();
    struct Row {
        QString control, section, key;
        std::function<void()> act;
        QString expected;
    };
    // A check box stores its new state (chkVirus before chkFrom, which disables its frame).
    const QList<std::pair<QString, QString>> checks = {
        {u"chkShowLoad"_s, u"StatoCaricamento"_s},
        {u"chkAutoStart"_s, u"AutoStart"_s},
        {u"chkShowEventi"_s, u"Eventi"_s},
        {u"chkPlaySound"_s, u"Sound"_s},
        {u"chkSaveHeaders"_s, u"SaveHeaders"_s},
        {u"chkFlash"_s, u"Flash"_s},
        {u"chkSaveBody"_s, u"SaveKilled"_s},
        {u"chkLocalIP"_s, u"LocalIP"_s},
        {u"chkSalvaStat"_s, u"StatAutoSave"_s},
        {u"chkSalvaStatReset"_s, u"StatAutoSaveReset"_s},
        {u"chkSplash"_s, u"Splash"_s},
        {u"chkRegistraAmici"_s, u"ShowFriends"_s},
        {u"chkUsaRAS"_s, u"RAS"_s},
        {u"Rules/chkNoTo"_s, u"NoTo"_s},
        {u"Rules/chkNoFrom"_s, u"NoFrom"_s},
        {u"Rules/chkNoSubj"_s, u"NoSubj"_s},
        {u"Rules/chkSubjSpaces"_s, u"SubjSpaces"_s},
        {u"Rules/chkSelf"_s, u"Self"_s},
        {u"Rules/chkVirus"_s, u"FromBadtrans"_s},
        {u"Rules/chkFrom"_s, u"CheckFrom"_s},
        {u"Rules/chkDomain"_s, u"CheckDomain"_s},
        {u"Rules/chkTLD"_s, u"CheckTLD"_s},
        {u"Rules/chkSubj"_s, u"CheckSubject"_s},
        {u"Rules/chkRubrica"_s, u"WABFriends"_s},
        {u"Rules/chkSentFriends"_s, u"SentFriends"_s},
    };
    // A "Rules/" prefix picks the Rules section and is cut off to get the control name:
    // "Rules/chkVirus" becomes control chkVirus in section Rules; every other entry is in section
    // Nettoria.
    for (const auto& [path, key] : checks) {
        const bool rules = path.startsWith(u"Rules/");
        const QString control = rules ? path.mid(6) : path;
        const QString section = rules ? u"Rules"_s : u"Nettoria"_s;
        auto* box = find<QCheckBox>(control);
        ASSERT_TRUE(box);
        // A click flips the box, so the stored value is the reverse of the previous state: a
        // checked box stores "0".
        const bool wasChecked = box->isChecked();
        box->click();
        EXPECT_EQ(stored(key, section), wasChecked ? u"0"_s : u"1"_s) << control.toStdString();
        // The options model keeps a value under the control's own name, and it is 1 exactly when
        // the box is now checked.
        EXPECT_EQ(hub->options().value(control).toInt() == 1, !wasChecked) << control.toStdString();
    }

    // The rows run in order and build on one another: checking chkMaxDest from unchecked stores
    // 50, and the bar's step then raises it to 55; chkTesto is switched first so txtAnalizzaTesto
    // stores 30.
    const QList<Row> rows = {
        {u"chkMaxDest"_s, u"Rules"_s, u"MaxDest"_s, [&] { click(u"chkMaxDest"_s); }, u"50"_s},
        {u"vscMaxDest"_s, u"Rules"_s, u"MaxDest"_s,
         [&] {
             // On this bar SliderSingleStepSub is the up arrow, and it raises the limit by 5.
             find<RisingScrollBar>(u"vscMaxDest"_s)
                 ->triggerAction(QAbstractSlider::SliderSingleStepSub);
         },
         u"55"_s},
        {u"chkTesto"_s, u"Nettoria"_s, u"ReadLines"_s, [&] { click(u"chkTesto"_s); }, u"50"_s},
        {u"txtAnalizzaTesto"_s, u"Nettoria"_s, u"ReadLines"_s,
         [&] { type(u"txtAnalizzaTesto"_s, u"30"_s); }, u"30"_s},
        {u"txtTimeout"_s, u"Nettoria"_s, u"Timeout"_s, [&] { type(u"txtTimeout"_s, u"045"_s); },
         u"45"_s},
        {u"txtPop3Server"_s, u"Nettoria"_s, u"Pop3"_s, [&] { type(u"txtPop3Server"_s, u"1110"_s); },
         u"1110"_s},
        {u"txtSmtpServer"_s, u"Nettoria"_s, u"Smtp"_s, [&] { type(u"txtSmtpServer"_s, u"0"_s); },
         u"0"_s},
        {u"txtSalvaLinee"_s, u"Nettoria"_s, u"SaveLines"_s,
         [&] { type(u"txtSalvaLinee"_s, u"300"_s); }, u"300"_s},
        {u"txtDefaultSMTP"_s, u"Nettoria"_s, u"DefaultSMTP"_s,
         [&] { type(u"txtDefaultSMTP"_s, u"posta.esempio.it"_s); }, u"posta.esempio.it"_s},
        {u"cmbLogLevel"_s, u"Nettoria"_s, u"Log"_s,
         [&] { find<QComboBox>(u"cmbLogLevel"_s)->setCurrentIndex(2); }, u"2"_s},
    };
    // Each action is checked against the storage at once, with no Ok and no focus change in
    // between.
    for (const Row& row : rows) {
        row.act();
        EXPECT_EQ(stored(row.key, row.section), row.expected) << row.control.toStdString();
    }
    // The combo index reaches the model as the log level, not only the settings file.
    EXPECT_EQ(hub->options().cmbLogLevel(), 2);
}

TEST_F(OptionsWindowTest, FieldsShowWhatTheModelMakesOfTheInput) {
    start();
    auto* salva = find<QLineEdit>(u"txtSalvaLinee"_s);
    // 5 stays in the field as typed, but the stored value is raised to the lower bound of 10.
    type(u"txtSalvaLinee"_s, u"5"_s);
    EXPECT_EQ(salva->text(), u"5"_s);
    EXPECT_EQ(stored(u"SaveLines"_s), u"10"_s);
    type(u"txtSalvaLinee"_s, QString());
    // An emptied field shows the kept value, 10, only once it is left.
    leave(u"txtSalvaLinee"_s);
    EXPECT_EQ(salva->text(), u"10"_s);

    auto* analizza = find<QLineEdit>(u"txtAnalizzaTesto"_s);
    // Above 512 the field itself shows and stores 512 at once, unlike the lower bound.
    type(u"txtAnalizzaTesto"_s, u"600"_s);
    EXPECT_EQ(analizza->text(), u"512"_s);
    EXPECT_EQ(stored(u"ReadLines"_s), u"512"_s);
    type(u"txtAnalizzaTesto"_s, u"5"_s); // the text filter is off: 5 as typed
    EXPECT_EQ(stored(u"ReadLines"_s), u"5"_s);
    // Checking chkTesto turns the text filter on; from then on 5 is stored as 10.
    click(u"chkTesto"_s);
    type(u"txtAnalizzaTesto"_s, u"5"_s);
    EXPECT_EQ(stored(u"ReadLines"_s), u"10"_s);
    // Unchecking shows 0, and checking again starts from 50, not from the earlier 10.
    click(u"chkTesto"_s);
    EXPECT_EQ(analizza->text(), u"0"_s);
    click(u"chkTesto"_s);
    EXPECT_EQ(analizza->text(), u"50"_s);

    // Number fields take digits only, and the short ones at most three.
    type(u"txtTimeout"_s, u"a1b2c3d4"_s);
    // Letters are dropped and maxLength 3 drops the fourth digit: "a1b2c3d4" becomes "123".
    EXPECT_EQ(find<QLineEdit>(u"txtTimeout"_s)->text(), u"123"_s);
    type(u"txtPop3Server"_s, u"x99-"_s);
    EXPECT_EQ(find<QLineEdit>(u"txtPop3Server"_s)->text(), u"99"_s);
    // The server field takes a host with its port.
    type(u"txtDefaultSMTP"_s, u"smtp.a-b.it:587"_s);
    // The colon and port are kept along with the host name.
    EXPECT_EQ(find<QLineEdit>(u"txtDefaultSMTP"_s)->text(), u"smtp.a-b.it:587"_s);
}

// The bar is upside down: its minimum is the largest limit, 200, and each step moves by 5 between
// 10 and 200.
TEST_F(OptionsWindowTest, RecipientLimitScrollBarRisesUpwardsInStepsOfFive) {
    start();
    auto* bar = find<RisingScrollBar>(u"vscMaxDest"_s);
    auto* label = find<QLabel>(u"lblMaxDest"_s);
    // Checking the box enables the bar at 50.
    click(u"chkMaxDest"_s);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(label->text(), u"50"_s);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub); // the up arrow
    EXPECT_EQ(label->text(), u"55"_s);
    // Forty more steps up from 55 would reach 255; the limit stops at 200.
    for (int i = 0; i < 40; ++i)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(label->text(), u"200"_s);
    EXPECT_EQ(bar->value(), bar->minimum()); // 200 is the top end
    // Forty steps down from 200 would reach 0; the limit stops at 10, and that value is stored.
    for (int i = 0; i < 40; ++i)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(label->text(), u"10"_s);
    EXPECT_EQ(stored(u"MaxDest"_s, u"Rules"_s), u"10"_s);
    // Unchecking stores 0 and disables the bar.
    click(u"chkMaxDest"_s); // unchecked: no limit
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(label->text(), u"0"_s);
    EXPECT_EQ(stored(u"MaxDest"_s, u"Rules"_s), u"0"_s);
    click(u"chkMaxDest"_s); // checking starts again from 50
    EXPECT_EQ(label->text(), u"50"_s);
}

TEST_F(OptionsWindowTest, EnabledStatesFollowTheirBoxes) {
    // A filter loaded unchecked leaves its frame as created (enabled) until first clicked.
    set(u"CheckDomain"_s, u"0"_s, u"Rules"_s);
    start();
    // The frame is still enabled because loading an unchecked box does not run the dependency.
    EXPECT_TRUE(find<QGroupBox>(u"fraDomain"_s)->isEnabled());

    struct Row {
        QString box, dependent;
    };
    const QList<Row> rows = {
        {u"chkFrom"_s, u"fraFrom"_s},
        {u"chkDomain"_s, u"fraDomain"_s},
        {u"chkSubj"_s, u"fraSubj"_s},
        {u"chkTLD"_s, u"fraTLD"_s},
        {u"chkTesto"_s, u"fraTesto"_s},
        {u"chkSaveBody"_s, u"txtSalvaLinee"_s},
        {u"chkSalvaStat"_s, u"chkSalvaStatReset"_s},
    };
    // Two clicks per box test both directions; the dependent control's enabled state follows the
    // box each time.
    for (const Row& row : rows) {
        auto* box = find<QCheckBox>(row.box);
        for (int i = 0; i < 2; ++i) {
            box->click();
            EXPECT_EQ(find<QWidget>(row.dependent)->isEnabled(), box->isChecked())
                << row.box.toStdString();
            EXPECT_TRUE(box->isEnabled()); // the heading stays usable
        }
    }
    // A disabled frame leaves its list visible but not usable.
    find<QCheckBox>(u"chkFrom"_s)->setChecked(false);
    EXPECT_FALSE(find<QListView>(u"lstFrom"_s)->isEnabled());

    auto* headers = find<QCheckBox>(u"chkSaveHeaders"_s);
    auto* body = find<QCheckBox>(u"chkSaveBody"_s);
    // Both boxes start unchecked so the clicks below start from a known state.
    body->setChecked(false);
    headers->setChecked(false);
    body->click();
    // Saving headers and saving bodies exclude each other: checking headers unchecks body, which
    // also disables txtSalvaLinee.
    headers->click();
    EXPECT_TRUE(headers->isChecked());
    EXPECT_FALSE(body->isChecked());
    EXPECT_FALSE(find<QLineEdit>(u"txtSalvaLinee"_s)->isEnabled());
    // Checking body again unchecks headers, and the stored keys follow the final states.
    body->click();
    EXPECT_FALSE(headers->isChecked());
    EXPECT_TRUE(find<QLineEdit>(u"txtSalvaLinee"_s)->isEnabled());
    EXPECT_EQ(stored(u"SaveHeaders"_s), u"0"_s);
    EXPECT_EQ(stored(u"SaveKilled"_s), u"1"_s);
}

// The window starts hidden and has a fixed size (minimum equals maximum) with no minimize or
// maximize button; its tabs keep this order and the first is current.
TEST_F(OptionsWindowTest, LayoutCaptionsTipsAndOrder) {
    start();
    EXPECT_EQ(window->objectName(), u"frmMain"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    auto* tabs = find<QTabWidget>(u"tabConfig"_s);
    const QStringList captions = {u"Generale"_s, u"Mittente"_s, u"Dominio"_s, u"Oggetto"_s,
                                  u"Testo"_s,    u"Amici"_s,    u"TLD"_s,     u"Connessioni"_s};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Each tuple is object name, caption with its '&' mnemonic, and tooltip.
    const QList<std::tuple<QString, QString, QString>> buttons = {
        {u"cmdUnload"_s, u"&Disattiva"_s, u"Disattiva Nettoria"_s},
        {u"cmdAbout"_s, u"&Informazioni..."_s, u"Informazioni su Nettoria"_s},
        {u"cmdWizard"_s, u"Configur. guidata"_s, u"Attiva la configurazione guidata"_s},
        {u"cmdOk"_s, u"Ok"_s, u"Chiude la finestra opzioni"_s},
        {u"cmdFromNuovo"_s, u"Nuovo"_s, u"Inserisci un nuovo mittente"_s},
        {u"cmdTLDCancella"_s, u"Cancella"_s, u"Cancella l'oggetto"_s},
        {u"cmdRASModifica"_s, u"Registra"_s, u"Registra le modifiche"_s},
    };
    for (const auto& [name, caption, tip] : buttons) {
        auto* b = find<QPushButton>(name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), caption);
        EXPECT_EQ(b->toolTip(), tip);
    }
    EXPECT_TRUE(find<QPushButton>(u"cmdOk"_s)->isDefault());
    EXPECT_EQ(find<QCheckBox>(u"chkFrom"_s)->text(), u"&Filtra mittenti indesiderati"_s);
    EXPECT_EQ(find<QGroupBox>(u"Frame3"_s)->title(), u"Ad ogni me&ssaggio indesiderato"_s);
    // The version label is fixed text; the rules label follows the hub's rules version.
    EXPECT_EQ(find<QLabel>(u"lblVersione"_s)->text(), u"Freeware 2.3.71c"_s);
    EXPECT_EQ(find<QLabel>(u"lblVersioneRegole"_s)->text(),
              u"Regole versione "_s + hub->sVersioneRegole());
    // Both short number fields are limited to three characters.
    EXPECT_EQ(find<QLineEdit>(u"txtTimeout"_s)->maxLength(), 3);
    EXPECT_EQ(find<QLineEdit>(u"txtSalvaLinee"_s)->maxLength(), 3);
}

TEST_F(OptionsWindowTest, ASessionDisablesTheWindow) {
    start();
    // A POP3 session disables the whole window, and its end enables it again.
    hub->sessionStarted(Nettoria::SessionKind::Pop3);
    EXPECT_FALSE(window->isEnabled());
    hub->sessionEnded(Nettoria::SessionKind::Pop3);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(OptionsWindowTest, OkAfterAPortEditRestartsTheListeners) {
    start();
    // Ripristina shows the window and adds " Opzioni" to the hub's title.
    window->Ripristina();
    EXPECT_EQ(window->windowTitle(), hub->title() + u" Opzioni");
    // A free port, so the restart can bind it while the old port is released.
    const quint16 newPort = test::freePort();
    type(u"txtPop3Server"_s, QString::number(newPort));
    click(u"cmdOk"_s);
    // After Ok the listener answers on the new port and no longer on the old one.
    EXPECT_TRUE(test::accepts(newPort));
    EXPECT_FALSE(test::accepts(pop3Port));
    // Exactly one message box, about the POP3 port, comes with the restart.
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Il numero della porta dei servizi POP3"));
    EXPECT_FALSE(window->isVisible());
    // Hiding the window puts the title back to the hub's own.
    EXPECT_EQ(window->windowTitle(), hub->title());

    // Without a port change "Ok" only hides the window.
    window->Ripristina();
    // With no port edit, Ok shows no second box and only hides the window.
    click(u"cmdOk"_s);
    EXPECT_EQ(ui.boxes.size(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(OptionsWindowTest, TitleBarCloseRunsOkAndOnlyHides) {
    start();
    bool ended = false;
    QObject::connect(hub.get(), &Nettoria::ended, [&] { ended = true; });
    window->Ripristina();
    // Typing the same SMTP port still counts as an edit, so closing restarts the listeners.
    type(u"txtSmtpServer"_s, QString::number(smtpPort)); // an edit that keeps the same port
    // Closing from the title bar takes Ok's path: the window hides, the hub does not end, and one
    // box reports the restart.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(ended);
    EXPECT_EQ(ui.boxes.size(), 1); // the listeners were restarted
    EXPECT_TRUE(test::accepts(smtpPort));
}

TEST_F(OptionsWindowTest, ConfiguraOpensTheConnectionsTab) {
    start();
    // Index 7 is the eighth caption, "Connessioni"; showTab also shows the window with the options
    // title.
    window->showTab(7);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(find<QTabWidget>(u"tabConfig"_s)->currentIndex(), 7);
    EXPECT_EQ(window->windowTitle(), hub->title() + u" Opzioni");
}

// "Ok" is the window's one default button: Enter at the first showing presses it, wherever
// the focus starts, and "Guida" never takes the default frame.
TEST_F(OptionsWindowTest, EnterPressesOkAtTheFirstShowing) {
    // The manual exists before start(), so "Guida" is visible and could compete for the default
    // frame.
    QDir(sandbox.folder()).mkpath(u"manuale"_s);
    test::writeFile(sandbox.path(u"manuale/index.htm"_s), "<html></html>");
    start();
    window->Ripristina();
    // Key presses need an active window, so the test waits until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QStringList defaults;
    for (const QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault())
            defaults << button->objectName();
    EXPECT_EQ(defaults, QStringList{u"cmdOk"_s});

    QWidget* focus = QApplication::focusWidget();
    // Return goes to the widget that has focus, or to the window when nothing has focus.
    QTest::keyClick(focus ? focus : window.get(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    // No entry naming the manual was shown, so Return did not press "Guida".
    EXPECT_TRUE(ui.shown.filter(u"manuale"_s).isEmpty());
}

TEST_F(OptionsWindowTest, GuidaShowsExactlyWhenTheManualExists) {
    start();
    const QString manual = sandbox.path(u"manuale/index.htm"_s);
    QDir(sandbox.folder()).mkpath(u"manuale"_s);
    test::writeFile(manual, "<html></html>");
    // Whether "Guida" is visible is decided each time the window is shown: the file exists at this
    // showing and is gone at the next.
    window->Ripristina();
    EXPECT_TRUE(find<QPushButton>(u"cmdManuale"_s)->isVisible());
    window->VaiNelTray();
    QFile::remove(manual);
    window->Ripristina();
    EXPECT_FALSE(find<QPushButton>(u"cmdManuale"_s)->isVisible());
}

TEST_F(OptionsWindowTest, ButtonsReachTheHubAndThePort) {
    start();
    window->Ripristina();
    click(u"cmdAbout"_s);
    // "Informazioni..." shows the about box through the UI port; "Configur. guidata" hides the
    // window and shows the wizard last.
    EXPECT_TRUE(ui.shown.contains(u"about"_s));
    click(u"cmdWizard"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui.shown.last(), u"wizard"_s);

    bool ended = false;
    QObject::connect(hub.get(), &Nettoria::ended, [&] { ended = true; });
    // Answers are used in order: "No" to the warning keeps the hub running, and "Yes" ends it.
    ui.answers = {UiPort::Answer::No};
    click(u"cmdUnload"_s);
    EXPECT_FALSE(ended);
    EXPECT_EQ(ui.boxes.last().caption, u"Attenzione!"_s);
    ui.answers = {UiPort::Answer::Yes};
    click(u"cmdUnload"_s);
    EXPECT_TRUE(ended);
}

TEST_F(OptionsWindowTest, RuleListsShowTheModelsThemselves) {
    // Copies the shipped system rules into the folder, so the sender list has rows to check.
    ASSERT_TRUE(seedFolder(sandbox.folder())); // the shipped system rules
    start();
    struct Row {
        QString list;
        ListaRegole* model;
    };
    RuleLists& lists = hub->rules();
    const QList<Row> rows = {
        {u"lstFrom"_s, &lists.lstFrom},       {u"lstDomain"_s, &lists.lstDomain},
        {u"lstSubj"_s, &lists.lstSubj},       {u"lstTesto"_s, &lists.lstTesto},
        {u"lstFriends"_s, &lists.lstFriends}, {u"lstTLD"_s, &lists.lstTLD}};
    // Each view must hold the hub's own list model (pointer equality), not a copy, and must have a
    // tooltip.
    for (const Row& row : rows) {
        auto* view = find<QListView>(row.list);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->model(), row.model) << row.list.toStdString();
        EXPECT_FALSE(view->toolTip().isEmpty());
    }
    // System rules carry their prefix, in the list's sorted order.
    const QAbstractItemModel* from = find<QListView>(u"lstFrom"_s)->model();
    ASSERT_GT(from->rowCount(), 0);
    // The first sorted row of the sender list is a system rule and starts with kSystemPrefix.
    EXPECT_TRUE(from->index(0, 0).data().toString().startsWith(ListaRegole::kSystemPrefix));
}

TEST_F(OptionsWindowTest, NuovoAndCancellaOnAList) {
    start();
    ListaRegole& subj = hub->rules().lstSubj;
    auto* view = find<QListView>(u"lstSubj"_s);
    ui.inputAnswers = {u"offerta imperdibile"_s};
    click(u"cmdSubjNuovo"_s);
    // The new rule is written as a key in the Subject section.
    EXPECT_EQ(stored(u"offerta imperdibile"_s, u"Subject"_s).isEmpty(), false);
    // The model's current row is the new rule, and the view selects the same row, which enables
    // Cancella.
    const int row = subj.Corrente();
    ASSERT_GE(row, 0);
    EXPECT_EQ(subj.dicitura(row), u"offerta imperdibile"_s);
    EXPECT_EQ(view->currentIndex().row(), row);
    EXPECT_TRUE(find<QPushButton>(u"cmdSubjCancella"_s)->isEnabled());

    // Unchecking in the view stores the state at once.
    view->model()->setData(view->currentIndex(), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"offerta imperdibile"_s, {}, hub->ruleFiles().sFileUtente),
              u"0"_s);

    // Delete on the list runs Cancella for the current entry.
    ui.answers = {UiPort::Answer::Yes};
    // With a "Yes" answer ready, Delete runs Cancella; reading with the default "<gone>" shows the
    // key was removed.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(
        LeggiIni(u"Subject"_s, u"offerta imperdibile"_s, u"<gone>"_s, hub->ruleFiles().sFileUtente),
        u"<gone>"_s);
    // After a deletion nothing is selected and Cancella is disabled again.
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_FALSE(find<QPushButton>(u"cmdSubjCancella"_s)->isEnabled());

    // Insert opens the add dialogue.
    const int asked = ui.inputs.size();
    // Insert opens exactly one input dialogue, with the subject list's caption.
    QTest::keyClick(view, Qt::Key_Insert);
    EXPECT_EQ(ui.inputs.size(), asked + 1);
    EXPECT_EQ(ui.inputs.last().caption, u"Nuovo oggetto indesiderato"_s);
}

// Cancella names and deletes the entry the list shows selected, even after a mail check's
// lookups moved the list's current entry; a search that finds an entry shows it.
TEST_F(OptionsWindowTest, CancellaActsOnTheEntryTheListShows) {
    start();
    ListaRegole& subj = hub->rules().lstSubj;
    auto* view = find<QListView>(u"lstSubj"_s);
    for (const QString& rule : {u"alfa offerta"_s, u"zeta promozione"_s}) {
        ui.inputAnswers = {rule};
        click(u"cmdSubjNuovo"_s);
    }
    // After two additions the view selects the last one added.
    ASSERT_EQ(view->currentIndex().data().toString(), u"zeta promozione"_s);

    // A lookup moves the model's current entry to "alfa offerta" while the view still selects
    // "zeta promozione".
    ASSERT_TRUE(CercaRegolaNelTesto("una alfa offerta", subj));
    ASSERT_EQ(subj.dicitura(subj.Corrente()), u"alfa offerta"_s);
    ui.answers = {UiPort::Answer::Yes};
    // Cancella follows the view's selection: it asks about and deletes "zeta promozione", and
    // "alfa offerta" keeps its stored "1".
    click(u"cmdSubjCancella"_s);
    EXPECT_EQ(ui.boxes.last().text, u"Confermi la cancellazione di 'zeta promozione'?"_s);
    EXPECT_EQ(
        LeggiIni(u"Subject"_s, u"zeta promozione"_s, u"<gone>"_s, hub->ruleFiles().sFileUtente),
        u"<gone>"_s);
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"alfa offerta"_s, {}, hub->ruleFiles().sFileUtente), u"1"_s);

    // Adding an entry already there refuses it and selects the one there.
    view->selectionModel()->clear();
    ui.inputAnswers = {u"ALFA OFFERTA"_s};
    click(u"cmdSubjNuovo"_s);
    EXPECT_EQ(ui.boxes.last().text, u"L'oggetto 'ALFA OFFERTA' è già presente."_s);
    EXPECT_EQ(view->currentIndex().data().toString(), u"alfa offerta"_s);
}

TEST_F(OptionsWindowTest, ConnectionsTabWithoutNetworkManager) {
    start();
    auto* list = find<QListWidget>(u"lstRAS"_s);
    // Without NetworkManager the list holds only the kNessunProfilo placeholder, which has no item
    // flags and cannot be selected, so Registra stays disabled even after Aggiorna.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), Dialup::kNessunProfilo);
    EXPECT_EQ(list->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_FALSE(find<QPushButton>(u"cmdRASModifica"_s)->isEnabled());
    click(u"cmdRASAggiorna"_s);
    EXPECT_EQ(list->count(), 1);
    // The rest of the tab still works.
    type(u"txtRASCostoRisposta"_s, u"1x2.5"_s);
    EXPECT_EQ(find<QLineEdit>(u"txtRASCostoRisposta"_s)->text(), u"12.5"_s);
    // The time field keeps hours and minutes only: "08:00:00" becomes "08:00".
    type(u"txtRASOraInizioPunta"_s, u"08:00:00"_s);
    EXPECT_EQ(find<QLineEdit>(u"txtRASOraInizioPunta"_s)->text(), u"08:00"_s);
}

TEST_F(OptionsWindowTest, ConnectionsTabIsTabbedInTheOrderItShows) {
    start();
    QWidget* page = find<QWidget>(u"chkUsaRAS"_s)->parentWidget();
    QStringList chain;
    // Walks the focus chain from the page once around, keeping only named descendants of the page
    // that take Tab focus.
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
            !w->objectName().isEmpty())
            chain << w->objectName();
    }
    EXPECT_EQ(chain, (QStringList{u"chkUsaRAS"_s, u"lstRAS"_s, u"txtRASNome"_s, u"txtRASSMTP"_s,
                                  u"txtRASCostoRisposta"_s, u"txtRASOraInizioPunta"_s,
                                  u"txtRASCostoMinutoPunta"_s, u"txtRASOraInizioRidotta"_s,
                                  u"txtRASCostoMinutoRidotta"_s, u"cmdRASAggiorna"_s,
                                  u"cmdRASModifica"_s, u"txtDefaultSMTP"_s}));
}

TEST_F(OptionsWindowTest, DefaultServerTakesAHostWithAnOptionalPortOnly) {
    start();
    // A host with a port in range is stored as typed.
    auto* server = find<QLineEdit>(u"txtDefaultSMTP"_s);
    type(u"txtDefaultSMTP"_s, u"smtp.example.it:2525"_s);
    EXPECT_EQ(stored(u"DefaultSMTP"_s), u"smtp.example.it:2525"_s);
    // A port still being typed shows, but is not taken; leaving shows the server kept.
    type(u"txtDefaultSMTP"_s, u"smtp.example.it:"_s);
    EXPECT_EQ(server->text(), u"smtp.example.it:"_s);
    EXPECT_EQ(hub->options().txtDefaultSMTP(), u"smtp.example.it"_s);
    leave(u"txtDefaultSMTP"_s);
    EXPECT_EQ(server->text(), u"smtp.example.it"_s);
    EXPECT_EQ(stored(u"DefaultSMTP"_s), u"smtp.example.it"_s);
}

// The dial-up tab over NetworkManager's profiles (python3-dbusmock on a private bus).
class ConnectionsTabTest : public test::NmMockSuite<OptionsWindowTest> {
protected:
    // The mock must be up for every test here, and clear() removes any profiles left by an earlier
    // test.
    void SetUp() override {
        OptionsWindowTest::SetUp();
        ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
        nm->clear();
    }
    // Reads an entry of the RAS section, where each profile's settings are kept.
    QString ras(const QString& entry) const { return stored(entry, u"RAS"_s); }
};

TEST_F(ConnectionsTabTest, EntriesAreShownEditedAndStored) {
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    set(u"Ufficio"_s, u"smtp.ufficio.it|1|2|3|22:00|08:00"_s, u"RAS"_s);
    // The backend reads the profiles from the mock's private bus.
    start(std::make_unique<NetworkManagerBackend>(nm->bus()));
    auto* list = find<QListWidget>(u"lstRAS"_s);
    auto* server = find<QLineEdit>(u"txtRASSMTP"_s);
    auto* registra = find<QPushButton>(u"cmdRASModifica"_s);
    const auto text = [&](const QString& name) { return find<QLineEdit>(name)->text(); };
    // Two profiles, "Casa" first; with nothing selected Registra is disabled.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), u"Casa"_s);
    EXPECT_FALSE(registra->isEnabled());

    // Selecting "Ufficio" loads its stored entry into the fields and enables Registra, since it
    // has a server.
    list->setCurrentRow(1);
    EXPECT_EQ(text(u"txtRASNome"_s), u"Ufficio"_s);
    EXPECT_EQ(server->text(), u"smtp.ufficio.it"_s);
    EXPECT_EQ(text(u"txtRASOraInizioPunta"_s), u"08:00"_s);
    EXPECT_TRUE(registra->isEnabled());

    // An entry never stored: empty server, amounts 0, empty times; no server, no "Registra".
    list->setCurrentRow(0);
    EXPECT_EQ(text(u"txtRASNome"_s), u"Casa"_s);
    EXPECT_EQ(server->text(), QString());
    EXPECT_EQ(text(u"txtRASCostoRisposta"_s), u"0"_s);
    EXPECT_EQ(text(u"txtRASOraInizioRidotta"_s), QString());
    EXPECT_FALSE(registra->isEnabled());

    // Typing a server enables Registra.
    type(u"txtRASSMTP"_s, u"smtp.casa.it"_s);
    EXPECT_TRUE(registra->isEnabled());
    type(u"txtRASCostoRisposta"_s, u"12.5"_s);
    // The time is not checked for range, so "25:99" ends up as the entry's last field.
    type(u"txtRASOraInizioPunta"_s, u"25:99"_s); // accepted as typed
    click(u"cmdRASModifica"_s);
    EXPECT_TRUE(ras(u"Casa"_s).startsWith(u"smtp.casa.it|12.5|"_s)) << ras(u"Casa"_s).toStdString();
    EXPECT_TRUE(ras(u"Casa"_s).endsWith(u"|25:99"_s));

    // An emptied amount keeps what the entry had; leaving the server field stores.
    type(u"txtRASCostoRisposta"_s, QString());
    type(u"txtRASSMTP"_s, u"smtp2.casa.it"_s);
    leave(u"txtRASSMTP"_s);
    EXPECT_TRUE(ras(u"Casa"_s).startsWith(u"smtp2.casa.it|12.5|"_s))
        << ras(u"Casa"_s).toStdString();

    // A server that is no host with an optional port is not taken: leaving stores, and
    // shows, the one kept.
    type(u"txtRASSMTP"_s, u"smtp3.casa.it:99999"_s);
    EXPECT_EQ(server->text(), u"smtp3.casa.it:99999"_s);
    leave(u"txtRASSMTP"_s);
    EXPECT_EQ(server->text(), u"smtp3.casa.it:9999"_s);
    EXPECT_TRUE(ras(u"Casa"_s).startsWith(u"smtp3.casa.it:9999|"_s))
        << ras(u"Casa"_s).toStdString();

    // After "Aggiorna" nothing is selected and the fields keep their texts.
    click(u"cmdRASAggiorna"_s);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_EQ(server->text(), u"smtp3.casa.it:9999"_s);
    EXPECT_FALSE(registra->isEnabled());
}

// Writes a picture of every tab into $NETTORIA_SCREENSHOTS (docs/screenshots by the
// screenshot script); skipped without it.
TEST_F(OptionsWindowTest, TheLearnedFiltersFrame) {
    // The home folder lies beside the sandbox folder, and the Thunderbird profile is found through
    // profiles.ini.
    const QString home = sandbox.path(u"../home"_s);
    test::writeFile(home + u"/.thunderbird/profiles.ini"_s,
                    "[Profile0]\nIsRelative=1\nPath=p.default\n");
    // The Junk folder holds one message in mbox form, which gives one learned spam message and no
    // legitimate ones.
    test::writeFile(home + u"/.thunderbird/p.default/Mail/Local Folders/Junk"_s,
                    "From - Mon Oct  7 10:00:00 2002\nFrom: a@spam.example\nSubject: pills\n"
                    "\nbuy now\n");
    start();
    // The learner reads the mail from the sandbox home and keeps its data beside it.
    hub->learning().setMailFolders(home, sandbox.path(u"../data"_s));

    auto* learn = find<QCheckBox>(u"chkLearn"_s);
    ASSERT_TRUE(learn);
    EXPECT_TRUE(learn->isChecked()); // on by default
    // Unchecking stores "0" and disables the cut-off field; checking again shows the default
    // "0,998".
    learn->click();
    EXPECT_EQ(stored(u"Learn"_s, u"Rules"_s), u"0"_s);
    EXPECT_FALSE(find<QLineEdit>(u"txtLearnCutoff"_s)->isEnabled());
    learn->click();
    EXPECT_EQ(find<QLineEdit>(u"txtLearnCutoff"_s)->text(), u"0,998"_s);
    // The letter is dropped, so "0,99x5" is stored as "0,995".
    type(u"txtLearnCutoff"_s, u"0,99x5"_s); // the letter is refused
    EXPECT_EQ(stored(u"LearnCutoff"_s, u"Rules"_s), u"0,995"_s);
    // A wrong cut-off is said under the field, never stored, and gives way on leaving.
    auto* cutoff = find<QLineEdit>(u"txtLearnCutoff"_s);
    auto* error = find<QLabel>(u"lblLearnCutoffError"_s);
    EXPECT_TRUE(error->isHidden());
    // "0.97" uses a point: the error shows under the field and the stored value stays "0,995".
    cutoff->selectAll();
    QTest::keyClicks(cutoff, u"0.97"_s);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), u"Per i decimali si usa la virgola: 0,97, non 0.97."_s);
    EXPECT_EQ(stored(u"LearnCutoff"_s, u"Rules"_s), u"0,995"_s);
    // Leaving the field puts back the stored "0,995" and adds it to the message.
    leave(u"txtLearnCutoff"_s);
    EXPECT_EQ(cutoff->text(), u"0,995"_s);
    EXPECT_EQ(error->text(), u"Per i decimali si usa la virgola: 0,97, non 0.97. Resta 0,995."_s);
    // With a comma the value is taken, stored and the error hides.
    type(u"txtLearnCutoff"_s, u"0,97"_s);
    EXPECT_TRUE(error->isHidden());
    EXPECT_EQ(stored(u"LearnCutoff"_s, u"Rules"_s), u"0,97"_s);
    auto* follow = find<QCheckBox>(u"chkLearnMail"_s);
    ASSERT_TRUE(follow);
    EXPECT_TRUE(follow->isChecked()); // on by default
    // Unchecking writes "0" and the model reads it as false.
    follow->click();
    EXPECT_EQ(stored(u"LearnMail"_s, u"Rules"_s), u"0"_s);
    EXPECT_FALSE(hub->options().chkLearnMail());

    auto* appresi = find<QLabel>(u"lblAppresi"_s);
    EXPECT_TRUE(appresi->text().startsWith(u"Appresi 0 messaggi spam e 0 legittimi"_s));
    auto* impara = find<QPushButton>(u"cmdImpara"_s);
    EXPECT_EQ(impara->text(), u"Impara dalla posta di Thunderbird"_s);
    // Learning runs in the background; the test pumps events until it ends, then the counts,
    // progress bar and result label show one spam message.
    impara->click();
    ASSERT_TRUE(test::pumpUntil([&] { return !hub->learning().learning(); }));
    EXPECT_TRUE(appresi->text().startsWith(u"Appresi 1 messaggi spam e 0 legittimi"_s));
    EXPECT_EQ(find<QProgressBar>(u"prgImpara"_s)->value(), 100);
    EXPECT_EQ(find<QLabel>(u"lblImpara"_s)->text(), u"Appresi 1 messaggi spam e 0 legittimi."_s);

    // Dimentica asks first; with "Yes" the counts go back to 0.
    ui.answers = {UiPort::Answer::Yes};
    click(u"cmdDimentica"_s);
    EXPECT_TRUE(appresi->text().startsWith(u"Appresi 0 messaggi spam e 0 legittimi"_s));
}

TEST_F(OptionsWindowTest, Screenshots) {
    const QString dir = qEnvironmentVariable("NETTORIA_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "NETTORIA_SCREENSHOTS is not set";
    // Seeded so the rule lists in the pictures hold the shipped rules.
    ASSERT_TRUE(seedFolder(sandbox.folder()));
    start();
    window->Ripristina();
    // One picture per tab, eight in all, each taken with grabTab.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(window->grabTab(i).save(dir + u"/options-tab" + QString::number(i) + u".png"));
}

} // namespace
} // namespace nettoria

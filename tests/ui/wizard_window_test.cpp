// The setup wizard's window offscreen over a started hub: the pages through the buttons with
// their captions and enabled states, Esc as "< Indietro", "Annulla" and the close box writing
// nothing, "Fine" storing and closing, page 1's controls, the flashing label and the links.
#include "core/ini_file.h"
#include "core/program_folder.h"
#include "dialup/dialup_backend.h"
#include "dialup/networkmanager_backend.h"
#include "dialup/nm_mock.h"
#include "hub/nettoria.h"
#include "hub/setup_wizard.h"
#include "support/started_hub.h"
#include "ui/desktop.h"
#include "ui/wizard_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// The wizard not yet completed, as at a first start.
class WizardWindowTest : public test::StartedHub {
protected:
    // Reset in TearDown before the hub is torn down, since the window is built over the hub and
    // must not outlive it.
    std::unique_ptr<WizardWindow> window;

    // An empty Wizard setting makes the hub treat the wizard as never completed.
    void SetUp() override { set(u"Wizard"_s, QString()); }
    // Without an argument the hub starts with no dial-up entries; ui.shown is cleared after start
    // so each test sees only what the window itself set off, such as its greeting sound.
    void start(std::unique_ptr<DialupBackend> phoneBook = std::make_unique<NoDialupBackend>()) {
        StartedHub::start(std::move(phoneBook));
        ui.shown.clear();
        window = std::make_unique<WizardWindow>(*hub);
        window->show();
    }
    void TearDown() override {
        window.reset();
        StartedHub::TearDown();
    }
    // Reports a missing control as a failure naming it, but still returns, handing back null.
    template <typename W> W* find(const QString& name) const {
        auto* widget = window->findChild<W*>(name);
        EXPECT_TRUE(widget) << "no control " << name.toStdString();
        return widget;
    }
    void click(const QString& name) {
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    }
    // Index within the tabWizard stack, 0 being the first page.
    int page() const { return window->findChild<QStackedWidget*>(u"tabWizard"_s)->currentIndex(); }
};

TEST_F(WizardWindowTest, PagesThroughTheButtonsAndEsc) {
    start();
    EXPECT_EQ(window->objectName(), u"frmWizard");
    EXPECT_EQ(window->windowTitle(), u"Configurazione guidata Nettoria");
    // "Wizard" is empty: the window greets with the spam sound.
    ASSERT_FALSE(ui.shown.isEmpty());
    // Either a sound entry or a plain beep counts as the greeting.
    EXPECT_TRUE(ui.shown.constFirst().startsWith(u"sound:"_s) || ui.shown.constFirst() == u"beep")
        << ui.shown.constFirst().toStdString();

    auto* back = find<QPushButton>(u"cmdBack"_s);
    auto* next = find<QPushButton>(u"cmdNext"_s);
    EXPECT_EQ(back->text(), u"< &Indietro");
    EXPECT_EQ(find<QPushButton>(u"cmdCancel"_s)->text(), u"Annulla");
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(back->isEnabled());
    // On the first page Esc neither moves nor closes the window.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(window->isVisible());

    const QString pages[] = {u"Welcome"_s, u"Connessione"_s, u"Livello"_s, u"Config client"_s,
                             u"Fine"_s};
    // Walking forward from page 1: the back button becomes enabled, and only the page at index 4
    // labels the next button Fine.
    for (int i = 1; i < SetupWizard::kPages; ++i) {
        click(u"cmdNext"_s);
        EXPECT_EQ(page(), i);
        EXPECT_EQ(window->findChild<QStackedWidget*>(u"tabWizard"_s)->currentWidget()->objectName(),
                  pages[i]);
        EXPECT_TRUE(back->isEnabled());
        EXPECT_EQ(next->text(), i == 4 ? u"Fine"_s : u"&Avanti >"_s);
    }
    // Esc on the last page acts as < Indietro, going back to page 3 and restoring the Avanti
    // caption.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(next->text(), u"&Avanti >");
    click(u"cmdBack"_s);
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WizardWindowTest, AnnullaAndTheCloseBoxWriteNothing) {
    start();
    // The settings file is read first, so any write by the cancelled wizard would show up as a
    // byte difference.
    const QByteArray before = test::readFile(ini());
    click(u"cmdNext"_s);
    click(u"cmdNext"_s);
    // Moving the slider gives Annulla an unsaved change that it must drop.
    find<QSlider>(u"sldLivello"_s)->setValue(0);
    click(u"cmdCancel"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(test::readFile(ini()), before);

    // A second window closed through close(), as the close box does, must also leave the file
    // unchanged and raise no message box.
    window = std::make_unique<WizardWindow>(*hub);
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(test::readFile(ini()), before);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(WizardWindowTest, FineStoresTheLevelAndCloses) {
    start();
    click(u"cmdNext"_s);
    auto* server = find<QLineEdit>(u"txtDefaultSMTP"_s);
    // selectAll before typing replaces whatever server the field starts with.
    server->selectAll();
    QTest::keyClicks(server, u"smtp.esempio.it"_s);
    click(u"cmdNext"_s);

    auto* slider = find<QSlider>(u"sldLivello"_s);
    auto* description = find<QLabel>(u"lblDescrLiv"_s);
    // With no level stored the slider starts at 2, and the description label follows it: one Left
    // key press moves to 1 and swaps the text.
    EXPECT_EQ(slider->value(), 2); // never stored: the high level
    EXPECT_EQ(description->text(), SetupWizard::levelDescription(2));
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(description->text(), SetupWizard::levelDescription(1));

    while (page() < SetupWizard::kPages - 1)
        click(u"cmdNext"_s);
    // On the last page the next button reads Fine; pressing it stores the settings, shows one
    // confirmation box and closes the window.
    click(u"cmdNext"_s); // "Fine"
    EXPECT_FALSE(window->isVisible());
    // Wizard becomes 1 to mark completion, stored alongside the chosen level and the server typed
    // on page 1.
    EXPECT_EQ(stored(u"Wizard"_s), u"1");
    EXPECT_EQ(stored(u"WizardLevel"_s), u"1");
    EXPECT_EQ(stored(u"DefaultSMTP"_s), u"smtp.esempio.it");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text,
              u"Le impostazioni sono state registrate e sono attive, buona lotta allo spam!");

    // Completed: a new window no longer sounds.
    ui.shown.clear();
    // A new window over the same hub now finds the wizard completed, so it plays nothing.
    window = std::make_unique<WizardWindow>(*hub);
    window->show();
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(WizardWindowTest, PermanentConnectionWithoutDialupEntries) {
    start();
    click(u"cmdNext"_s);
    // NoDialupBackend gives no entries, so the permanent-connection choice is checked and every
    // dial-up control is disabled.
    EXPECT_TRUE(find<QRadioButton>(u"optRAS0"_s)->isChecked());
    EXPECT_FALSE(find<QRadioButton>(u"optRAS1"_s)->isEnabled());
    EXPECT_FALSE(find<QGroupBox>(u"fraRAS"_s)->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(u"txtRASSMTP"_s)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"cmdRASModifica"_s)->isEnabled());
    auto* server = find<QLineEdit>(u"txtDefaultSMTP"_s);
    EXPECT_TRUE(server->isEnabled());
    // A disabled field shows the button face, an enabled one the window background.
    auto* dialServer = find<QLineEdit>(u"txtRASSMTP"_s);
    // The disabled field's base colour matches the button colour of the same palette.
    EXPECT_EQ(dialServer->palette().color(QPalette::Disabled, QPalette::Base),
              dialServer->palette().color(QPalette::Button));
    // Moving on needs no dial-up server here, so no message box appears.
    click(u"cmdNext"_s);
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(WizardWindowTest, FlashingLabelAndLinks) {
    start();
    auto* flash = find<QLabel>(u"lblFlash1"_s);
    // The flashing swaps the label's window colour; each of the two colours must show up within 2
    // seconds.
    const auto background = [flash] { return flash->palette().color(QPalette::Window); };
    ASSERT_TRUE(test::pumpUntil([&] { return background() == QColor(Qt::white); }, 2000));
    ASSERT_TRUE(test::pumpUntil([&] { return background() == QColor(0xff, 0xff, 0xc0); }, 2000));

    ui.shown.clear();
    // The picture and the two links each open an address in turn: the site root, then forum.htm
    // and manuale/ under the program's subfolder.
    click(u"imgBrivolta"_s);
    // linkActivated is emitted with a placeholder target, so the expected addresses can only come
    // from the wizard, not from the link text.
    emit find<QLabel>(u"lblForum"_s)->linkActivated(u"#"_s);
    emit find<QLabel>(u"lblManuale"_s)->linkActivated(u"#"_s);
    const QString base = Nettoria::kWebSite + u"nettoria/"_s;
    EXPECT_EQ(ui.shown,
              (QStringList{u"open:"_s + Nettoria::kWebSite, u"open:"_s + base + u"forum.htm",
                           u"open:"_s + base + u"manuale/"}));
    EXPECT_TRUE(find<QLabel>(u"lblHome"_s)->text().contains(base));

    // With no browser the person is told, as by every other link of the program.
    ui.openResult = UiPort::OpenResult::NoApplication;
    ui.shown.clear();
    // With openResult set to NoApplication, activating lblHome must beep and show an information
    // box naming the address under the hub's title.
    emit find<QLabel>(u"lblHome"_s)->linkActivated(u"#"_s);
    EXPECT_TRUE(ui.shown.contains(u"beep"_s));
    ASSERT_FALSE(ui.boxes.isEmpty());
    EXPECT_EQ(ui.boxes.last().text, u"Nessuna applicazione è associata al file "_s + base);
    EXPECT_EQ(ui.boxes.last().icon, UiPort::Icon::Information);
    EXPECT_EQ(ui.boxes.last().caption, hub->title());
}

// A link opened with the mouse keeps no keyboard: Enter then presses "Avanti" (the default
// button), not the link again.
TEST_F(WizardWindowTest, AfterALinkClickEnterPressesAvanti) {
    start();
    // Keyboard focus is checked below, so the window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    click(u"cmdNext"_s);
    click(u"cmdNext"_s);
    click(u"cmdNext"_s);
    ASSERT_EQ(page(), 3);
    auto* manuale = find<QLabel>(u"lblManuale"_s);
    ui.shown.clear();
    QTest::mouseClick(manuale, Qt::LeftButton, {}, QPoint(8, manuale->height() / 2));
    // The click opens exactly one address, the one linkAddress gives for lblManuale.
    ASSERT_EQ(ui.shown, QStringList{u"open:"_s + SetupWizard::linkAddress(u"lblManuale"_s)});
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_TRUE(keyboard);
    EXPECT_NE(keyboard, manuale);
    // Enter sent to whatever holds focus must move from page 3 to 4 and open nothing more.
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(page(), 4);
    EXPECT_EQ(ui.shown.size(), 1);

    // The maker's picture on the first page keeps none either.
    for (int i = 0; i < 4; ++i)
        click(u"cmdBack"_s);
    ASSERT_EQ(page(), 0);
    // Back on page 1, a click on the picture must not leave keyboard focus on it either.
    click(u"imgBrivolta"_s);
    EXPECT_NE(QApplication::focusWidget(), find<QWidget>(u"imgBrivolta"_s));
}

// The red rings of the mail client's picture (page 3) circle the fields and leave every
// label whole: in each ringed row no label text runs up to or under the ring's left edge.
TEST_F(WizardWindowTest, RingsOfTheClientPictureLeaveTheLabelsWhole) {
    start();
    const QImage picture = find<QLabel>(u"Image1"_s)->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Ring pixels are strongly red with little green or blue; ink is dark in all three channels.
    const auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    const auto ink = [](QColor c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; };
    int rings = 0;
    for (int y = 0; y < picture.height(); ++y) {
        int left = -1; // the leftmost ring pixel of the row
        // Stops at the first red pixel from the left; rows without one are skipped.
        for (int x = 0; x < picture.width() && left < 0; ++x)
            if (red(picture.pixelColor(x, y)))
                left = x;
        if (left < 0)
            continue;
        ++rings;
        // Checks a band from three columns left of the ring to two right of it, clipped at 0: a
        // ring starting at x = 40 checks x = 37 to 42 for dark text pixels.
        for (int x = std::max(0, left - 3); x <= left + 2; ++x)
            EXPECT_FALSE(ink(picture.pixelColor(x, y))) << "row " << y << ", column " << x;
    }
    // More than 30 ringed rows shows the rings were really found, so the loop did not pass without
    // checking anything.
    EXPECT_GT(rings, 30);
}

// The entries come from NetworkManager on a private bus.
class WizardWindowDialupTest : public test::NmMockSuite<WizardWindowTest> {};

TEST_F(WizardWindowDialupTest, DialupListAndFields) {
    // NmMockSuite supplies nm, a mock NetworkManager on a private bus; the test cannot run if
    // either process failed to start.
    ASSERT_TRUE(nm->ok()) << "dbus-daemon or python3-dbusmock did not start";
    // Two profiles replace any left over, so the list holds Casa and then Ufficio.
    nm->clear();
    nm->addProfile(u"Casa"_s);
    nm->addProfile(u"Ufficio"_s);
    start(std::make_unique<NetworkManagerBackend>(nm->bus()));
    click(u"cmdNext"_s);

    // Exactly one of the two connection choices is checked, whichever the page picks when entries
    // exist.
    EXPECT_FALSE(find<QRadioButton>(u"optRAS0"_s)->isChecked() ==
                 find<QRadioButton>(u"optRAS1"_s)->isChecked());
    auto* dialup = find<QRadioButton>(u"optRAS1"_s);
    auto* list = find<QListWidget>(u"lstRAS"_s);
    auto* server = find<QLineEdit>(u"txtRASSMTP"_s);
    auto* registra = find<QPushButton>(u"cmdRASModifica"_s);
    EXPECT_TRUE(dialup->isEnabled());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), u"Ufficio");

    click(u"optRAS1"_s);
    EXPECT_TRUE(find<QGroupBox>(u"fraRAS"_s)->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(u"txtDefaultSMTP"_s)->isEnabled());

    // No server for any entry: the page keeps the user.
    click(u"cmdNext"_s);
    EXPECT_EQ(page(), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Non hai definito alcun server SMTP!");

    // Selecting Ufficio fills lblRASNome and enables its server field; cmdRASModifica enables only
    // once the text changes, and disables again after saving.
    list->setCurrentRow(1);
    EXPECT_EQ(find<QLabel>(u"lblRASNome"_s)->text(), u"Ufficio");
    EXPECT_TRUE(server->isEnabled());
    EXPECT_FALSE(registra->isEnabled());
    QTest::keyClicks(server, u"smtp.ufficio.it"_s);
    EXPECT_TRUE(registra->isEnabled());
    click(u"cmdRASModifica"_s);
    EXPECT_FALSE(registra->isEnabled());
    // The server is stored in the RAS section under the entry's name, as the first |-separated
    // field of the value.
    EXPECT_EQ(LeggiIni(u"RAS"_s, u"Ufficio"_s, QString(), ini()).section(u'|', 0, 0),
              u"smtp.ufficio.it");
    // Once an entry has a server, Next is allowed.
    click(u"cmdNext"_s);
    EXPECT_EQ(page(), 2);

    click(u"cmdBack"_s);
    // Returning to the permanent choice disables the list and re-enables the default server field.
    click(u"optRAS0"_s);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(u"txtDefaultSMTP"_s)->isEnabled());
}

// From the tray and the options window the wizard is modeless, and one at a time.
TEST_F(WizardWindowTest, DesktopOpensOneModelessWizard) {
    start();
    // The fixture's own window is dropped, so the only wizard is the Desktop's.
    window.reset();
    Desktop desktop(*hub, ui);
    EXPECT_EQ(desktop.wizardWindow(), nullptr);
    desktop.showWizard(false);
    WizardWindow* first = desktop.wizardWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Opened from the Desktop, the wizard is not modal.
    EXPECT_FALSE(first->isModal());
    // A second request returns the same window instead of opening another.
    desktop.showWizard(false);
    EXPECT_EQ(desktop.wizardWindow(), first);
    QTest::mouseClick(first->findChild<QPushButton*>(u"cmdCancel"_s), Qt::LeftButton);
    // Polled for up to 2 seconds until the Desktop no longer reports a wizard window after
    // Annulla.
    ASSERT_TRUE(test::pumpUntil([&] { return desktop.wizardWindow() == nullptr; }, 2000));
}

// Writes a picture of every page into $NETTORIA_SCREENSHOTS (docs/screenshots by the
// screenshot script); skipped without it.
TEST_F(WizardWindowTest, Screenshots) {
    const QString dir = qEnvironmentVariable("NETTORIA_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "NETTORIA_SCREENSHOTS is not set";
    ASSERT_TRUE(seedFolder(sandbox.folder()));
    start();
    window->model().setTxtDefaultSMTP(u"smtp.provider.it"_s);
    for (int i = 0; i < SetupWizard::kPages; ++i) {
        if (i > 0)
            click(u"cmdNext"_s);
        ASSERT_EQ(page(), i);
        // Pending events are processed before grab, so each picture shows the page just switched
        // to.
        QApplication::processEvents();
        EXPECT_TRUE(
            window->grab().save(dir + u"/wizard-page"_s + QString::number(i + 1) + u".png"_s));
    }
}

} // namespace
} // namespace nettoria

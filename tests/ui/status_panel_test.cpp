// The status panel offscreen, its controls found by name: figures and formats, the
// buttons, the stored place and the smallest size, closing, sessions and "Eventi".
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "support/test_support.h"
#include "ui/status_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::FakeUiPort;
using test::Sandbox;

// Shared fixture: the members are built in declaration order, so the sandbox and the fake UI port
// exist before the hub, which takes the sandbox folder and the port. The no-op dialup backend
// keeps every test off any real connection.
class StatusPanelTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    Nettoria hub{sandbox.folder(), ui, std::make_unique<NoDialupBackend>()};

    // Path of the ini file the hub reads and writes inside the sandbox; tests seed it with stored
    // places and read it back.
    QString ini() const { return sandbox.path(u"nettoria.ini"_s); }
    // Returns a marker text such as "<missing lblSpam>" instead of null, so a renamed or absent
    // label shows up as a readable mismatch in the failing expectation.
    static QString text(const QWidget& panel, const QString& name) {
        const auto* label = panel.findChild<QLabel*>(name);
        return label ? label->text() : u"<missing "_s + name + u'>';
    }
    // Records a failure naming the button when the lookup finds nothing, but still returns the
    // null pointer to the caller.
    static QPushButton* button(const QWidget& panel, const QString& name) {
        auto* b = panel.findChild<QPushButton*>(name);
        EXPECT_TRUE(b) << name.toStdString();
        return b;
    }
    static QTabWidget* tabs(const QWidget& panel) {
        return panel.findChild<QTabWidget*>(u"tabAttivita"_s);
    }
    static bool onTop(const QWidget& panel) {
        return panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    }
};

TEST_F(StatusPanelTest, ControlsCarryTheirCaptionsAndTips) {
    StatusPanel panel(hub, ui);
    EXPECT_EQ(panel.objectName(), u"frmStato");
    EXPECT_EQ(panel.windowTitle(), u"Nettoria Pannello di stato");
    ASSERT_TRUE(tabs(panel));
    EXPECT_EQ(tabs(panel)->tabText(0), u"Riepilogo");
    EXPECT_EQ(tabs(panel)->tabText(1), u"Statistiche");
    EXPECT_EQ(tabs(panel)->currentIndex(), 0);

    // Each row pairs a button's object name with its caption and tooltip; an empty QString means
    // no tooltip is expected.
    const struct {
        QString name, caption, tip;
    } buttons[] = {
        {u"cmdVisualizzaLog"_s, u"&Visualizza log"_s, u"Visualizza l'intero file di log"_s},
        {u"cmdShowSpam"_s, u"&Mostra spam"_s, u"Mostra il file contenente i messaggi cancellati"_s},
        {u"cmdSpam"_s, u"Analisi spam"_s, u"analisi messaggi spam non bloccati da Nettoria"_s},
        {u"cmdClearLog"_s, u"A&zzera"_s, u"Ripulisce la lista attività"_s},
        {u"cmdSalva"_s, u"Salva"_s, QString()},
        {u"cmdSalvaCSV"_s, u"Salva CSV"_s, QString()},
        {u"cmdReset"_s, u"Azzera"_s, QString()},
    };
    for (const auto& b : buttons) {
        const QPushButton* control = button(panel, b.name);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->text(), b.caption);
        EXPECT_EQ(control->toolTip(), b.tip);
    }
    // Before the counters are read the labels show their first texts.
    EXPECT_EQ(text(panel, u"lblUltimoReset"_s), u"00/00/0000");
    EXPECT_EQ(text(panel, u"lblPercentuale"_s), u"0.0%");
    EXPECT_EQ(text(panel, u"lblSessioni"_s), u"0");
    const auto* frame = panel.findChild<QWidget*>(u"fraRegole"_s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->findChild<QLabel*>(u"lblRuleDomain"_s));
    ASSERT_TRUE(panel.findChild<QListView*>(u"lstLog"_s));
    // The list shows the log's own line model directly, so writes to the log appear in the list
    // without copying.
    EXPECT_EQ(panel.findChild<QListView*>(u"lstLog"_s)->model(), hub.log().lines());
}

TEST_F(StatusPanelTest, FiguresFollowTheCountersInTheUsersFormat) {
    auto& c = hub.contatori();
    c.UltimoReset = u"05/02/2026"_s;
    c.Sessioni = 4;
    // With Sessioni 4, the expected average is 1234567 / 4 = 308641.75, written with each locale's
    // decimal separator.
    c.Messaggi = 1234567;
    c.Spam = 45;
    // The expected efficiency of 90.0% equals 45 / (45 + 5), while 45 out of 1234567 messages
    // rounds to 0.0% at one decimal.
    c.Missed = 5;
    c.Mittente = 3;
    c.OggVuoto = 1;
    c.Amici = 99;
    StatusPanel panel(hub, ui);

    const struct {
        QLocale locale;
        QString media, percentuale, efficienza;
    } cases[] = {
        {QLocale(QLocale::Italian, QLocale::Italy), u"308641,75"_s, u"0,0%"_s, u"90,0%"_s},
        {QLocale(QLocale::English, QLocale::UnitedStates), u"308641.75"_s, u"0.0%"_s, u"90.0%"_s},
    };
    for (const auto& k : cases) {
        // Changing the panel's locale alone must re-render the figures; no counter update is
        // called between cases.
        panel.setLocale(k.locale);
        SCOPED_TRACE(k.locale.name().toStdString());
        EXPECT_EQ(text(panel, u"lblUltimoReset"_s), u"05/02/2026");
        // The message count carries no group separator in either locale.
        EXPECT_EQ(text(panel, u"lblMessaggi"_s), u"1234567");
        EXPECT_EQ(text(panel, u"lblMediaMsg"_s), k.media);
        EXPECT_EQ(text(panel, u"lblPercentuale"_s), k.percentuale);
        EXPECT_EQ(text(panel, u"lblEfficienza"_s), k.efficienza);
        EXPECT_EQ(text(panel, u"lblMittente"_s), u"3");
        EXPECT_EQ(text(panel, u"lblOggVuoto"_s), u"1");
        EXPECT_EQ(text(panel, u"lblSpamNonRiconosciuti"_s), u"5");
    }

    // No sessions at all: two decimals and one, with the locale's separator.
    panel.setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    // After the counters are cleared, the hub's update call refreshes the already open panel; zero
    // sessions must not yield a division error in the labels.
    resetCounters(c);
    hub.AggiornaStatistiche();
    EXPECT_EQ(text(panel, u"lblMediaMsg"_s), u"0,00");
    EXPECT_EQ(text(panel, u"lblPercentuale"_s), u"0,0%");
    EXPECT_EQ(text(panel, u"lblEfficienza"_s), u"0,0%");
}

TEST_F(StatusPanelTest, CaptionFollowsEsito) {
    StatusPanel panel(hub, ui);
    hub.Esito(u"Controllo posta"_s);
    EXPECT_EQ(panel.windowTitle(), u"Nettoria - Controllo posta");
}

TEST_F(StatusPanelTest, SessionDisablesTheFileButtons) {
    StatusPanel panel(hub, ui);
    // While a session runs, only the three buttons that open files or start the analysis are
    // disabled; the list and statistics buttons stay usable.
    hub.sessionStarted(Nettoria::SessionKind::Pop3);
    for (const QString& name : {u"cmdVisualizzaLog"_s, u"cmdShowSpam"_s, u"cmdSpam"_s})
        EXPECT_FALSE(button(panel, name)->isEnabled()) << name.toStdString();
    for (const QString& name : {u"cmdClearLog"_s, u"cmdSalva"_s, u"cmdSalvaCSV"_s, u"cmdReset"_s})
        EXPECT_TRUE(button(panel, name)->isEnabled()) << name.toStdString();
    hub.sessionEnded(Nettoria::SessionKind::Pop3);
    EXPECT_TRUE(button(panel, u"cmdSpam"_s)->isEnabled());

    // A panel made during a session starts disabled.
    hub.sessionStarted(Nettoria::SessionKind::Pop3);
    // A panel built mid-session reads the session state at construction rather than waiting for
    // the next start event.
    StatusPanel late(hub, ui);
    EXPECT_FALSE(button(late, u"cmdShowSpam"_s)->isEnabled());
}

TEST_F(StatusPanelTest, EventiBringsItOnTopOnTheFirstTabAndTheEndHidesIt) {
    StatusPanel panel(hub, ui);
    // The second tab is selected first, so the switch back to the first tab by MostraStato(true)
    // can be observed.
    tabs(panel)->setCurrentIndex(1);

    hub.MostraStato(true);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(onTop(panel));
    EXPECT_EQ(tabs(panel)->currentIndex(), 0);

    // Hiding also clears the stay-on-top flag, so the next showing sets it afresh.
    hub.MostraStato(false);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(onTop(panel));
}

// "Eventi" brings the panel up at every check: above the other windows, but refusing the
// keyboard, which a window manager would otherwise give it (the session test checks that
// under one). Its window is never made anew while shown, which a window manager takes for a
// new window. "Visualizza attività" and a click on it make it take the keyboard.
TEST_F(StatusPanelTest, EventiShowsItWithoutTakingTheFocus) {
    StatusPanel panel(hub, ui);
    const QWindow* native = panel.windowHandle();
    ASSERT_TRUE(native);
    hub.MostraStato(true);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(onTop(panel));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(native->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(native->flags().testFlag(Qt::WindowStaysOnTopHint));

    // A separate top-level window stands in for another program that holds the keyboard.
    QWidget mailProgram;
    mailProgram.show();
    mailProgram.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mailProgram));
    hub.MostraStato(true); // the next check, the panel still up
    // The short wait gives the window system time to move activation if the repeated showing had
    // taken it.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &mailProgram);
    EXPECT_TRUE(panel.isVisible());
    // The same native window pointer shows the window was not recreated by the repeated showing.
    EXPECT_EQ(panel.windowHandle(), native);

    // Its buttons work with the mouse meanwhile; the click, as the window system delivers
    // it, makes it take the keyboard.
    hub.log().write(0, u"riga"_s);
    ASSERT_EQ(hub.log().lines()->rowCount(), 1);
    QPushButton* azzera = button(panel, u"cmdClearLog"_s);
    // The click goes to the native window at the button's centre mapped into panel coordinates, so
    // it passes through the panel's window-level input handling as a real click would.
    QTest::mouseClick(panel.windowHandle(), Qt::LeftButton, {},
                      azzera->mapTo(&panel, azzera->rect().center()));
    EXPECT_EQ(hub.log().lines()->rowCount(), 0);
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));

    mailProgram.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mailProgram));
    hub.MostraStato(true);
    // A further "Eventi" showing sets the no-focus flag again after a click had cleared it.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.showActivity();
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(panel.windowHandle(), native);
}

TEST_F(StatusPanelTest, AnalysisDropsTheOnTopStateAndAsksForTheWindow) {
    StatusPanel panel(hub, ui);
    // The spy counts emissions of analysisRequested, the panel's request for the analysis window.
    QSignalSpy requested(&panel, &StatusPanel::analysisRequested);
    hub.MostraStato(true);

    button(panel, u"cmdSpam"_s)->click();
    EXPECT_EQ(requested.count(), 1);
    // The panel stays visible but drops stay-on-top, so the analysis window can come above it.
    EXPECT_FALSE(onTop(panel));
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(StatusPanelTest, FileButtonsOpenAndHideOrExplain) {
    // The log is given a file so the log button has a path to open.
    hub.log().setFile(sandbox.path(u"Nettoria.log"_s));
    hub.log().write(0, u"avvio"_s);
    StatusPanel panel(hub, ui);
    panel.showActivity();

    button(panel, u"cmdShowSpam"_s)->click();
    // No spam archive for today exists yet, so the panel shows a message box, stays visible, and
    // passes nothing to the fake port's open list.
    EXPECT_TRUE(panel.isVisible()); // no archive today: a message, nothing opened
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Non esistono messaggi spam archiviati per oggi."));
    EXPECT_TRUE(ui.shown.isEmpty());

    button(panel, u"cmdVisualizzaLog"_s)->click();
    EXPECT_FALSE(panel.isVisible());
    // The fake port records each opened file as "open:" followed by its path; opening a file also
    // hides the panel.
    EXPECT_EQ(ui.shown, QStringList{u"open:"_s + sandbox.path(u"Nettoria.log"_s)});

    const QString archive =
        sandbox.path(u"spam"_s + QDate::currentDate().toString(u"yyMMdd"_s) + u".txt");
    test::writeFile(archive, "spam");
    panel.showActivity();
    button(panel, u"cmdShowSpam"_s)->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(ui.shown.last(), u"open:"_s + archive);
}

TEST_F(StatusPanelTest, StatisticsButtonsSaveAndResetAfterAsking) {
    hub.contatori().Spam = 7;
    hub.contatori().Tenuti = 2; // kept on the learned filter's second opinion
    StatusPanel panel(hub, ui);
    hub.AggiornaStatistiche();
    EXPECT_EQ(text(panel, u"lblTenuti"_s), u"2");

    button(panel, u"cmdSalva"_s)->click();
    button(panel, u"cmdSalvaCSV"_s)->click();
    // Both saves report through a message box; the text check on the second box targets the CSV
    // file, and the plain save is checked by the file's presence.
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[1].text,
              u"Le statistiche sono state registrate nel file "_s + sandbox.path(u"stats.csv"_s));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"stats.txt"_s)));

    // Queued answers feed the confirmation; No leaves the counters untouched, as the unchanged
    // Spam value of 7 shows.
    ui.answers = {UiPort::Answer::No};
    button(panel, u"cmdReset"_s)->click();
    EXPECT_EQ(ui.boxes.last().text, u"Vuoi veramente azzerare le statistiche?");
    EXPECT_EQ(hub.contatori().Spam, 7);
    ui.answers = {UiPort::Answer::Yes};
    button(panel, u"cmdReset"_s)->click();
    EXPECT_EQ(text(panel, u"lblSpam"_s), u"0");
    // A confirmed reset stamps today's date in dd/MM/yyyy form as the last reset.
    EXPECT_EQ(text(panel, u"lblUltimoReset"_s), QDate::currentDate().toString(u"dd/MM/yyyy"_s));
}

TEST_F(StatusPanelTest, ActivityListShowsTheLogAndClearsOnlyTheList) {
    hub.log().setFile(sandbox.path(u"Nettoria.log"_s));
    StatusPanel panel(hub, ui);
    auto* list = panel.findChild<QListView*>(u"lstLog"_s);
    for (int i = 0; i < 3; ++i)
        hub.log().write(0, u"riga "_s + QString::number(i));
    // After three writes the current row is index 2, the last line added.
    EXPECT_EQ(list->currentIndex().row(), 2); // the newest line is selected

    button(panel, u"cmdClearLog"_s)->click();
    EXPECT_EQ(list->model()->rowCount(), 0);
    // Clearing empties only the in-memory list; the log file still holds all three lines.
    EXPECT_EQ(test::logTexts(sandbox.path(u"Nettoria.log"_s)).size(), 3);
}

// Whether `label`'s text keeps `gap` pixels of its own background from the frame on the left
// and on the right, as drawn.
bool clearOfFrame(QLabel& label, int gap) {
    // The label is rendered offscreen, so its pixels can be scanned as they would be drawn.
    const QImage image = label.grab().toImage();
    const QColor background = label.palette().color(label.backgroundRole());
    const int frame = label.frameWidth();
    // For each step i below gap, the column i pixels inside the frame on the left and its mirror
    // on the right are scanned over the rows inside the frame; with gap 2 that is four columns.
    // Any pixel differing from the background counts as the text touching the frame.
    for (int i = 0; i < gap; ++i)
        for (const int x : {frame + i, image.width() - 1 - frame - i})
            for (int y = frame; y < image.height() - frame; ++y)
                if (image.pixelColor(x, y) != background)
                    return false;
    return true;
}

// At the panel's smallest size the widest figure, the date, stays off its frame, and a
// long activity line can be scrolled to.
TEST_F(StatusPanelTest, DateAndLongLinesStayReadableAtTheSmallestSize) {
    hub.contatori().UltimoReset = u"28/08/2026"_s;
    StatusPanel panel(hub, ui);
    panel.showActivity();
    tabs(panel)->setCurrentIndex(1);
    auto* date = panel.findChild<QLabel*>(u"lblUltimoReset"_s);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->text(), u"28/08/2026"_s);
    // Two clear pixels on each side are required for the ten-character date.
    EXPECT_TRUE(clearOfFrame(*date, 2));

    tabs(panel)->setCurrentIndex(0);
    // A 300-character line is far wider than the list at the smallest size.
    hub.log().write(0, u"Connessione a pop.example.com: "_s + QString(300, u'x'));
    hub.log().write(0, u"breve"_s);
    auto* list = panel.findChild<QListView*>(u"lstLog"_s);
    // The wait polls because the list may lay out its items after the write; a maximum above zero
    // means the content is wider than the viewport and can be scrolled to.
    EXPECT_TRUE(QTest::qWaitFor([list] { return list->horizontalScrollBar()->maximum() > 0; }));
}

TEST_F(StatusPanelTest, FirstStartKeepsItsOwnPlaceAtTheSmallestSize) {
    StatusPanel panel(hub, ui);
    // 6780 x 4995 twips, or more where the controls need more room on this system's fonts.
    const QSize smallest = QSize(452, 333).expandedTo(panel.layout()->minimumSize());
    EXPECT_EQ(panel.minimumSize(), smallest);
    // 6660 x 4590 twips would be 444 x 306 pixels, below the minimum in both directions, so the
    // minimum is used.
    EXPECT_EQ(panel.size(), smallest); // 6660 x 4590 twips raised to the minimum
}

TEST_F(StatusPanelTest, StoredPlaceIsRestoredAndCloseHidesAndStoresIt) {
    // Stored values are in twips; at 15 per pixel, 1500, 3000, 9000 and 7500 become 100, 200, 600
    // and 500 pixels.
    ScriviIni(u"LogEventi"_s, u"Left"_s, u"1500"_s, ini());
    ScriviIni(u"LogEventi"_s, u"Top"_s, u"3000"_s, ini());
    ScriviIni(u"LogEventi"_s, u"Width"_s, u"9000"_s, ini());
    ScriviIni(u"LogEventi"_s, u"Height"_s, u"7500"_s, ini());
    hub.log().write(0, u"prima"_s);
    StatusPanel panel(hub, ui);
    EXPECT_EQ(panel.pos(), QPoint(100, 200));
    EXPECT_EQ(panel.size(), QSize(600, 500));

    panel.showActivity();
    panel.move(40, 60);
    panel.resize(100, 100); // below the smallest size: snaps back
    const QSize smallest = panel.minimumSize();
    EXPECT_EQ(panel.size(), smallest);
    // Closing is refused: the panel hides instead and writes its place back to the ini file.
    EXPECT_FALSE(panel.close());
    EXPECT_FALSE(panel.isVisible());
    const auto stored = [this](const QString& key) {
        return LeggiIni(u"LogEventi"_s, key, QString(), ini());
    };
    // The moved position 40, 60 is stored as 40 * 15 = 600 and 60 * 15 = 900 twips.
    EXPECT_EQ(stored(u"Left"_s), u"600");
    EXPECT_EQ(stored(u"Top"_s), u"900");
    EXPECT_EQ(stored(u"Width"_s), QString::number(smallest.width() * 15));
    EXPECT_EQ(stored(u"Height"_s), QString::number(smallest.height() * 15));

    panel.showActivity();
    // The line written before the panel was built is still in the list after hiding and showing
    // again.
    EXPECT_EQ(panel.findChild<QListView*>(u"lstLog"_s)->model()->rowCount(), 1);
}

TEST_F(StatusPanelTest, ProgramEndLetsItClose) {
    StatusPanel panel(hub, ui);
    panel.showActivity();
    // On program end the close is allowed, the panel hides, and the place is written, which
    // creates the ini file.
    hub.Unload();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(QFileInfo::exists(ini())); // the place was stored on the way out
}

TEST_F(StatusPanelTest, WithoutTrayItMinimisesAndOffersTheMenu) {
    StatusPanel panel(hub, ui);
    QMenu menu;
    // With no tray icon, the given menu is reached through an extra button on the panel.
    panel.setNoTrayMode(&menu);
    panel.showActivity();
    ASSERT_TRUE(button(panel, u"cmdMenu"_s));
    EXPECT_EQ(button(panel, u"cmdMenu"_s)->text(), u"Menu");

    // Closing is refused here as well, but the panel minimises instead of hiding, so it stays
    // reachable.
    EXPECT_FALSE(panel.close());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isMinimized());

    panel.showActivity();
    EXPECT_FALSE(panel.isMinimized());
    // The end of a session also minimises the panel rather than hiding it.
    hub.MostraStato(false); // the end of a session does not make it unreachable either
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isMinimized());
}

} // namespace
} // namespace nettoria

// The desktop program's windows around a started hub, offscreen: the tray icon's events per
// reason, mnuPop as built from its model, the start-up windows in their order with the real
// windows, and the program without a notification area.
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "filter/rule_list.h"
#include "hub/nettoria.h"
#include "support/started_hub.h"
#include "ui/about_box.h"
#include "ui/desktop.h"
#include "ui/loading_panel.h"
#include "ui/options_window.h"
#include "ui/splash_window.h"
#include "ui/status_panel.h"
#include "ui/tray_menu_widget.h"
#include "ui/widget_ui_port.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::FakeUiPort;
using test::freePort;
using test::Sandbox;

void writeQuietStart(const Sandbox& sandbox,
                     std::initializer_list<std::pair<QString, QString>> more = {}) {
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    test::writeSettings(
        ini, {{u"Pop3"_s, QString::number(freePort())}, {u"Smtp"_s, QString::number(freePort())}});
    test::writeSettings(ini, more);
}

// "name caption" per entry of a menu on screen, submenus in brackets, separators as their
// name alone: the same outline as the model's.
QStringList outline(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << action->objectName();
        } else if (action->menu()) {
            lines << action->menu()->objectName() + u' ' + action->text();
            lines << u"["_s + outline(*action->menu()).join(u" | "_s) + u']';
        } else {
            lines << action->objectName() + u' ' + action->text();
        }
    }
    return lines;
}

QStringList outline(const QList<TrayMenu::Item>& items) {
    QStringList lines;
    for (const auto& item : items) {
        lines << (item.isSeparator() ? item.name : item.name + u' ' + item.caption);
        if (item.isSubmenu())
            lines << u"["_s + outline(item.children).join(u" | "_s) + u']';
    }
    return lines;
}

class DesktopTest : public test::StartedHub {
protected:
    std::unique_ptr<Desktop> desktop;

    void SetUp() override {
        // The windows follow the hub from before its start-up.
        hub = makeHub();
        desktop = std::make_unique<Desktop>(*hub, ui);
        start();
        ui.shown.clear();
    }
    void TearDown() override {
        desktop->mnuPop().hide();
        desktop.reset();
        StartedHub::TearDown();
    }
    StatusPanel& panel() { return desktop->statusPanel(); }
    int panelTab() { return panel().findChild<QTabWidget*>(u"tabAttivita"_s)->currentIndex(); }
};

TEST_F(DesktopTest, MenuOnScreenIsTheModelsMenu) {
    TrayMenuWidget& menu = desktop->mnuPop();
    EXPECT_EQ(menu.objectName(), u"mnuPop"_s);
    EXPECT_EQ(outline(menu), outline(desktop->trayMenu().items()));

    auto* options = menu.findChild<QAction*>(u"mnuPopPersonalizza"_s);
    auto* disconnect = menu.findChild<QAction*>(u"mnuPopRASChiudi"_s);
    ASSERT_TRUE(options && disconnect);
    EXPECT_TRUE(options->isEnabled());
    EXPECT_FALSE(disconnect->isEnabled());
    hub->sessionStarted(Nettoria::SessionKind::Pop3);
    EXPECT_FALSE(options->isEnabled());
    hub->sessionEnded(Nettoria::SessionKind::Pop3);
    EXPECT_TRUE(options->isEnabled());

    // A chosen item reaches the model: "Visualizza attività" shows the panel.
    menu.findChild<QAction*>(u"mnuPopAttivita"_s)->trigger();
    EXPECT_TRUE(panel().isVisible());
}

TEST_F(DesktopTest, TrayEventsPerReason) {
    QSystemTrayIcon& icon = desktop->trayIcon().systemTrayIcon();
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool statusNotifierHost;
        bool menu;
        bool panel;
    } cases[] = {
        {QSystemTrayIcon::Context, false, true, false},
        {QSystemTrayIcon::DoubleClick, false, false, true},
        {QSystemTrayIcon::Trigger, false, false, false},
        {QSystemTrayIcon::MiddleClick, false, false, false},
        // A StatusNotifierItem host reports one activation only: it opens the panel.
        {QSystemTrayIcon::Trigger, true, false, true},
    };
    for (const auto& c : cases) {
        desktop->mnuPop().hide();
        panel().hide();
        panel().findChild<QTabWidget*>(u"tabAttivita"_s)->setCurrentIndex(1);
        desktop->trayIcon().setStatusNotifierHost(c.statusNotifierHost);
        hub->setSpamRicevuto(true);

        emit icon.activated(c.reason);
        EXPECT_EQ(desktop->mnuPop().isVisible(), c.menu) << c.reason;
        EXPECT_EQ(panel().isVisible(), c.panel) << c.reason;
        if (c.panel) {
            EXPECT_EQ(panelTab(), 0);
        }
        EXPECT_EQ(hub->SpamRicevuto(), !(c.menu || c.panel)) << c.reason;
        EXPECT_TRUE(ui.shown.isEmpty()); // no sound from a click
    }
}

// The tray's "Inserisci" items are the lists' own Nuovo: the new entry becomes the one the
// options window shows selected, and Cancella there asks about and deletes exactly it.
TEST_F(DesktopTest, TrayAdditionIsSelectedInTheOptionsWindow) {
    desktop->started();
    OptionsWindow& options = *desktop->optionsWindow();
    options.showTab(3);
    auto* view = options.findChild<QListView*>(u"lstSubj"_s);
    ASSERT_TRUE(view);
    for (const QString& rule : {u"alfa offerta"_s, u"zeta promozione"_s}) {
        ui.inputAnswers = {rule};
        options.findChild<QPushButton*>(u"cmdSubjNuovo"_s)->click();
    }
    ListaRegole& subj = hub->rules().lstSubj;
    for (int row = 0; row < subj.count(); ++row)
        if (subj.dicitura(row) == u"alfa offerta")
            view->setCurrentIndex(subj.index(row)); // the person's choice

    ui.inputAnswers = {u"media regola dal menu"_s};
    desktop->trayMenu().trigger(u"mnuPopAddSubj"_s);
    EXPECT_EQ(view->currentIndex().data().toString(), u"media regola dal menu"_s);

    ui.answers = {UiPort::Answer::Yes};
    options.findChild<QPushButton*>(u"cmdSubjCancella"_s)->click();
    EXPECT_EQ(ui.boxes.last().text, u"Confermi la cancellazione di 'media regola dal menu'?"_s);
    QStringList left;
    for (int row = 0; row < subj.count(); ++row)
        left << subj.dicitura(row);
    EXPECT_FALSE(left.contains(u"media regola dal menu"_s));
    EXPECT_TRUE(left.contains(u"alfa offerta"_s));
    EXPECT_TRUE(left.contains(u"zeta promozione"_s));
}

TEST_F(DesktopTest, IconTipFollowsEsitoCutAt63) {
    QSystemTrayIcon& icon = desktop->trayIcon().systemTrayIcon();
    EXPECT_EQ(icon.toolTip(), u"Nettoria"_s);
    hub->Esito(u"Connessione a pop.example.com in corso, attendere la risposta del server"_s);
    EXPECT_EQ(icon.toolTip().size(), 63);
    EXPECT_TRUE(icon.toolTip().startsWith(u"Nettoria: Connessione a pop.example.com"_s));

    // The animation changes only the image: the tip stays.
    hub->setWorking(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->activity().Fotogramma() == 1; }, 3000));
    EXPECT_EQ(icon.toolTip().size(), 63);
}

TEST_F(DesktopTest, WithoutNotificationAreaThePanelStaysReachable) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this platform has a notification area";
    desktop->started();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panelTab(), 0);
    auto* menuButton = panel().findChild<QPushButton*>(u"cmdMenu"_s);
    ASSERT_TRUE(menuButton);
    EXPECT_TRUE(menuButton->isVisible());
    EXPECT_TRUE(logTexts().contains(u"Area di notifica non disponibile: il pannello di stato resta "
                                    u"aperto e offre il menu del programma."_s));
    panel().close();
    EXPECT_TRUE(panel().isMinimized() || panel().isVisible());
}

// The real start-up windows, each closed by the test as soon as it runs its own loop; the
// order in which the program's windows appeared. `besideAbout` gets the other windows of
// the program on screen while the about box shows.
QStringList startWithRealWindows(const Sandbox& sandbox, QStringList* besideAbout = nullptr) {
    QStringList seen;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&seen, besideAbout] {
        // A modal window opened over the others is the newest one.
        QWidget* modal = QApplication::activeModalWidget();
        QList<QWidget*> windows = QApplication::topLevelWidgets();
        windows.removeAll(modal);
        if (modal)
            windows << modal;
        for (QWidget* window : windows) {
            const QString name = window->objectName();
            if (window->isVisible() && name.startsWith(u"frm") && !seen.contains(name))
                seen << name;
        }
        if (modal && modal->objectName() == u"frmAbout" && besideAbout)
            for (QWidget* window : windows)
                if (window != modal && window->isVisible() &&
                    window->objectName().startsWith(u"frm"))
                    *besideAbout << window->objectName();
        if (modal && QThread::currentThread()->loopLevel() > 0)
            modal->close();
    });
    watcher.start();

    Nettoria* hubPointer = nullptr;
    WidgetUiPort port([&hubPointer] { return hubPointer ? hubPointer->title() : u"Nettoria"_s; },
                      u"2.3.71"_s, Nettoria::kWebSite);
    Nettoria hub(sandbox.folder(), port, std::make_unique<NoDialupBackend>());
    hubPointer = &hub;
    Desktop desktop(hub, port);
    EXPECT_TRUE(hub.start(QString()));
    return seen;
}

TEST(DesktopStartTest, FirstAndSecondStartWindowsInOrder) {
    Sandbox sandbox;
    writeQuietStart(sandbox, {{u"Wizard"_s, u"1"_s}});
    // The loading panel is seen only when loading the lists outlasts a turn of the watcher,
    // which depends on the machine's load and the shipped rules' size; it is gone before the
    // about box shows, which it would cover (it stays on top of everything).
    QStringList besideAbout;
    QStringList first = startWithRealWindows(sandbox, &besideAbout);
    first.removeAll(u"frmMessage"_s);
    EXPECT_EQ(first, (QStringList{u"frmSplash"_s, u"frmAbout"_s}));
    EXPECT_EQ(besideAbout, QStringList());
    EXPECT_EQ(LeggiIni(u"Nettoria"_s, u"About"_s, QString(), sandbox.path(u"nettoria.ini"_s)),
              u"0"_s);
    // No about box again.
    QStringList second = startWithRealWindows(sandbox);
    second.removeAll(u"frmMessage"_s);
    EXPECT_EQ(second, QStringList{u"frmSplash"_s});
}

} // namespace
} // namespace nettoria

namespace nettoria {
namespace {

// Writes a picture of every window of the desktop program into $NETTORIA_SCREENSHOTS
// (docs/screenshots by scripts/screenshots.sh); skipped without it.
TEST_F(DesktopTest, Screenshots) {
    const QString dir = qEnvironmentVariable("NETTORIA_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "NETTORIA_SCREENSHOTS is not set";
    const auto save = [&dir](QWidget& window, const QString& name) {
        window.show();
        QTest::qWait(200); // let the window paint once on a real screen
        EXPECT_TRUE(window.grab().save(dir + u'/' + name + u".png")) << name.toStdString();
        window.hide();
    };

    SplashWindow splash(u"Nettoria"_s, u"2.3.71"_s); // the title while the splash shows
    save(splash, u"splash"_s);
    AboutBox about(hub->title(), Nettoria::kWebSite + u"nettoria/");
    save(about, u"about"_s);
    LoadingPanel loading(u"Nettoria"_s);
    loading.setStatus(u"Lettura contatori per le statistiche..."_s);
    save(loading, u"loading-panel"_s);

    auto* tabs = panel().findChild<QTabWidget*>(u"tabAttivita"_s);
    for (int tab = 0; tab < 2; ++tab) {
        panel().showActivity();
        tabs->setCurrentIndex(tab);
        QTest::qWait(200);
        EXPECT_TRUE(
            panel().grab().save(dir + u"/status-panel-tab" + QString::number(tab) + u".png"));
    }
    panel().hide();

    // The menu with its "Risorse su web" submenu open.
    TrayMenuWidget& menu = desktop->mnuPop();
    menu.popup(QPoint(20, 20));
    QTest::qWait(200);
    EXPECT_TRUE(menu.grab().save(dir + u"/tray-menu.png"));
    auto* web = menu.findChild<QMenu*>(u"mnuWeb"_s);
    web->popup(QPoint(20 + menu.width(), 20));
    QTest::qWait(200);
    EXPECT_TRUE(web->grab().save(dir + u"/tray-menu-web.png"));
    web->hide();
    menu.hide();
}

} // namespace
} // namespace nettoria

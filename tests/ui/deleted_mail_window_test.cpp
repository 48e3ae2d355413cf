// The window "Posta eliminata" offscreen over a started hub: its controls by name, the
// table, search, preview and buttons bound to the model, and the three ways the desktop
// opens it (the tray menu, the status panel, a click on the desktop's notification).
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "hub/notifications_mock.h"
#include "support/port_holder.h"
#include "support/test_support.h"
#include "ui/deleted_mail_window.h"
#include "ui/desktop.h"
#include "ui/status_panel.h"
#include "ui/tray_menu_widget.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::FakeUiPort;
using test::Sandbox;

// Builds a small plain-text message with a fixed recipient and date; only the sender, subject and
// body vary.
QByteArray message(const QByteArray& from, const QByteArray& subject, const QByteArray& body) {
    return "From: " + from + "\r\nTo: mario.rossi@example.it\r\nSubject: " + subject +
           "\r\nDate: Wed, 12 Mar 2025 09:30:05 +0100\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
           body;
}

// The suite provides `mock`, which lambdas without captures use, so it is shared by every test of
// the suite rather than made for each test.
class DeletedMailWindowTest : public test::NotificationsMockSuite<> {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    std::unique_ptr<Nettoria> hub;
    std::unique_ptr<Desktop> desktop;

    void SetUp() override {
        // Writes free ports and a quiet start before the hub exists, as StartedHub does.
        test::writeSettings(sandbox.path(u"nettoria.ini"_s),
                            {{u"Pop3"_s, QString::number(test::freePort())},
                             {u"Smtp"_s, QString::number(test::freePort())},
                             {u"Splash"_s, u"0"_s},
                             {u"About"_s, u"0"_s},
                             {u"Wizard"_s, u"1"_s}});
        // Stores three messages starting one hour ago at 10-minute steps, two under one queue key
        // and one under another, before the hub is made.
        DeletedMailStore store(sandbox.folder());
        const QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
        store.add(u"mario.rossi#pop.example.it"_s, {u"Destinatario vuoto o invalido"_s},
                  message("Studio Bianchi <segreteria@studiobianchi.example>", "Fattura marzo 2025",
                          "Gentile cliente,\r\nin allegato la fattura del mese.\r\n"),
                  when);
        store.add(u"mario.rossi#pop.example.it"_s, {u"Oggetto indesiderato: offerta"_s},
                  message("Negozio <promo@negozio.example>", "Offerta della settimana",
                          "Solo per oggi: sconti su tutto.\r\n"),
                  when.addSecs(600));
        store.add(u"anna#pop.altro.example:995"_s, {u"Destinatario uguale al mittente"_s},
                  message("anna@altro.example", "Promemoria", "Ricordati la riunione.\r\n"),
                  when.addSecs(1200));
        hub = std::make_unique<Nettoria>(sandbox.folder(), ui, std::make_unique<NoDialupBackend>());
        desktop =
            std::make_unique<Desktop>(*hub, ui, mock->ok() ? mock->bus() : QDBusConnection(u"x"_s));
        ASSERT_TRUE(hub->start(QString()));
        desktop->started();
    }
    void TearDown() override {
        desktop.reset();
        hub.reset();
    }
    DeletedMailWindow& window() {
        if (!desktop->deletedMailWindow())
            desktop->showDeletedMail();
        return *desktop->deletedMailWindow();
    }
    template <class T> T* control(const QString& name) {
        T* found = window().findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
};

TEST_F(DeletedMailWindowTest, ControlsAreBoundToTheModel) {
    EXPECT_EQ(window().objectName(), u"frmEliminati"_s);
    EXPECT_EQ(window().windowTitle(), u"Posta eliminata"_s);
    auto* table = control<QTableView>(u"lstEliminati"_s);
    auto* search = control<QLineEdit>(u"txtCerca"_s);
    auto* preview = control<QPlainTextEdit>(u"txtAnteprima"_s);
    auto* status = control<QLabel>(u"lblStato"_s);
    auto* restore = control<QPushButton>(u"cmdRipristina"_s);
    auto* befriend = control<QPushButton>(u"cmdRipristinaAmici"_s);
    auto* erase = control<QPushButton>(u"cmdElimina"_s);
    EXPECT_EQ(restore->text(), u"&Ripristina"_s);
    EXPECT_EQ(befriend->text(), u"Ripristina e aggiungi agli &Amici"_s);
    EXPECT_EQ(erase->text(), u"&Elimina definitivamente"_s);
    EXPECT_TRUE(preview->isReadOnly());
    // One row for each stored message across both queues.
    EXPECT_EQ(table->model()->rowCount(), 3);
    for (QPushButton* button : {restore, befriend, erase})
        EXPECT_FALSE(button->isEnabled());

    // Row 2 holds the invoice, the oldest entry, as the preview check confirms.
    table->selectRow(2);
    // The preview is waited for with events pumped rather than checked at once.
    EXPECT_TRUE(test::pumpUntil(
        [&] { return preview->toPlainText().contains(u"in allegato la fattura del mese."_s); }));
    for (QPushButton* button : {restore, befriend, erase})
        EXPECT_TRUE(button->isEnabled());

    // The filter "studio" leaves one row, and the selection follows it to row 0.
    QTest::keyClicks(search, u"studio"_s);
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->currentIndex().row(), 0);
    // Restoring the message and adding the sender to the friends leaves one of the two messages in
    // that queue.
    befriend->click();
    EXPECT_TRUE(status->text().endsWith(u"segreteria@studiobianchi.example è ora tra gli Amici."_s))
        << status->text().toStdString();
    EXPECT_EQ(hub->rules().lstFriends.count(), 1);
    EXPECT_EQ(DeletedMailStore(sandbox.folder()).queue(u"mario.rossi#pop.example.it"_s).size(), 1);

    search->clear();
    EXPECT_EQ(table->model()->rowCount(), 3);
    // Clearing the filter puts the selection back on row 2 of the full list.
    EXPECT_EQ(table->currentIndex().row(), 2);
    EXPECT_TRUE(status->isVisibleTo(&window())); // still about the message selected
    // Closed and opened again, the window no longer tells what was done before.
    window().close();
    // After reopening, the status line is hidden but the selection is kept.
    desktop->showDeletedMail();
    EXPECT_FALSE(status->isVisibleTo(&window()));
    EXPECT_EQ(table->currentIndex().row(), 2);
    // Yes answers the confirmation box that deleting asks.
    ui.answers = {UiPort::Answer::Yes};
    erase->click();
    EXPECT_EQ(table->model()->rowCount(), 2);
    // After deletion nothing is selected, so the preview is empty and the buttons are disabled.
    EXPECT_TRUE(preview->toPlainText().isEmpty());
    EXPECT_FALSE(erase->isEnabled());
}

TEST_F(DeletedMailWindowTest, TheTrayMenuAndTheStatusPanelOpenIt) {
    EXPECT_EQ(desktop->deletedMailWindow(), nullptr);
    // The tray menu's action creates and shows the window.
    desktop->mnuPop().findChild<QAction*>(u"mnuPopEliminati"_s)->trigger();
    ASSERT_TRUE(desktop->deletedMailWindow());
    EXPECT_TRUE(desktop->deletedMailWindow()->isVisible());
    desktop->deletedMailWindow()->close();
    EXPECT_FALSE(desktop->deletedMailWindow()->isVisible());

    // The status panel's button shows the existing window again.
    auto* button = desktop->statusPanel().findChild<QPushButton*>(u"cmdEliminati"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), u"Posta &eliminata"_s);
    button->click();
    EXPECT_TRUE(desktop->deletedMailWindow()->isVisible());
}

TEST_F(DeletedMailWindowTest, TheNotificationOfAScanOpensItAndTheTipFollows) {
    ASSERT_TRUE(mock->ok());
    // Reports two deleted messages, which sets the tray tip and sends a notification.
    hub->deletedMail(2);
    EXPECT_TRUE(desktop->trayIcon().systemTrayIcon().toolTip().startsWith(
        u"Nettoria: 2 messaggi eliminati alle "_s));
    ASSERT_TRUE(test::pumpUntil([] { return !mock->notifications().isEmpty(); }));
    // The mock numbers its notifications from 1 across the suite: one of these is ours.
    test::pumpUntil([] { return false; }, 200);
    for (uint id = 1; id <= uint(mock->notifications().size()); ++id)
        mock->click(id);
    ASSERT_TRUE(test::pumpUntil([this] {
        return desktop->deletedMailWindow() && desktop->deletedMailWindow()->isVisible();
    }));
    // Once the window is open, the tray tip goes back to the bare title.
    EXPECT_EQ(desktop->trayIcon().systemTrayIcon().toolTip(), u"Nettoria"_s);
}

// Writes a picture of the window with a message just restored into $NETTORIA_SCREENSHOTS;
// skipped without it.
TEST_F(DeletedMailWindowTest, Screenshots) {
    const QString dir = qEnvironmentVariable("NETTORIA_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "NETTORIA_SCREENSHOTS is not set";
    // Restores row 2 so the picture shows the status line after a restore.
    control<QTableView>(u"lstEliminati"_s)->selectRow(2);
    control<QPushButton>(u"cmdRipristina"_s)->click();
    window().show();
    QTest::qWait(100);
    EXPECT_TRUE(window().grab().save(dir + u"/deleted-mail.png"_s));
}

} // namespace
} // namespace nettoria

// The desktop program's windows while two mail sessions run at once, offscreen: the options
// window and "Opzioni..." stay disabled, the icon busy and the status panel up until the last
// session ends, and each session that deleted spam sounds once.
#include "hub/nettoria.h"
#include "pop3/proxy_fixture.h"
#include "support/started_hub.h"
#include "ui/desktop.h"
#include "ui/options_window.h"
#include "ui/status_panel.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Fixture for two POP3 sessions at once: a started hub, the desktop windows over it, and two fake
// POP3 servers that each hold one spam message and one other message.
class DesktopSessionsTest : public test::StartedHub {
protected:
    // The desktop is built after makeHub and before start(), so it follows the hub through its
    // start-up; it keeps a reference to the hub.
    std::unique_ptr<Desktop> desktop;
    test::FakePop3Server first, second;

    void SetUp() override {
        // These settings are written before makeHub so the hub reads them when it is created.
        for (const auto& [key, value] : {std::pair{u"Smtp"_s, u"0"_s},
                                         {u"RAS"_s, u"0"_s},
                                         {u"Eventi"_s, u"1"_s},
                                         {u"Timeout"_s, u"2"_s}})
            set(key, value);
        hub = makeHub();
        desktop = std::make_unique<Desktop>(*hub, ui);
        start();
        // started() runs only after start() has returned, so the start-up windows have shown
        // before the sessions begin.
        desktop->started();
        // Each mailbox holds one spam message, so each login deletes one and sounds once; the two
        // mailboxes differ only in their non-spam message.
        first.mailbox = {test::kHam1, test::kSpam};
        second.mailbox = {test::kSpam, test::kHam3};
    }
    void TearDown() override {
        // The desktop goes first because it refers to the hub that StartedHub::TearDown destroys.
        desktop.reset();
        StartedHub::TearDown();
    }
    // The socket sits behind a unique_ptr so a Client can be returned by value; `received` keeps
    // every byte read so far, so has() also finds a reply split over several reads.
    struct Client {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray received;
        bool has(const QByteArray& bytes) {
            received += socket->readAll();
            return received.contains(bytes);
        }
    };
    // The wait ends at the first CRLF, the greeting; the test relies on the session counting from
    // this connection, before any command.
    Client connectClient() {
        Client c;
        c.socket->connectToHost(u"127.0.0.1"_s, pop3Port);
        EXPECT_TRUE(test::pumpUntil([&] { return c.has("\r\n"); }));
        return c;
    }
    // The mail check, up to the relay.
    void login(Client& c, const test::FakePop3Server& server) {
        // The user name carries the fake server's address after '#', and both commands go in one
        // write; the wait for both +OK replies gets 30 s because the whole mail check runs in
        // between.
        c.socket->write("USER mario#" + server.address() + "\r\nPASS pw\r\n");
        EXPECT_TRUE(test::pumpUntil([&] { return c.has("+OK\r\n+OK\r\n"); }, 30000));
    }
    void quit(Client& c) {
        // The count is taken before QUIT, and the wait holds until exactly one session fewer runs.
        const int before = hub->sessions(Nettoria::SessionKind::Pop3);
        c.socket->write("QUIT\r\n");
        EXPECT_TRUE(test::pumpUntil(
            [&] { return hub->sessions(Nettoria::SessionKind::Pop3) == before - 1; }));
    }
    // The tray model's "mnuPopPersonalizza" item decides; if the item is absent it counts as
    // disabled, and the options window's own enabled state must agree with it every time.
    bool optionsEnabled() {
        const auto items = desktop->trayMenu().items();
        const auto item = std::find_if(items.begin(), items.end(), [](const TrayMenu::Item& i) {
            return i.name == u"mnuPopPersonalizza";
        });
        const bool menu = item != items.end() && item->enabled;
        EXPECT_EQ(menu, desktop->optionsWindow()->isEnabled());
        return menu;
    }
    bool panelUp() {
        StatusPanel& panel = desktop->statusPanel();
        return panel.isVisible() && !panel.isMinimized();
    }
    // Counts over everything shown since the test began, so the number only grows; a sound is
    // either "beep" or an entry starting "sound:".
    qsizetype spamSounds() const {
        return std::count_if(ui.shown.begin(), ui.shown.end(), [](const QString& s) {
            return s == u"beep" || s.startsWith(u"sound:");
        });
    }
};

TEST_F(DesktopSessionsTest, TheWindowsFollowTwoSessions) {
    EXPECT_TRUE(optionsEnabled());
    Client a = connectClient();
    Client b = connectClient();
    EXPECT_FALSE(optionsEnabled());
    EXPECT_TRUE(panelUp());
    // Two open connections with no command yet already put the icon in its working state.
    EXPECT_EQ(hub->activity().state(), TrayActivity::State::Working);

    login(a, first);
    EXPECT_EQ(spamSounds(), 1);
    // A session that deleted spam turns the icon to flashing.
    EXPECT_EQ(hub->activity().state(), TrayActivity::State::Flashing);
    quit(a);
    // One session still runs.
    EXPECT_FALSE(optionsEnabled());
    EXPECT_TRUE(panelUp());
    // Session b still runs, so the icon is not back to idle.
    EXPECT_NE(hub->activity().state(), TrayActivity::State::Idle);

    login(b, second);
    EXPECT_EQ(spamSounds(), 2);
    quit(b);
    EXPECT_TRUE(optionsEnabled());
    EXPECT_FALSE(panelUp());
    EXPECT_EQ(hub->activity().state(), TrayActivity::State::Idle);
    // Quitting b adds no sound: only the logins that deleted spam counted.
    EXPECT_EQ(spamSounds(), 2);
}

} // namespace
} // namespace nettoria

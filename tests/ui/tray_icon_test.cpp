/*
 * Checks the tray wrapper through its QSystemTrayIcon. Activations become EventoTray signals, and
 * the number a signal carries depends on the host kind set with setStatusNotifierHost. The icon
 * and tooltip follow the form given to SetForm, and HasStatusNotifierHost answers from a D-Bus
 * connection. Each test builds its own TrayIcon, so no state passes between them. CreaIcona and
 * ModificaIcona do nothing until SetForm has supplied a form, and only the first SetForm counts.
 */
#include "ui/tray_icon.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Builds a new one-colour icon on each call; the tests compare its cacheKey with the form's window
// icon to tell which icon the tray took.
QIcon colouredIcon(Qt::GlobalColor colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

TEST(TrayIconTest, MapsActivationsToTheMouseMessages) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        int xembed;         // the event on an XEmbed tray; 0 none
        int statusNotifier; // on a StatusNotifierItem host
    };
    // Each row gives the expected signal argument for both host kinds, with 0 meaning no signal:
    // for example Trigger emits 515 only under a StatusNotifierItem host, while MiddleClick and
    // Unknown emit nothing on either.
    const QList<Case> cases = {
        {QSystemTrayIcon::Context, 517, 517}, {QSystemTrayIcon::DoubleClick, 515, 515},
        {QSystemTrayIcon::Trigger, 0, 515},   {QSystemTrayIcon::MiddleClick, 0, 0},
        {QSystemTrayIcon::Unknown, 0, 0},
    };
    for (const Case& c : cases) {
        // A new TrayIcon for every reason and host pair, so a signal left from an earlier case
        // cannot be counted.
        for (const bool host : {false, true}) {
            TrayIcon tray;
            tray.setStatusNotifierHost(host);
            QSignalSpy events(&tray, &TrayIcon::EventoTray);
            // Emits the icon's own activated signal directly, so no real tray or click is needed.
            emit tray.systemTrayIcon().activated(c.reason);
            const int expected = host ? c.statusNotifier : c.xembed;
            SCOPED_TRACE(testing::Message() << "reason " << c.reason << " host " << host);
            if (expected == 0) {
                EXPECT_EQ(events.size(), 0);
            } else {
                // ASSERT ends this case before events[0] is read when no signal arrived.
                ASSERT_EQ(events.size(), 1);
                EXPECT_EQ(events[0][0].toInt(), expected);
            }
        }
    }
}

TEST(TrayIconTest, ShowsTheOwnersIconAndCutsTips) {
    QWidget form;
    form.setWindowIcon(colouredIcon(Qt::red));
    TrayIcon tray;
    QSystemTrayIcon& icon = tray.systemTrayIcon();

    // Nothing happens before SetForm.
    tray.CreaIcona(u"prima"_s);
    tray.ModificaIcona(u"prima"_s);
    EXPECT_FALSE(icon.isVisible());
    EXPECT_TRUE(icon.toolTip().isEmpty());

    tray.SetForm(&form);
    QWidget other;
    tray.SetForm(&other); // only the first call counts
    const QString longTip = u"Inizializzazione Nettoria... "_s + QString(60, u'x');
    tray.CreaIcona(longTip);
    EXPECT_TRUE(icon.isVisible());
    // The tip is cut to 63 characters: the 29-character prefix plus 60 x's makes 89, and only the
    // first 63 are kept.
    EXPECT_EQ(icon.toolTip(), longTip.left(63));
    // Equal cache keys show the tray took the first form's window icon, not the icon of the
    // ignored second SetForm.
    EXPECT_EQ(icon.icon().cacheKey(), form.windowIcon().cacheKey());

    // Both windows change icon before ModificaIcona, which must pick up the first form's new icon
    // and not the other window's.
    form.setWindowIcon(colouredIcon(Qt::yellow));
    other.setWindowIcon(colouredIcon(Qt::blue));
    tray.ModificaIcona(QString()); // an empty tip keeps the old one
    EXPECT_EQ(icon.toolTip(), longTip.left(63));
    EXPECT_EQ(icon.icon().cacheKey(), form.windowIcon().cacheKey());
    tray.ModificaIcona(u"Nettoria: pronto"_s);
    EXPECT_EQ(icon.toolTip(), u"Nettoria: pronto"_s);

    tray.CancellaIcona();
    EXPECT_FALSE(icon.isVisible());
}

// A private session bus: the host is there exactly when the watcher's name is taken.
TEST(TrayIconTest, FindsAStatusNotifierHostOnTheBus) {
    QProcess daemon;
    // A separate dbus-daemon keeps the check off the user's session bus; --print-address=1 writes
    // the bus address to stdout, read below as the first line.
    daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, u"sni-test"_s);
        ASSERT_TRUE(bus.isConnected());
        // Before the watcher name is owned on this bus, no host is found.
        EXPECT_FALSE(HasStatusNotifierHost(bus));
        // Owning this well-known name on the connection is what makes HasStatusNotifierHost answer
        // true.
        ASSERT_TRUE(bus.registerService(u"org.kde.StatusNotifierWatcher"_s));
        EXPECT_TRUE(HasStatusNotifierHost(bus));
    }
    // The inner block has already ended the local QDBusConnection before the named connection is
    // dropped and the daemon is stopped.
    QDBusConnection::disconnectFromBus(u"sni-test"_s);
    daemon.terminate();
    daemon.waitForFinished();
}

} // namespace
} // namespace nettoria

/*
 * Builds the splash, About and loading windows directly, without the port, and checks their object
 * names, label texts, window types and closing behaviour. Label lookups go through text(), which
 * reports a missing label by name instead of failing on null. Two further tests check the Italian
 * wording in a file dialog: the type names from QFileIconProvider, and the date and size columns
 * after MakeItalian.
 */
#include "support/test_support.h"
#include "ui/about_box.h"
#include "ui/italian.h"
#include "ui/loading_panel.h"
#include "ui/splash_window.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Returns a marker naming the label when it is missing, so a failed comparison shows which label
// was not found instead of crashing on null.
QString text(const QWidget& window, const QString& name) {
    const auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : u"<missing "_s + name + u'>';
}

TEST(WindowsTest, SplashShowsTitleVersionAndClosesByItself) {
    SplashWindow splash(u"Nettoria"_s, u"2.3.71"_s);
    EXPECT_EQ(splash.objectName(), u"frmSplash"_s);
    EXPECT_EQ(text(splash, u"lblProductName"_s), u"Nettoria"_s);
    EXPECT_EQ(text(splash, u"lblProductName1"_s), u"Nettoria"_s);
    EXPECT_EQ(text(splash, u"lblVersion"_s), u"Versione 2.3.71"_s);
    EXPECT_EQ(text(splash, u"lblLicenseTo"_s), u"Versione freeware"_s);
    // These three only need some text; their wording is not pinned.
    for (const QString& name : {u"lblPlatform"_s, u"lblCompanyProduct"_s, u"lblWarning"_s})
        EXPECT_FALSE(text(splash, name).isEmpty()) << name.toStdString();
    EXPECT_TRUE(splash.findChild<QLabel*>(u"imgLogo"_s));
    // No title bar, no task bar entry.
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.windowType(), Qt::SplashScreen);

    // The splash closes itself through a child timer named tmrClose with a 10-second interval,
    // already running right after construction.
    auto* close = splash.findChild<QTimer*>(u"tmrClose"_s);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->interval(), 10000);
    EXPECT_TRUE(close->isActive());
    splash.show();
    close->setInterval(0); // fire now
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 5000));
    EXPECT_FALSE(splash.isVisible());
    // Closing by the timer leaves the dialog's result as Accepted.
    EXPECT_EQ(splash.result(), QDialog::Accepted);
}

TEST(WindowsTest, ClickingTheSplashClosesIt) {
    SplashWindow splash(u"Nettoria"_s, u"2.3.71"_s);
    splash.show();
    // A click on a label falls through to the frame.
    QTest::mouseClick(splash.findChild<QLabel*>(u"lblWarning"_s), Qt::LeftButton);
    EXPECT_FALSE(splash.isVisible());
}

TEST(WindowsTest, AboutBoxControls) {
    AboutBox about(u"Nettoria 2.3.71c"_s, u"https://nettoria.example.org/"_s);
    EXPECT_EQ(about.objectName(), u"frmAbout"_s);
    EXPECT_EQ(about.windowTitle(), u"Informazioni su Nettoria 2.3.71c"_s);
    // A tool window (a utility window transient for the program's own on X11) stays out of
    // the task bar.
    EXPECT_EQ(about.windowType(), Qt::Tool);
    EXPECT_EQ(text(about, u"lblTitle"_s), u"Nettoria 2.3.71c"_s);
    EXPECT_EQ(text(about, u"lblVersion"_s), u"Versione Freeware"_s);
    EXPECT_TRUE(text(about, u"lblDescription"_s).contains(u"https://nettoria.example.org/"_s));
    EXPECT_FALSE(text(about, u"lblDisclaimer"_s).isEmpty());
    EXPECT_TRUE(about.findChild<QLabel*>(u"picIcon"_s));

    auto* ok = about.findChild<QPushButton*>(u"cmdOK"_s);
    auto* home = about.findChild<QPushButton*>(u"cmdHome"_s);
    ASSERT_TRUE(ok && home);
    EXPECT_EQ(ok->text(), u"OK"_s);
    // OK is the default button, so Enter accepts the box.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(home->text(), u"Home page"_s);

    about.show();
    QSignalSpy homeRequested(&about, &AboutBox::homeRequested);
    // The Home page button only emits homeRequested; the box stays open.
    home->click();
    EXPECT_EQ(homeRequested.size(), 1);
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(&about, Qt::Key_Escape); // OK is also the cancel button
    EXPECT_FALSE(about.isVisible());
    // Shown again to check that a click on OK closes it as well.
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(WindowsTest, LoadingPanelStatusLine) {
    // The constructor's text becomes lblTitle, while lblMessage has fixed wording.
    LoadingPanel panel(u"Nettoria"_s);
    EXPECT_EQ(panel.objectName(), u"frmMessage"_s);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel.windowType(), Qt::Tool); // out of the task bar
    EXPECT_EQ(text(panel, u"lblTitle"_s), u"Nettoria"_s);
    EXPECT_EQ(text(panel, u"lblMessage"_s), u"Caricamento in corso. Attendere..."_s);
    panel.setStatus(u"Lettura opzioni utente..."_s);
    EXPECT_EQ(text(panel, u"lblStatus"_s), u"Lettura opzioni utente..."_s);
}

// The file dialog's "Tipo" column reads Italian for folders too (Qt's catalogue lacks it).
TEST(WindowsTest, FileTypesOfFoldersInItalian) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Archiviati"_s));
    const QFileIconProvider types;
    // A folder reads Cartella and the root reads Unità; these rely on the Italian translations
    // that main loads before any test runs.
    EXPECT_EQ(types.type(QFileInfo(dir.filePath(u"Archiviati"_s))), u"Cartella"_s);
    EXPECT_EQ(types.type(QFileInfo(u"/"_s)), u"Unità"_s);
}

// The file dialog's sizes and dates are in Italian forms too, whatever the system's language
// (the test runs in another): "13/12/26 19:47", not "12/13/26 7:47 PM".
TEST(WindowsTest, FileDialogDatesAndSizesInItalian) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"spam.eml"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1536 bytes is exactly 1.5 KiB, which the Italian form writes with a comma as 1,50 KiB.
    file.write(QByteArray(1536, 'x'));
    file.close();
    const QDateTime when(QDate(2026, 12, 13), QTime(19, 47));
    // setFileTime needs an open file, so it is reopened for appending, and this comes after the
    // write so the write cannot move the time again.
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog(nullptr, u"Selezione messaggio spam"_s, dir.path());
    // The test expects MakeItalian to leave Qt's widget-based dialog with a proxy model over a
    // QFileSystemModel; the columns below are read through that proxy.
    MakeItalian(dialog);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.show();
    QAbstractProxyModel* proxy = dialog.proxyModel();
    ASSERT_TRUE(proxy);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_TRUE(files);
    const QModelIndex source = files->index(dir.filePath(u"spam.eml"_s));
    // Reads one column of the file's row as the view shows it, mapped through the proxy.
    const auto shown = [&](int column) {
        return proxy->mapFromSource(source.siblingAtColumn(column)).data().toString();
    };
    // The file system model fills its rows in asynchronously, so the date column is polled until
    // it reads day first, a two-digit year and 24-hour time.
    EXPECT_TRUE(test::pumpUntil([&] { return shown(3) == u"13/12/26 19:47"_s; }))
        << shown(3).toStdString();
    EXPECT_EQ(shown(1), u"1,50 KiB"_s);
}

} // namespace
} // namespace nettoria

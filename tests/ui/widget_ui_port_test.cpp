/*
 * Drives WidgetUiPort through real modal windows. Each test first queues a whenModal action, then
 * calls the port method that opens a window and blocks in that window's own event loop. The queued
 * action inspects the window, records what it saw into locals and closes it with a key or a click,
 * so the call returns and the results are checked after it. Other tests cover the loading panel's
 * lifetime, opening documents with no associated application, and decoding the shipped sound file.
 */
#include "filter/rule_editor.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "support/test_support.h"
#include "ui/widget_ui_port.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSoundEffect>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Runs `act` on the modal window the next call opens, once its own event loop runs (showing
// a window may deliver events before that, and a dialog closed then never ends its loop).
void whenModal(std::function<void(QWidget*)> act) {
    // A zero-delay single shot runs on the next turn of an event loop; if that is still the outer
    // loop (loop level 0), the modal loop has not started yet, so the action queues itself again
    // until it has.
    QTimer::singleShot(0, qApp, [act] {
        if (QThread::currentThread()->loopLevel() == 0) {
            whenModal(act);
            return;
        }
        // The ASSERT returns from this lambda only, so act is never handed a null window.
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal) << "no modal window";
        act(modal);
    });
}

// Button captions without the & mnemonic markers, sorted so the comparison does not depend on the
// order the style lays buttons out.
QStringList buttonTexts(QWidget* window) {
    QStringList texts;
    for (const auto* button : window->findChildren<QAbstractButton*>())
        texts << button->text().remove(u'&');
    texts.sort();
    return texts;
}

// The port gets a title callback, a version and a web address; the callback's text is the caption
// used when messageBox is given none.
struct Rig {
    WidgetUiPort port{[] { return u"Nettoria 2.3.71c"_s; }, u"2.3.71"_s,
                      u"https://nettoria.example.org/"_s};
};

// The standard buttons read Italian whatever the system language (the tests run in English).
TEST(WidgetUiPortTest, YesNoQuestionInItalianWithItsDefault) {
    Rig rig;
    QString caption;
    QStringList buttons;
    QString defaultButton;
    whenModal([&](QWidget* box) {
        caption = box->windowTitle();
        buttons = buttonTexts(box);
        // qobject_cast gives null unless the window is a QMessageBox, so the ASSERT fails the test
        // instead of dereferencing it.
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_TRUE(message);
        defaultButton = message->defaultButton()->text().remove(u'&');
        // Escape takes the No answer here, which is why the first call returns No.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(rig.port.messageBox(u"Vuoi veramente chiudere il programma?"_s,
                                  UiPort::Icon::Question, UiPort::Buttons::YesNo,
                                  UiPort::Answer::No, u"Attenzione!"_s),
              UiPort::Answer::No);
    EXPECT_EQ(caption, u"Attenzione!"_s);
    EXPECT_EQ(buttons, (QStringList{u"No"_s, u"Sì"_s}));
    EXPECT_EQ(defaultButton, u"No"_s);

    whenModal([](QWidget* box) {
        EXPECT_EQ(qobject_cast<QMessageBox*>(box)->icon(), QMessageBox::Question);
        // Clicking Yes shows the return value follows the pressed button, not only the default
        // one.
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(rig.port.messageBox(u"?"_s, UiPort::Icon::Question, UiPort::Buttons::YesNo,
                                  UiPort::Answer::No, u"Attenzione!"_s),
              UiPort::Answer::Yes);
}

TEST(WidgetUiPortTest, MessageBoxTakesTheProgramTitleWithoutCaption) {
    Rig rig;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModal([&](QWidget* box) {
        caption = box->windowTitle();
        icon = qobject_cast<QMessageBox*>(box)->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // An empty caption makes the box take the program title from the Rig's callback, and
    // Icon::Error is shown as QMessageBox::Critical.
    EXPECT_EQ(rig.port.messageBox(u"Errore"_s, UiPort::Icon::Error, UiPort::Buttons::Ok,
                                  UiPort::Answer::Ok, QString()),
              UiPort::Answer::Ok);
    EXPECT_EQ(caption, u"Nettoria 2.3.71c"_s);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(WidgetUiPortTest, InputBoxAnswersTheTextOrEmpty) {
    Rig rig;
    QStringList buttons;
    whenModal([&](QWidget* box) {
        buttons = buttonTexts(box);
        // The third inputBox argument is the pre-filled text; it is checked and then replaced
        // before Return accepts.
        EXPECT_EQ(box->findChild<QLineEdit*>()->text(), u"spam@"_s);
        box->findChild<QLineEdit*>()->setText(u"spam@example.org"_s);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(rig.port.inputBox(u"Mittente:"_s, QString(), u"spam@"_s), u"spam@example.org"_s);
    EXPECT_EQ(buttons, (QStringList{u"Annulla"_s, u"OK"_s}));

    // Escape cancels, and a cancelled box returns an empty string even though it was pre-filled
    // with x.
    whenModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(rig.port.inputBox(u"Mittente:"_s, u"Nuovo"_s, u"x"_s), QString());
}

// The rule editors' prompts wrap: every input box fits a 1280 x 800 screen with its whole
// prompt shown.
TEST(WidgetUiPortTest, InputBoxPromptsWrapOnASmallScreen) {
    Rig rig;
    test::FakeUiPort unused; // the editors only lend their texts here
    RuleLists lists;
    const RuleFiles files;
    const RuleEditors editors(lists, files, unused, [] { return QString(); });
    for (const RuleEditor* editor : {&editors.From, &editors.Domain, &editors.Subj, &editors.Testo,
                                     &editors.Friends, &editors.TLD}) {
        QSize size;
        bool whole = false;
        whenModal([&](QWidget* box) {
            size = box->frameGeometry().size();
            const auto* label = box->findChild<QLabel*>();
            // The prompt counts as whole when the label is at least as tall as its text needs at
            // its current width and no narrower than its minimum size hint.
            whole = label->height() >= label->heightForWidth(label->width()) &&
                    label->width() >= label->minimumSizeHint().width();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Only each editor's prompt and title are passed to the port; the answer is discarded.
        rig.port.inputBox(editor->prompt(), editor->inputTitle(), QString());
        const std::string name = editor->inputTitle().toStdString();
        EXPECT_LE(size.width(), 1280) << name;
        EXPECT_LE(size.height(), 800) << name;
        EXPECT_TRUE(whole) << name;
    }
}

TEST(WidgetUiPortTest, StartUpWindowsAreModal) {
    Rig rig;
    QString shown;
    whenModal([&](QWidget* splash) {
        shown = splash->objectName();
        // A click on the version label closes the splash, which ends its modal loop so showSplash
        // returns.
        QTest::mouseClick(splash->findChild<QLabel*>(u"lblVersion"_s), Qt::LeftButton);
    });
    rig.port.showSplash();
    EXPECT_EQ(shown, u"frmSplash"_s);

    int home = 0;
    // The counter shows the About box's cmdHome button reaches this callback exactly once, while
    // cmdOK closes the box and makes showAbout return true.
    rig.port.setHomeAction([&] { ++home; });
    whenModal([&](QWidget* about) {
        shown = about->objectName();
        about->findChild<QPushButton*>(u"cmdHome"_s)->click();
        about->findChild<QPushButton*>(u"cmdOK"_s)->click();
    });
    EXPECT_TRUE(rig.port.showAbout());
    EXPECT_EQ(shown, u"frmAbout"_s);
    EXPECT_EQ(home, 1);
}

TEST(WidgetUiPortTest, LoadingPanelFollowsTheStatus) {
    Rig rig;
    // Looks the panel up among top-level windows by object name on each call, so after
    // closeLoadingPanel it must be gone from that list, not merely hidden.
    const auto panel = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == u"frmMessage"_s)
                return window;
        return static_cast<QWidget*>(nullptr);
    };
    // A status set before showLoadingPanel must be ignored and must not create the panel.
    rig.port.setLoadingStatus(u"prima"_s); // no panel yet: nothing happens
    rig.port.showLoadingPanel();
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->isVisible());
    rig.port.setLoadingStatus(u"Lettura contatori per le statistiche..."_s);
    EXPECT_EQ(panel()->findChild<QLabel*>(u"lblStatus"_s)->text(),
              u"Lettura contatori per le statistiche..."_s);
    rig.port.closeLoadingPanel();
    EXPECT_FALSE(panel());
}

// With no program registered for any type, the desktop's own tool says so before anything
// is launched.
TEST(WidgetUiPortTest, OpeningWithoutAnAssociatedProgram) {
    test::Sandbox box;
    // Both XDG search paths point at a folder that does not exist, leaving no known applications,
    // so both a file and a web address come back NoApplication; the saved values are put back at
    // the end.
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_DIRS", box.path(u"nowhere"_s).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", box.path(u"nowhere"_s).toLocal8Bit());
    const QString file = box.path(u"nota.txt"_s);
    test::writeFile(file, "testo\r\n");
    Rig rig;
    EXPECT_EQ(rig.port.openDocument(file), UiPort::OpenResult::NoApplication);
    EXPECT_EQ(rig.port.openDocument(u"https://nettoria.example.org/"_s),
              UiPort::OpenResult::NoApplication);
    qputenv("XDG_DATA_DIRS", dirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
}

// The shipped chime is a sound file the player can read.
TEST(WidgetUiPortTest, TheSpamSoundDecodes) {
    QSoundEffect sound;
    sound.setSource(QUrl::fromLocalFile(test::sourceDir() + u"/data/spam.wav"_s));
    // Waits up to 10 seconds for loading to finish either way, then requires Ready; Error would
    // mean the file could not be decoded.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sound.status() == QSoundEffect::Ready || sound.status() == QSoundEffect::Error;
        },
        10000));
    EXPECT_EQ(sound.status(), QSoundEffect::Ready);
}

} // namespace
} // namespace nettoria

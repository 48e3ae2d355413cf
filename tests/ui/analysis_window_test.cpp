// The analysis window offscreen over a started hub: the controls after analysing a small
// message, the body's button by the selection's length, a dropped file, and the two ways the
// desktop opens the window.
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "support/started_hub.h"
#include "ui/analysis_window.h"
#include "ui/desktop.h"
#include "ui/options_window.h"
#include "ui/status_panel.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// The two Received lines name three hosts, which the test expects as pc.spammer.example,
// mail.spammer.example and mx.provider.it in rows 0 to 2.
const QByteArray kMessage = "Received: from mail.spammer.example (relay) by mx.provider.it\r\n"
                            "Received: from pc.spammer.example by mail.spammer.example\r\n"
                            "From: Offerte <offerte@spammer.example>\r\n"
                            "To: utente@provider.it\r\n"
                            "Subject: Vinci subito un premio\r\n"
                            "\r\n"
                            "Clicca qui per ritirare il premio.\r\n"
                            "Offerta valida fino a domani.\r\n";

// Builds the rule editors, the options window and the analysis window only after the hub has
// started, because each takes the hub's rules, rule files or the hub itself.
class AnalysisWindowTest : public test::StartedHub {
protected:
    std::unique_ptr<RuleEditors> editors;
    std::unique_ptr<OptionsWindow> options;
    std::unique_ptr<AnalysisWindow> window;

    void SetUp() override {
        set(u"ReadLines"_s, u"20"_s);
        start();
        // The title callback reads `hub` through `this` at call time, not at construction.
        editors = std::make_unique<RuleEditors>(hub->rules(), hub->ruleFiles(), ui,
                                                [this] { return hub->title(); });
        options = std::make_unique<OptionsWindow>(*hub, ui, *editors);
        window = std::make_unique<AnalysisWindow>(*hub, *editors, ui);
    }
    // Tears down in reverse order of construction, because each object was built over the ones
    // after it; the base TearDown resets the hub last.
    void TearDown() override {
        window.reset();
        options.reset();
        editors.reset();
        StartedHub::TearDown();
    }
    QString writeMessage(const QString& name, const QByteArray& text = kMessage) {
        QFile file(sandbox.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    // When the control is absent, records a failure naming it and returns null.
    template <typename W> W* find(const QString& name) const {
        auto* widget = window->findChild<W*>(name);
        EXPECT_TRUE(widget) << "no control " << name.toStdString();
        return widget;
    }
    bool enabled(const QString& name) const { return find<QWidget>(name)->isEnabled(); }
    // Sends a drag-enter and then a drop carrying one local file URL, the way a file manager drags
    // a file. The drop is pointless if the enter event was refused, so the helper stops there.
    void drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
    }
};

TEST_F(AnalysisWindowTest, ControlsBeforeAndAfterAnAnalysis) {
    EXPECT_EQ(window->objectName(), u"frmAnalisi"_s);
    EXPECT_EQ(window->windowTitle(), u"Analisi messaggi spam non riconosciuti"_s);
    // Before any file is analysed, the header fields, the host list and the adding buttons are
    // disabled.
    for (const auto* name : {"txtFile", "txtFrom", "txtTo", "txtSubject", "lstHosts", "cmdAddFrom",
                             "cmdAddSubject", "cmdAddHost", "cmdAddBody", "cmdVisualizza"})
        EXPECT_FALSE(enabled(QString::fromLatin1(name))) << name;
    for (const auto* name : {"txtBody", "cmdSfoglia", "cmdInfoAnalisi", "cmdEsci"})
        EXPECT_TRUE(enabled(QString::fromLatin1(name))) << name;
    EXPECT_EQ(find<QPushButton>(u"cmdAddBody"_s)->toolTip(), u"Aggiungi il testo selezionato"_s);

    const QString path = writeMessage(u"premio.eml"_s);
    // Calls the model directly, so no file dialog is involved.
    window->model().Analizza(path);
    EXPECT_EQ(find<QLabel>(u"lblInfo"_s)->text(),
              u"File acquisito ed interpretato correttamente."_s);
    EXPECT_EQ(find<QLineEdit>(u"txtFile"_s)->text(), path);
    EXPECT_EQ(find<QLineEdit>(u"txtFrom"_s)->text(), u"Offerte <offerte@spammer.example>"_s);
    EXPECT_EQ(find<QLineEdit>(u"txtTo"_s)->text(), u"utente@provider.it"_s);
    EXPECT_EQ(find<QLineEdit>(u"txtSubject"_s)->text(), u"Vinci subito un premio"_s);
    auto* hosts = find<QListWidget>(u"lstHosts"_s);
    // Three hosts come from the two Received lines.
    ASSERT_EQ(hosts->count(), 3);
    EXPECT_EQ(hosts->item(0)->text(), u"pc.spammer.example"_s);
    EXPECT_EQ(hosts->item(2)->text(), u"mx.provider.it"_s);
    EXPECT_TRUE(find<QPlainTextEdit>(u"txtBody"_s)->toPlainText().startsWith(u"Clicca qui"_s));
    for (const auto* name : {"txtFrom", "txtTo", "txtSubject", "lstHosts", "cmdAddFrom",
                             "cmdAddSubject", "cmdVisualizza"})
        EXPECT_TRUE(enabled(QString::fromLatin1(name))) << name;
    // The host button stays disabled until a row of the list is selected.
    EXPECT_FALSE(enabled(u"cmdAddHost"_s));
    EXPECT_FALSE(enabled(u"txtFile"_s));
    EXPECT_TRUE(find<QLineEdit>(u"txtTo"_s)->isReadOnly());

    // A host selected enables its button; its click asks with the host as the default.
    hosts->setCurrentRow(1);
    EXPECT_TRUE(enabled(u"cmdAddHost"_s));
    find<QPushButton>(u"cmdAddHost"_s)->click();
    ASSERT_EQ(ui.inputs.size(), 1);
    EXPECT_EQ(ui.inputs[0].caption, u"Nuovo dominio indesiderato"_s);
    // Row 1 holds mail.spammer.example, which becomes the prompt's initial text.
    EXPECT_EQ(ui.inputs[0].initial, u"mail.spammer.example"_s);

    // An emptied sender disables its button; "Visualizza" opens the archived copy.
    auto* from = find<QLineEdit>(u"txtFrom"_s);
    from->selectAll();
    // The field is emptied with a real key press, so the editing signals that drive the button
    // fire.
    QTest::keyClick(from, Qt::Key_Backspace);
    EXPECT_FALSE(enabled(u"cmdAddFrom"_s));
    find<QPushButton>(u"cmdVisualizza"_s)->click();
    // "Visualizza" opens the archived copy, not the analysed file.
    EXPECT_TRUE(ui.shown.contains(u"open:"_s + window->model().FileArchiviato));
    EXPECT_TRUE(window->model().FileArchiviato.contains(u"Archiviati"_s));

    find<QPushButton>(u"cmdInfoAnalisi"_s)->click();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.contains(Nettoria::kWebSite));
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
}

// A header longer than its box is shown from its beginning.
TEST_F(AnalysisWindowTest, LongHeadersShowTheirBeginning) {
    // 300 filler characters are far wider than any line edit.
    const QByteArray subject = "Vinci subito " + QByteArray(300, 'x');
    const QByteArray from = "Offerte " + QByteArray(300, 'y') + " <offerte@spammer.example>";
    // Shown so the fields have real widths before the text is set.
    window->show();
    window->model().Analizza(writeMessage(
        u"lungo.eml"_s, "From: " + from + "\r\nTo: utente@provider.it\r\nSubject: " + subject +
                            "\r\n\r\nTesto.\r\n"));
    for (const auto* name : {"txtSubject", "txtFrom"}) {
        auto* field = find<QLineEdit>(QString::fromLatin1(name));
        EXPECT_GT(field->text().size(), 300) << name;
        // A cursor at 0 means the field shows the beginning of the text.
        EXPECT_EQ(field->cursorPosition(), 0) << name;
    }
}

TEST_F(AnalysisWindowTest, BodyButtonNeedsEightSelectedCharactersAndTypingIsRefused) {
    window->model().Analizza(writeMessage(u"premio.eml"_s));
    auto* body = find<QPlainTextEdit>(u"txtBody"_s);
    const QString before = body->toPlainText();
    // Typing into the body leaves its text unchanged.
    QTest::keyClicks(body, u"abc"_s);
    EXPECT_EQ(body->toPlainText(), before);

    const struct {
        int length;
        bool enabled;
    } cases[] = {{7, false}, {8, true}, {0, false}, {20, true}};
    for (const auto& c : cases) {
        QTextCursor cursor = body->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(c.length, QTextCursor::KeepAnchor);
        body->setTextCursor(cursor);
        EXPECT_EQ(enabled(u"cmdAddBody"_s), c.enabled) << c.length;
    }
    // Scripts an empty answer so the prompt returns without text.
    ui.inputAnswers << QString();
    find<QPushButton>(u"cmdAddBody"_s)->click();
    ASSERT_EQ(ui.inputs.size(), 1);
    // The last case selected the first 20 characters, and these become the prompt's initial text.
    EXPECT_EQ(ui.inputs[0].initial, before.left(20));
}

TEST_F(AnalysisWindowTest, DroppedFileIsAnalysed) {
    const QString path = writeMessage(u"trascinato.eml"_s);
    drop(path);
    EXPECT_EQ(find<QLineEdit>(u"txtFile"_s)->text(), path);
    EXPECT_EQ(find<QLineEdit>(u"txtSubject"_s)->text(), u"Vinci subito un premio"_s);
    // After analysis, the dropped file is no longer at its path.
    EXPECT_FALSE(QFile::exists(path));
    // lastPath() remembers the path for the next file dialog.
    EXPECT_EQ(window->lastPath(), path);

    // Data without a local file is refused.
    QMimeData text;
    text.setText(u"testo"_s);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The acceptance flag is cleared first, so the check reads only the window's answer.
    enter.setAccepted(false);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// The tray opens the window modeless, the status panel modal; the analysis refreshes the
// status figures.
TEST_F(AnalysisWindowTest, DesktopOpensModelessFromTrayAndModalFromPanel) {
    // Removes the fixture's own windows, so only the desktop's windows are around.
    window.reset();
    options.reset();
    Desktop desktop(*hub, ui);
    desktop.started();
    // The desktop creates no analysis window until one is asked for.
    EXPECT_EQ(desktop.analysisWindow(), nullptr);

    desktop.trayMenu().trigger(u"mnuPopAnalisi"_s);
    AnalysisWindow* modeless = desktop.analysisWindow();
    ASSERT_TRUE(modeless);
    EXPECT_TRUE(modeless->isVisible());
    EXPECT_FALSE(modeless->isModal());
    int refreshed = 0;
    // Counts statisticsChanged emissions during the analysis that follows.
    QObject::connect(hub.get(), &Nettoria::statisticsChanged, [&] { ++refreshed; });
    modeless->model().Analizza(writeMessage(u"uno.eml"_s));
    EXPECT_GE(refreshed, 1);
    modeless->close();

    bool wasModal = false;
    // The modal window runs its own event loop, so the click below returns only after the window
    // closes; this zero-delay timer fires inside that loop to inspect the window and close it.
    QTimer::singleShot(0, [&] {
        auto* modal = desktop.analysisWindow();
        wasModal = modal && modal->isVisible() && QApplication::activeModalWidget() == modal;
        // The new window starts empty, its dialog where the last file was.
        EXPECT_TRUE(modal->findChild<QLineEdit*>(u"txtFile"_s)->text().isEmpty());
        // lastPath() carries over from the modeless window's analysis.
        EXPECT_TRUE(modal->lastPath().endsWith(u"uno.eml"_s));
        modal->findChild<QPushButton*>(u"cmdEsci"_s)->click();
    });
    desktop.statusPanel().findChild<QPushButton*>(u"cmdSpam"_s)->click();
    EXPECT_TRUE(wasModal);
    // After the modal run ends, the window still exists but is hidden.
    EXPECT_FALSE(desktop.analysisWindow()->isVisible());
}

// Writes a picture of the window after analysing a small message into
// $NETTORIA_SCREENSHOTS; skipped without it.
TEST_F(AnalysisWindowTest, Screenshots) {
    // Only runs when the variable names an output folder.
    const QString dir = qEnvironmentVariable("NETTORIA_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "NETTORIA_SCREENSHOTS is not set";
    window->model().Analizza(writeMessage(u"premio.eml"_s));
    window->show();
    // Gives layout and painting time to settle before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(window->grab().save(dir + u"/analysis.png"_s));
}

} // namespace
} // namespace nettoria

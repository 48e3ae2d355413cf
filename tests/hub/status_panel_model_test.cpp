// The status panel's behaviour without its window: the buttons' files and messages, the
// reset question and the figures.
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "hub/status_panel_model.h"
#include "support/test_support.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// Members are built in declaration order: the sandbox and fake UI before the hub that takes them,
// and the hub before the model. Reordering them would hand a constructor a member that is not yet
// built.
class StatusPanelModelTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    // Records what the model asks of the UI. shown lists opened documents as "open:" plus a path,
    // and other effects such as "beep"; boxes holds each message box; answers scripts the replies
    // to questions in order.
    FakeUiPort ui;
    Nettoria hub{sandbox.folder(), ui, std::make_unique<NoDialupBackend>()};
    StatusPanelModel model{hub, ui};
    // A fixed day keeps archive names predictable: 7 March 2026 gives the suffix 260307, as in
    // spam260307.txt.
    const QDate day{2026, 3, 7};

    QString path(const QString& name) const { return sandbox.path(name); }
};

TEST_F(StatusPanelModelTest, ShowSpamOpensTheDaysArchive) {
    writeFile(path(u"spam260307.txt"_s), "x");

    EXPECT_TRUE(model.cmdShowSpam(day));
    EXPECT_EQ(ui.shown, QStringList{u"open:"_s + path(u"spam260307.txt"_s)});
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// Only the previous day's archive exists, and the lookup wants the exact day's name. So it returns
// false, opens nothing and shows one information box naming the folder.
TEST_F(StatusPanelModelTest, ShowSpamWithoutArchiveSaysWhereOldOnesAre) {
    writeFile(path(u"spam260306.txt"_s), "yesterday");

    EXPECT_FALSE(model.cmdShowSpam(day));
    EXPECT_TRUE(ui.shown.isEmpty());
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Non esistono messaggi spam archiviati per oggi.\r\n"
                                u"Per visualizzare i messaggi spam ricevuti in precedenza, puoi "
                                u"trovarli nella directory "_s +
                                    sandbox.folder() + u" con il nome 'spamYYMMDD.txt'.");
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
    EXPECT_EQ(ui.boxes[0].caption, hub.title());
}

TEST_F(StatusPanelModelTest, ViewLogOpensTheLogFileOrSaysItIsMissing) {
    hub.log().setFile(path(u"Nettoria.log"_s));
    // The log file has not been written yet, so the command beeps and shows one box saying the
    // file does not exist; it opens nothing.
    model.cmdVisualizzaLog();
    EXPECT_EQ(ui.shown, (QStringList{u"beep"_s}));
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Il file "_s + path(u"Nettoria.log"_s) + u" non esiste.");

    ui.shown.clear();
    // Writing one line creates the file, so the next call opens it instead of complaining.
    hub.log().write(0, u"una riga"_s);
    model.cmdVisualizzaLog();
    EXPECT_EQ(ui.shown, QStringList{u"open:"_s + path(u"Nettoria.log"_s)});
}

TEST_F(StatusPanelModelTest, ClearLogEmptiesTheListOnly) {
    hub.log().setFile(path(u"Nettoria.log"_s));
    hub.log().write(0, u"una riga"_s);

    // Clearing empties only the in-memory list of lines; the file on disk keeps the line written
    // before.
    model.cmdClearLog();
    EXPECT_EQ(hub.log().lines()->rowCount(), 0);
    EXPECT_EQ(logTexts(path(u"Nettoria.log"_s)), QStringList{u"una riga"_s});
}

TEST_F(StatusPanelModelTest, ResetAsksWithNoAsDefaultAndResetsOnlyOnYes) {
    auto& c = hub.contatori();
    c.UltimoReset = u"01/01/2020"_s;
    c.Spam = 4;
    c.Testo = 2;
    int refreshed = 0;
    QObject::connect(&hub, &Nettoria::statisticsChanged, [&refreshed] { ++refreshed; });

    // Answers are used up in order, one per question. A No leaves the counters and the refresh
    // count untouched.
    ui.answers = {UiPort::Answer::No};
    model.cmdReset();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Vuoi veramente azzerare le statistiche?");
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Question);
    EXPECT_EQ(ui.boxes[0].buttons, UiPort::Buttons::YesNo);
    // Unlike the other boxes here, which are checked against hub.title(), this caption is compared
    // with the plain program name.
    EXPECT_EQ(ui.boxes[0].caption, u"Nettoria");
    EXPECT_EQ(c.Spam, 4);
    EXPECT_EQ(refreshed, 0);

    // No answer scripted: the default button, which must be No.
    model.cmdReset();
    EXPECT_EQ(c.Spam, 4);

    ui.answers = {UiPort::Answer::Yes};
    // A Yes zeroes the counters checked, sets the last-reset date to today as dd/MM/yyyy and emits
    // statisticsChanged exactly once.
    model.cmdReset();
    EXPECT_EQ(c.Spam, 0);
    EXPECT_EQ(c.Testo, 0);
    EXPECT_EQ(c.UltimoReset, QDate::currentDate().toString(u"dd/MM/yyyy"_s));
    EXPECT_EQ(refreshed, 1);
}

TEST_F(StatusPanelModelTest, SaveWritesTheReportsAndSaysWhere) {
    hub.contatori().UltimoReset = u"01/03/2026"_s;
    hub.contatori().Spam = 45;
    hub.contatori().Missed = 5;

    // The second CSV save appends a row under the one header rather than rewriting the file. Each
    // save shows its own box.
    model.cmdSalva(day);
    model.cmdSalvaCSV(day);
    model.cmdSalvaCSV(day);

    ASSERT_EQ(ui.boxes.size(), 3);
    const QString txt = path(u"stats.txt"_s);
    const QString csv = path(u"stats.csv"_s);
    EXPECT_EQ(ui.boxes[0].text, u"Le statistiche sono state registrate nel file "_s + txt);
    EXPECT_EQ(ui.boxes[1].text, u"Le statistiche sono state registrate nel file "_s + csv);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
    EXPECT_EQ(ui.boxes[0].caption, hub.title());
    EXPECT_TRUE(readFile(txt).startsWith(
        QByteArray(QByteArray(60, '-') + "\r\nSTATISTICHE ANTI-SPAM\r\n")));
    const QList<QByteArray> lines = readFile(csv).split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two saves, the empty rest after the last CR LF
    EXPECT_TRUE(lines[0].startsWith("Dal,Al,"));
    EXPECT_TRUE(lines[1].startsWith("01/03/2026,"));
}

TEST_F(StatusPanelModelTest, SaveThatCannotWriteSaysSo) {
    QDir(sandbox.folder()).mkdir(u"stats.csv"_s); // a folder where the file should go

    // A directory with the file's name makes the write fail, which gives one box with the Error
    // icon and the file's path.
    model.cmdSalvaCSV(day);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text,
              u"Impossibile registrare le statistiche nel file "_s + path(u"stats.csv"_s) + u'.');
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
}

TEST_F(StatusPanelModelTest, FiguresFollowTheCountersAndTheLocale) {
    hub.contatori().Spam = 45;
    hub.contatori().Missed = 5;
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    // With 45 spam and 5 missed, the efficiency figure is 90.0 in both locales; only the decimal
    // separator follows the locale passed in.
    EXPECT_EQ(model.figures(italian).value(u"lblEfficienza"_s), u"90,0%");
    EXPECT_EQ(model.figures(QLocale::c()).value(u"lblEfficienza"_s), u"90.0%");
}

TEST_F(StatusPanelModelTest, PositionLivesInLogEventi) {
    model.savePosition(QRect(10, 20, 500, 400));
    // The geometry goes to the LogEventi section of nettoria.ini, where the width of 500 is stored
    // as 7500. Loading turns it back, so the rectangle comes back unchanged.
    EXPECT_EQ(LeggiIni(u"LogEventi"_s, u"Width"_s, QString(), path(u"nettoria.ini"_s)), u"7500");
    EXPECT_EQ(model.loadPosition(QRect()), QRect(10, 20, 500, 400));
    EXPECT_EQ(StatusPanelModel::minimumSize(), QSize(452, 333));
}

} // namespace

// The window "Posta eliminata" without widgets: the table newest first, the search, the
// selection that follows its message, the preview, restoring (and the sender befriended),
// deleting for good after the question, a change made by another copy of the program; and
// what the person is told after a scan deleted mail (the tray tip, a notification that
// opens the window).
#include "core/ini_file.h"
#include "core/options.h"
#include "dialup/dialup_backend.h"
#include "filter/learned_filter.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "hub/deleted_mail_model.h"
#include "hub/deleted_mail_notice.h"
#include "hub/nettoria.h"
#include "hub/notifications_mock.h"
#include "platform/desktop_notifications.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::FakeUiPort;
using test::Sandbox;

// Builds a small quoted-printable message in ISO-8859-1, whose "=E8" decodes to the "è" that the
// preview checks look for.
QByteArray message(const QByteArray& from, const QByteArray& subject) {
    return "From: " + from + "\r\nTo: mario@example.it\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\nPerch=E8 no?\r\n";
}

// Each test starts from two messages deleted a day ago, the second one minute after the first,
// with their ids kept in older and newer. model is built after both are in the store, over an
// empty Friends list and the sandbox rule files.
class DeletedMailModelTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    DeletedMailStore store{sandbox.folder()};
    ListaRegole friends{u"Friends"_s};
    RuleFiles files{sandbox.path(u"rules.ini"_s), sandbox.path(u"user.ini"_s)};
    QString older;
    QString newer;
    std::unique_ptr<DeletedMailModel> model;

    void SetUp() override {
        const QDateTime when = QDateTime::currentDateTime().addDays(-1);
        store.add(u"mario#pop.example.it"_s, {u"Destinatario vuoto o invalido"_s},
                  message("Acme <fatture@acme.example>", "Fattura"), when, &older);
        store.add(u"luigi#pop.example.it"_s, {u"Oggetto indesiderato: viagra"_s},
                  message("spam@spam.example", "=?utf-8?Q?Offerta_=E2=82=AC?="), when.addSecs(60),
                  &newer);
        model = std::make_unique<DeletedMailModel>(store, friends, files, ui,
                                                   [] { return u"Nettoria 2.3.71c"_s; });
    }
    QStringList column(int c) const {
        // Collects the display texts of column c over the rows the model shows now, in order.
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row, c), Qt::DisplayRole).toString();
        return texts;
    }
};

TEST_F(DeletedMailModelTest, TheTableShowsTheNewestFirstAndTheSearchNarrowsIt) {
    EXPECT_EQ(model->columnCount(), DeletedMailModel::ColumnCount);
    EXPECT_EQ(model->headerData(DeletedMailModel::Reason, Qt::Horizontal, Qt::DisplayRole),
              u"Motivo"_s);
    // The message added 60 seconds later is row 0, so newer is row 0 and older is row 1
    // throughout.
    EXPECT_EQ(column(DeletedMailModel::Sender),
              (QStringList{u"spam@spam.example"_s, u"Acme <fatture@acme.example>"_s}));
    EXPECT_EQ(column(DeletedMailModel::Subject), (QStringList{u"Offerta €"_s, u"Fattura"_s}));
    EXPECT_EQ(column(DeletedMailModel::Account),
              (QStringList{u"luigi#pop.example.it"_s, u"mario#pop.example.it"_s}));
    // Dates in Italian forms, whatever the system's language (the test runs in another).
    const QDateTime when = store.find(older)->deletedAt;
    EXPECT_EQ(column(DeletedMailModel::Date).last(), when.toString(u"dd/MM/yy HH:mm"_s));

    const struct {
        QString search;
        QStringList subjects;
    } cases[] = {
        {u"ACME"_s, {u"Fattura"_s}},
        {u"€"_s, {u"Offerta €"_s}},
        {u"luigi#"_s, {u"Offerta €"_s}},
        {u"destinatario vuoto"_s, {u"Fattura"_s}},
        {u"nessuno"_s, {}},
        {QString(), {u"Offerta €"_s, u"Fattura"_s}},
    };
    // The search matches without regard to case across sender, decoded subject, account and
    // reason; an empty search shows every row.
    for (const auto& c : cases) {
        model->setSearch(c.search);
        EXPECT_EQ(column(DeletedMailModel::Subject), c.subjects) << c.search.toStdString();
    }
}

TEST_F(DeletedMailModelTest, TheSelectionFollowsItsMessageAndShowsItsText) {
    EXPECT_FALSE(model->actionsEnabled());
    EXPECT_TRUE(model->preview().isEmpty());
    // Row 1 is the older message, since the newest comes first.
    model->select(1);
    EXPECT_EQ(model->selected()->id, older);
    EXPECT_TRUE(model->actionsEnabled());
    // Read off the event loop: it comes a moment later.
    ASSERT_TRUE(test::pumpUntil([&] { return !model->preview().isEmpty(); }));
    EXPECT_TRUE(model->preview().startsWith(u"Da: Acme <fatture@acme.example>\n"_s));
    EXPECT_TRUE(model->preview().contains(u"Perchè no?"_s)) << model->preview().toStdString();

    // The search moves the row, not the selection; a search that hides it drops it.
    model->setSearch(u"fattura"_s);
    // The filter leaves only the selected message, which is now at row 0.
    EXPECT_EQ(model->selectedRow(), 0);
    model->setSearch(u"offerta"_s);
    // Once the search hides it, the message is unselected: no actions and no preview.
    EXPECT_EQ(model->selectedRow(), -1);
    EXPECT_FALSE(model->actionsEnabled());
    EXPECT_TRUE(model->preview().isEmpty());
}

// A large message is previewed from its beginning: the memory it takes stays small, and the
// preview says that it shows only the beginning.
TEST_F(DeletedMailModelTest, ALargeMessageIsPreviewedFromItsBeginning) {
    QByteArray large = message("grande@spam.example", "Allegato") + "\r\n";
    // Four MiB of filler after the header and the short body make the message large.
    large += "--\r\n" + QByteArray(4 * 1024 * 1024, 'x') + "\r\n";
    QString id;
    ASSERT_TRUE(store.add(u"mario#pop.example.it"_s, {u"Testo indesiderato"_s}, large,
                          QDateTime::currentDateTime(), &id));
    model->refresh();
    // Added just now, it is the newest message, so it is row 0.
    model->select(0);
    ASSERT_EQ(model->selected()->id, id);
    ASSERT_TRUE(test::pumpUntil([&] { return !model->preview().isEmpty(); }));
    EXPECT_TRUE(model->preview().startsWith(u"Da: grande@spam.example\n"_s));
    EXPECT_TRUE(model->preview().contains(u"Perchè no?"_s));
    // The preview stays under 600 KiB and ends with a note giving the size with a decimal comma.
    EXPECT_LT(model->preview().size(), 600 * 1024);
    EXPECT_TRUE(model->preview().endsWith(u"[Il messaggio è di 4,00 MiB: l'anteprima ne mostra "
                                          u"l'inizio.]"_s))
        << model->preview().right(200).toStdString();

    // Another selection while the preview is read: only the last one is shown.
    model->select(1);
    // The rows are now the large message, newer and older, so row 2 is the "Fattura" message. The
    // extra 200 ms wait lets any late read for row 1 arrive before the last check.
    model->select(2);
    ASSERT_TRUE(test::pumpUntil([&] { return model->preview().contains(u"Fattura"_s); }));
    test::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(model->preview().contains(u"Fattura"_s));
}

TEST_F(DeletedMailModelTest, RestoreQueuesTheMessageAndCanBefriendItsSender) {
    LearnedFilter learned;
    ASSERT_TRUE(learned.open(sandbox.folder()));
    Options options;
    model->setLearnedFilter(&learned, &options);
    model->select(1);
    // Restoring learns the message as legitimate, queues it for its account and marks only row 1
    // as restored; friends stays empty.
    model->cmdRipristina();
    // Learned as legitimate mail.
    EXPECT_EQ(learned.store().hamMessages(), 1);
    EXPECT_EQ(learned.store().learnedAs(LearnedFilter::digest(*store.read(older))), 0);
    EXPECT_EQ(store.queue(u"mario#pop.example.it"_s).size(), 1);
    EXPECT_EQ(model->status(), u"Ripristinato: sarà consegnato alla prossima verifica della "
                               u"posta di mario#pop.example.it."_s);
    EXPECT_EQ(column(DeletedMailModel::State), (QStringList{QString(), u"Ripristinato"_s}));
    EXPECT_EQ(friends.count(), 0);

    // Befriending takes the bare address from inside the angle brackets of the From field and adds
    // it to friends and to the Friends section of the user file.
    model->cmdRipristinaAmici();
    EXPECT_TRUE(model->status().endsWith(u" fatture@acme.example è ora tra gli Amici."_s))
        << model->status().toStdString();
    ASSERT_EQ(friends.count(), 1);
    EXPECT_EQ(friends.dicitura(0), u"fatture@acme.example"_s);

    // The line speaks of the message it was about: another selection, or the window
    // opened again, clears it.
    model->select(0);
    EXPECT_TRUE(model->status().isEmpty());
    model->select(1);
    model->cmdRipristina();
    EXPECT_FALSE(model->status().isEmpty());
    model->clearStatus();
    EXPECT_TRUE(model->status().isEmpty());
    EXPECT_EQ(LeggiIni(u"Friends"_s, u"fatture@acme.example"_s, QString(), files.sFileUtente),
              u"1"_s);
    // A second try finds the address already there: no new entry and no message box, only the
    // status line.
    model->cmdRipristinaAmici();
    EXPECT_TRUE(model->status().endsWith(u"era già tra gli Amici."_s));
    EXPECT_EQ(friends.count(), 1);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(DeletedMailModelTest, DeletingForGoodAsksFirst) {
    model->select(0);
    // Answering No leaves both rows; the box names sender and subject and asks Yes or No.
    ui.answers = {UiPort::Answer::No};
    model->cmdElimina();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Eliminare definitivamente il messaggio \"spam@spam.example - "
                                u"Offerta €\"?\r\nNon sarà più possibile ripristinarlo."_s);
    EXPECT_EQ(ui.boxes[0].buttons, UiPort::Buttons::YesNo);
    EXPECT_EQ(ui.boxes[0].caption, u"Nettoria 2.3.71c"_s);
    EXPECT_EQ(model->rowCount(), 2);

    ui.answers = {UiPort::Answer::Yes};
    // Yes removes the message from the store and the table, drops the selection and reports in the
    // status line.
    model->cmdElimina();
    EXPECT_EQ(store.list().size(), 1);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->selectedRow(), -1);
    EXPECT_EQ(model->status(), u"Eliminato definitivamente: spam@spam.example - Offerta €."_s);
}

// Another copy of the program (the command line) changes the folder meanwhile.
TEST_F(DeletedMailModelTest, FollowsWhatAnotherCopyChanges) {
    // Row 0, the newer message, is selected before another store on the same folder adds a third
    // one.
    model->select(0);
    DeletedMailStore elsewhere(sandbox.folder());
    elsewhere.add(u"mario#pop.example.it"_s, {}, message("nuovo@example.it", "Nuovo"));
    // The model sees the change only through the event loop, hence the wait.
    ASSERT_TRUE(test::pumpUntil([this] { return model->rowCount() == 3; }));
    // The new message takes row 0, yet the selection stays with newer, now at row 1.
    EXPECT_EQ(model->selected()->id, newer);

    // Gone before the click: the person is told, and the table follows.
    elsewhere.remove(newer);
    // newer is gone from the folder but still selected, so restoring it fails with an error box
    // and the table drops to two rows.
    model->cmdRipristina();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text,
              u"Impossibile ripristinare il messaggio: non è più tra la posta eliminata."_s);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
    EXPECT_EQ(model->rowCount(), 2);
}

// A hub with no dial-up backend and a fake UI; NotificationsMockSuite provides mock, a
// notification service on its own bus that records calls and can send clicks.
class DeletedMailNoticeTest : public test::NotificationsMockSuite<> {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    Nettoria hub{sandbox.folder(), ui, std::make_unique<NoDialupBackend>()};
};

TEST_F(DeletedMailNoticeTest, TheTipCountsTheDeletionsUntilTheWindowIsSeen) {
    // Without a notifications object, only the tray tip is updated.
    DeletedMailNotice notice(hub, nullptr);
    QSignalSpy tips(&notice, &DeletedMailNotice::tipChanged);
    // Across an empty Esito and a deletion of 0 messages the tip changes once and stays the plain
    // program name.
    hub.Esito(QString());
    EXPECT_EQ(notice.tip(), u"Nettoria"_s);
    hub.deletedMail(0);
    EXPECT_EQ(tips.count(), 1);

    // Counts add up: 2 now, 3 after one more. The time is when the tip was built, to the minute.
    hub.deletedMail(2);
    const QString time = QTime::currentTime().toString(u"HH:mm"_s);
    EXPECT_EQ(notice.tip(),
              u"Nettoria: 2 messaggi eliminati alle "_s + time + u" (Posta eliminata)");
    // A session's own activity comes first, the count again after it.
    hub.Esito(u"Controllo posta..."_s);
    // While a session reports activity, the tip shows that activity instead of the count.
    EXPECT_EQ(notice.tip(), u"Nettoria: Controllo posta..."_s);
    hub.deletedMail(1);
    hub.Esito(QString());
    EXPECT_TRUE(notice.tip().startsWith(u"Nettoria: 3 messaggi eliminati alle "_s));
    EXPECT_EQ(tips.last().first().toString(), notice.tip());

    // seen resets the count, so the next deletion starts again from 1 with the singular wording.
    notice.seen();
    EXPECT_EQ(notice.tip(), u"Nettoria"_s);
    EXPECT_EQ(tips.last().first().toString(), u"Nettoria"_s);
    hub.deletedMail(1);
    EXPECT_TRUE(notice.tip().startsWith(u"Nettoria: 1 messaggio eliminato alle "_s));
}

TEST_F(DeletedMailNoticeTest, ANotificationNamesTheCountAndAClickAsksForTheWindow) {
    ASSERT_TRUE(mock->ok());
    DesktopNotifications notifications(mock->bus());
    DeletedMailNotice notice(hub, &notifications);
    QSignalSpy wanted(&notice, &DeletedMailNotice::windowRequested);
    hub.deletedMail(3);
    ASSERT_TRUE(test::pumpUntil([] { return mock->notifications().size() == 1; }));
    const QVariantList call = mock->notifications().first();
    // The arguments follow the freedesktop Notify call: app name, id to replace, icon, summary,
    // body, actions, hints and timeout, eight in all.
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call.at(0).toString(), u"Nettoria"_s);
    EXPECT_EQ(call.at(3).toString(), u"Nettoria: 3 messaggi eliminati"_s);
    EXPECT_TRUE(call.at(4).toString().contains(u"Posta eliminata"_s));
    // A "default" action, the one a click on the notification invokes, labelled for opening the
    // window.
    EXPECT_EQ(call.at(5).toStringList(), (QStringList{u"default"_s, u"Apri Posta eliminata"_s}));

    // A click on another program's notification means nothing here.
    test::pumpUntil([] { return false; }, 200);
    // Id 999 belongs to no notification this program sent, so no windowRequested follows; the
    // click on id 1, the one sent, does emit it.
    mock->click(999);
    test::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(wanted.count(), 0);
    mock->click(1);
    EXPECT_TRUE(test::pumpUntil([&wanted] { return wanted.count() == 1; }));

    // The next one replaces it.
    hub.deletedMail(1);
    ASSERT_TRUE(test::pumpUntil([] { return mock->notifications().size() == 2; }));
    // The second call passes 1 as the id to replace, so the new notification takes the place of
    // the first.
    EXPECT_EQ(mock->notifications().at(1).at(1).toUInt(), 1u);
}

TEST_F(DeletedMailNoticeTest, WithoutANotificationServiceTheTipAloneTells) {
    // A connection name that was never opened gives a connection that reaches no notification
    // service.
    DesktopNotifications notifications(QDBusConnection(u"no-such-bus"_s));
    DeletedMailNotice notice(hub, &notifications);
    hub.Esito(QString());
    hub.deletedMail(2);
    // The tip still counts the deletions.
    EXPECT_TRUE(notice.tip().startsWith(u"Nettoria: 2 messaggi eliminati"_s));
}

} // namespace
} // namespace nettoria

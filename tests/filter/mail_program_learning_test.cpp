#include "core/options.h"
#include "filter/learned_filter.h"
#include "filter/learning_model.h"
#include "filter/mail_program_folders.h"
#include "filter/mail_program_learning.h"
#include "learning_fixtures.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// A message of `learningMessage`'s kind, dated `daysAgo` days ago.
QByteArray dated(bool spam, int n, int daysAgo) {
    const QString date = QDateTime::currentDateTime().addDays(-daysAgo).toString(Qt::RFC2822Date);
    return "Date: " + date.toLatin1() + "\r\n" + learningMessage(spam, n);
}

QByteArray mbox(const QList<QByteArray>& messages) {
    QByteArray text;
    for (const QByteArray& message : messages)
        text += "From - Mon Oct  7 10:00:00 2002\r\n" + message + "\r\n";
    return text;
}

// Every file below `folder` with its bytes and its time of change.
QMap<QString, QPair<QByteArray, QDateTime>> snapshot(const QString& folder) {
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, {readFile(path), it.fileInfo().lastModified()});
    }
    return files;
}

// A home with a Thunderbird profile (mbox storage for local folders, maildir for an IMAP
// account) and Evolution's local mail.
class MailProgramTest : public testing::Test {
protected:
    MailProgramTest() {
        writeFile(home + u"/.thunderbird/profiles.ini"_s,
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
                  "IsRelative=1\nPath=abcd.default\n");
        const QString local = home + u"/.thunderbird/abcd.default/Mail/Local Folders/"_s;
        writeFile(local + u"Inbox"_s,
                  mbox({dated(false, 1, 30), dated(false, 2, 30), dated(false, 3, 1)}));
        writeFile(local + u"Inbox.msf"_s, "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
        writeFile(local + u"Junk"_s, mbox({dated(true, 1, 1), dated(true, 2, 2)}));
        writeFile(local + u"Trash"_s, mbox({dated(true, 9, 30)}));
        writeFile(local + u"Archives.sbd/2002"_s, mbox({dated(false, 4, 300)}));
        writeFile(local + u"Inbox.sbd/Spam"_s, mbox({dated(true, 8, 30)}));
        const QString imap = home + u"/.thunderbird/abcd.default/ImapMail/imap.example.org/"_s;
        writeFile(imap + u"INBOX/cur/1:2,S"_s, dated(false, 5, 20));
        writeFile(imap + u"Posta indesiderata/new/2"_s, dated(true, 3, 0));
        const QString evolution = data + u"/evolution/mail/local/"_s;
        writeFile(evolution + u"cur/1:2,S"_s, dated(false, 6, 40));
        writeFile(evolution + u".Junk/cur/2:2,S"_s, dated(true, 4, 3));
        writeFile(evolution + u".Sent/cur/3:2,S"_s, dated(false, 7, 40));
        EXPECT_TRUE(filter.open(sandbox.folder()));
    }

    Sandbox sandbox;
    QString home = sandbox.path(u"../home"_s);
    QString data = home + u"/.local/share"_s;
    LearnedFilter filter;
};

TEST_F(MailProgramTest, FindsTheFoldersThatSayWhatTheUserThinks) {
    QStringList found;
    for (const MailProgramFolder& f : MailProgramFolders(home, data))
        found << f.program + u' ' + f.name + (f.spam ? u" spam"_s : u" ham"_s);
    EXPECT_EQ(found, (QStringList{
                         u"Thunderbird Archives/... ham"_s,
                         u"Thunderbird Inbox ham"_s,
                         u"Thunderbird Junk spam"_s,
                         u"Thunderbird INBOX ham"_s,
                         u"Thunderbird Posta indesiderata spam"_s,
                         u"Evolution Inbox ham"_s,
                         u"Evolution Junk spam"_s,
                     }));
    EXPECT_TRUE(MailProgramFolders(sandbox.path(u"../nobody"_s), QString()).isEmpty());
}

TEST_F(MailProgramTest, LearnsSpamAndOlderLegitimateMailWithoutTouchingAnything) {
    const auto before = snapshot(home);
    MailProgramLearning learning(filter);
    QList<int> progress;
    QObject::connect(&learning, &MailProgramLearning::progressChanged, &learning,
                     [&](int percent) { progress << percent; });
    ASSERT_TRUE(learning.start(50, home, data));
    EXPECT_FALSE(learning.start(50, home, data)); // once at a time
    ASSERT_TRUE(pumpUntil([&] { return !learning.running(); }));

    // Spam: Junk (2), Posta indesiderata (1), Evolution's Junk (1). Legitimate: two of the
    // three in the inbox (one came yesterday), the archive, the IMAP inbox, Evolution's.
    EXPECT_EQ(learning.spamLearned(), 4);
    EXPECT_EQ(learning.hamLearned(), 5);
    EXPECT_EQ(filter.store().spamMessages(), 4);
    EXPECT_EQ(filter.store().hamMessages(), 5);
    // Every message passed over is said, with why.
    EXPECT_EQ(learning.status(), u"Appresi 4 messaggi spam e 5 legittimi; non appresi: 1 "
                                 u"legittimo arrivato negli ultimi 7 giorni (forse non ancora "
                                 u"smistati)."_s);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(snapshot(home), before);

    // Again: nothing new.
    ASSERT_TRUE(learning.start(50, home, data));
    ASSERT_TRUE(pumpUntil([&] { return !learning.running(); }));
    EXPECT_EQ(learning.spamLearned() + learning.hamLearned(), 0);
    EXPECT_EQ(filter.store().spamMessages(), 4);
    EXPECT_EQ(learning.alreadyLearned(), 9);
    EXPECT_TRUE(learning.status().contains(u"non appresi: 9 già appresi, 1 legittimo arrivato"_s))
        << learning.status().toStdString();

    // A link and a file that cannot be read in a junk folder are said too.
    const QString junk = home + u"/.thunderbird/abcd.default/ImapMail/imap.example.org/"
                                u"Posta indesiderata/cur/"_s;
    writeFile(junk + u"locked"_s, dated(true, 9, 0));
    QFile::link(junk + u"../new/2"_s, junk + u"link"_s);
    QFile::setPermissions(junk + u"locked"_s, QFile::WriteOwner);
    const bool root = QFile(junk + u"locked"_s).open(QIODevice::ReadOnly);
    ASSERT_TRUE(learning.start(50, home, data));
    ASSERT_TRUE(pumpUntil([&] { return !learning.running(); }));
    EXPECT_EQ(learning.skippedFiles().links, 1);
    EXPECT_EQ(learning.skippedFiles().unreadable, root ? 0 : 1);
    EXPECT_TRUE(learning.status().contains(u"1 collegamento simbolico"_s))
        << learning.status().toStdString();
}

TEST_F(MailProgramTest, NoFoldersACancelAndAStoreThatCannotWork) {
    MailProgramLearning learning(filter);
    int finished = 0;
    QObject::connect(&learning, &MailProgramLearning::finished, &learning, [&] { ++finished; });
    ASSERT_TRUE(learning.start(50, sandbox.path(u"../nobody"_s), QString()));
    EXPECT_FALSE(learning.running());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(learning.status(),
              u"Nessuna cartella di posta di Thunderbird o di Evolution trovata."_s);

    // Many messages, stopped at once: it ends, and what it learned stays learned.
    QList<QByteArray> many;
    for (int n = 0; n < 2000; ++n)
        many << dated(true, n, 1);
    writeFile(home + u"/.thunderbird/abcd.default/Mail/Local Folders/Junk"_s, mbox(many));
    ASSERT_TRUE(learning.start(50, home, data));
    learning.cancel();
    ASSERT_TRUE(pumpUntil([&] { return !learning.running(); }));
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(learning.status().startsWith(u"Apprendimento interrotto: appresi "_s))
        << learning.status().toStdString();
    EXPECT_EQ(filter.store().spamMessages(), learning.spamLearned());

    filter.store().close();
    ASSERT_TRUE(learning.start(50, home, data));
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(learning.status().startsWith(u"ERRORE: filtro statistico non disponibile"_s));
}

TEST_F(MailProgramTest, TheWindowModelAsksLearnsAndForgets) {
    FakeUiPort ui;
    Options options;
    options.setStoring(false);
    LearningModel model(filter, options, ui, sandbox.folder(), [] { return u"Nettoria"_s; });
    model.setMailFolders(home, data);
    EXPECT_EQ(model.lblAppresi(),
              u"Appresi 0 messaggi spam e 0 legittimi; il filtro giudica da 200 di ciascun "
              u"tipo."_s);
    EXPECT_EQ(model.cmdImparaCaption(), u"Impara dalla posta di Thunderbird"_s);

    // The wizards' question: not when no body line is fetched (the filter would not judge),
    // then asked, and a no changes nothing.
    options.setValue(u"txtAnalizzaTesto"_s, u"0"_s);
    EXPECT_FALSE(model.askToLearn());
    EXPECT_TRUE(ui.boxes.isEmpty());
    options.setValue(u"txtAnalizzaTesto"_s, u"50"_s);
    ui.answers = {UiPort::Answer::No};
    EXPECT_FALSE(model.askToLearn());
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Impara dalla posta di Thunderbird\r\n"_s));
    EXPECT_EQ(ui.boxes[0].buttons, UiPort::Buttons::YesNo);
    ui.answers = {UiPort::Answer::Yes};
    EXPECT_TRUE(model.askToLearn());
    EXPECT_EQ(model.cmdImparaCaption(), u"Interrompi"_s);
    ASSERT_TRUE(pumpUntil([&] { return !model.learning(); }));
    EXPECT_EQ(model.lblAppresi(), u"Appresi 4 messaggi spam e 5 legittimi; il filtro giudica da "
                                  u"200 di ciascun tipo."_s);
    EXPECT_TRUE(model.lblImpara().startsWith(u"Appresi 4 messaggi spam e 5 legittimi; non "
                                             u"appresi: 1 legittimo arrivato"_s));
    EXPECT_EQ(model.prgImpara(), 100);

    ui.answers = {UiPort::Answer::No};
    model.cmdDimentica();
    EXPECT_EQ(filter.store().spamMessages(), 4);
    EXPECT_EQ(ui.boxes.last().text,
              u"Vuoi veramente che il filtro statistico dimentichi tutto quello che ha "
              u"imparato?"_s);
    ui.answers = {UiPort::Answer::Yes};
    model.cmdDimentica();
    EXPECT_EQ(filter.store().spamMessages(), 0);
    EXPECT_EQ(filter.store().hamMessages(), 0);
}

} // namespace

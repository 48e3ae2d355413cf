#include "core/activity_log.h"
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

void appendFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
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

    // The wizards' question (at every setting: without body lines the filter judges the
    // header); a no changes nothing.
    options.setValue(u"txtAnalizzaTesto"_s, u"0"_s);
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

// Thunderbird's way with a local folder: each message carries its status flags in a field
// of fixed width, rewritten in place; a message moved to another folder is appended there
// and flagged as deleted where it was, until the folder is compacted.
QByteArray flagged(const QByteArray& message, bool deleted = false) {
    return QByteArray(deleted ? "X-Mozilla-Status: 0009\r\n" : "X-Mozilla-Status: 0001\r\n") +
           "X-Mozilla-Keys:                                                      \r\n" + message;
}

// A profile whose Junk folder grows, from which the user moves a message back to the inbox
// and marks one as no spam, and which Thunderbird compacts: each pass learns only what is new.
TEST_F(MailProgramTest, KeepsLearningWhatTheSpamFoldersGetAndWhatTheUserTakesOut) {
    const QString local = home + u"/.thunderbird/abcd.default/Mail/Local Folders/"_s;
    // Spam n, the same bytes each time.
    QMap<int, QByteArray> spam;
    for (const int n : {1, 2, 10, 11, 12, 13, 14})
        spam[n] = dated(true, n, 1);
    writeFile(local + u"Junk"_s, mbox({flagged(spam[1]), flagged(spam[2])}));
    MailProgramLearning learning(filter);
    const auto run = [&](bool follow) {
        EXPECT_TRUE(follow ? learning.follow(50, home, data) : learning.start(50, home, data));
        EXPECT_TRUE(pumpUntil([&] { return !learning.running(); }));
    };
    const auto counts = [&] {
        return std::pair(filter.store().spamMessages(), filter.store().hamMessages());
    };
    // Nothing follows a learning that keeps no state, nor one not yet made.
    EXPECT_FALSE(learning.follow(50, home, data));
    learning.setStateFile(sandbox.path(u"mail_programs.json"_s));
    EXPECT_FALSE(learning.canFollow());
    EXPECT_FALSE(learning.follow(50, home, data));
    run(false);
    ASSERT_TRUE(learning.canFollow());
    EXPECT_EQ(counts(), std::pair(4, 5));
    EXPECT_EQ(QFile::permissions(sandbox.path(u"mail_programs.json"_s)) & 0x0077, 0);

    // Nothing changed: nothing is read again.
    run(true);
    EXPECT_EQ(learning.spamLearned() + learning.hamLearned() + learning.alreadyLearned(), 0);
    EXPECT_EQ(learning.status(),
              u"Appresi dalla posta nuova di Thunderbird e Evolution 0 messaggi spam e 0 "
              u"legittimi."_s);

    // Junk grows: the new spam is learned; so is a new message of an IMAP junk folder, while
    // new mail in the inbox is not (the user has not sorted it).
    appendFile(local + u"Junk"_s, mbox({flagged(spam[10]), flagged(spam[11])}));
    writeFile(home + u"/.thunderbird/abcd.default/ImapMail/imap.example.org/"
                     u"Posta indesiderata/cur/7:2,S"_s,
              spam[12]);
    appendFile(local + u"Inbox"_s, mbox({dated(false, 20, 40)}));
    run(true);
    EXPECT_EQ(learning.spamLearned(), 3);
    EXPECT_EQ(learning.hamLearned(), 0);
    EXPECT_EQ(learning.alreadyLearned(), 0);
    EXPECT_EQ(counts(), std::pair(7, 5));

    // The user moves Junk's last spam back to the inbox (flagged as deleted in Junk) and
    // marks an IMAP message as no spam: both are learned as legitimate, moved from spam.
    QByteArray folder = readFile(local + u"Junk"_s);
    ASSERT_TRUE(folder.endsWith(QByteArray(flagged(spam[11]) + "\r\n")));
    folder.replace(flagged(spam[11]), flagged(spam[11], true));
    writeFile(local + u"Junk"_s, folder);
    appendFile(local + u"Inbox"_s, mbox({spam[11]}));
    writeFile(home + u"/.thunderbird/abcd.default/ImapMail/imap.example.org/INBOX/cur/8:2,S"_s,
              "X-Mozilla-Keys: $label1 NonJunk\r\n" + spam[12]);
    run(true);
    EXPECT_EQ(learning.spamLearned(), 0);
    EXPECT_EQ(learning.hamLearned(), 2);
    EXPECT_EQ(counts(), std::pair(5, 7));

    // Thunderbird compacts Junk (the deleted message goes, the others move up) and a spam
    // arrives: only that one is learned, the others are known.
    writeFile(local + u"Junk"_s,
              mbox({flagged(spam[1]), flagged(spam[10]), flagged(spam[11]), flagged(spam[13])}));
    run(true);
    EXPECT_EQ(learning.spamLearned(), 1);
    EXPECT_EQ(learning.hamLearned(), 0);
    EXPECT_EQ(counts(), std::pair(6, 7));
    // Then it grows again, and is read from its new last message on, leaving it as it was.
    appendFile(local + u"Junk"_s, mbox({flagged(spam[14])}));
    const auto untouched = snapshot(home);
    run(true);
    EXPECT_EQ(learning.spamLearned(), 1);
    EXPECT_EQ(counts(), std::pair(7, 7));
    EXPECT_EQ(snapshot(home), untouched);

    // A state that cannot be read is said; without one nothing follows until the next
    // learning.
    writeFile(sandbox.path(u"mail_programs.json"_s), "{");
    run(true);
    EXPECT_TRUE(
        learning.status().startsWith(u"ERRORE: apprendimento dalla posta nuova non riuscito ("_s))
        << learning.status().toStdString();
    QFile::remove(sandbox.path(u"mail_programs.json"_s));
    EXPECT_FALSE(learning.follow(50, home, data));
}

// The window's model: passes follow only a first learning, only while chkLearnMail is
// checked; they go to the log, not to the window; "Impara" during a pass stops it first.
TEST_F(MailProgramTest, TheModelKeepsLearningWhenAskedAndSaysSoInTheLog) {
    ActivityLog log;
    log.setLevel(2);
    QStringList lines;
    QObject::connect(&log, &ActivityLog::lineWritten, &log,
                     [&](const QString& line) { lines << line.section(u' ', 3); });
    FakeUiPort ui;
    Options options;
    options.setStoring(false);
    options.setValue(u"chkLearnMail"_s, 1);
    LearningModel model(filter, options, ui, sandbox.folder(), [] { return u"Nettoria"_s; });
    model.setMailFolders(home, data);
    const QString junk = home + u"/.thunderbird/abcd.default/Mail/Local Folders/Junk"_s;
    const auto spam = [&] { return filter.store().spamMessages(); };

    model.follow(); // no first learning yet
    model.cmdImpara();
    ASSERT_TRUE(pumpUntil([&] { return !model.learning(); }));
    const QString learned = model.lblImpara();
    EXPECT_EQ(spam(), 4);

    appendFile(junk, mbox({dated(true, 30, 0)}));
    options.setValue(u"chkLearnMail"_s, 0);
    model.follow();
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(spam(), 4);
    options.setValue(u"chkLearnMail"_s, 1);
    lines.clear();
    model.followAfter(std::chrono::milliseconds(50));
    ASSERT_TRUE(pumpUntil([&] { return spam() == 5 && !lines.isEmpty(); }));
    EXPECT_EQ(lines, QStringList{u"Filtro statistico: Appresi dalla posta nuova di Thunderbird e "
                                 u"Evolution 1 messaggi spam e 0 legittimi."_s});
    EXPECT_EQ(model.lblImpara(), learned);
    EXPECT_FALSE(model.learning());

    // A pass with nothing new writes nothing.
    lines.clear();
    model.follow();
    pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();

    // "Impara" while a pass runs: the pass stops, then the learning runs.
    appendFile(junk, mbox({dated(true, 31, 0)}));
    model.follow();
    model.cmdImpara();
    EXPECT_TRUE(model.learning());
    EXPECT_EQ(model.cmdImparaCaption(), u"Interrompi"_s);
    ASSERT_TRUE(pumpUntil([&] { return !model.learning(); }));
    EXPECT_EQ(spam(), 6);
    EXPECT_TRUE(model.lblImpara().startsWith(u"Appresi "_s)) << model.lblImpara().toStdString();
}

} // namespace

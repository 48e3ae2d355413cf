/*
 * Checks ActivityLog, the log behind ScriviLog. Each line is written as "dd/MM/yy HH:mm:ss", a
 * mark for its level and the text. A line is kept only when its level is at most the chosen one,
 * and it then goes to the file as UTF-8 with CR LF, to an in-memory list capped at 101 lines, and
 * to the lineWritten signal. Once the file reaches its size limit, it is moved to Nettoria.OLD
 * before the next line. Logs form a chain whose newest live member is current, and ScriviLog
 * writes there.
 */
#include "core/activity_log.h"
#include "core/text.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// The lines of a log file, without their CR LF; fails when a line lacks one.
QStringList fileLines(const QString& path) {
    // A text ending in CR LF splits into a last element that is empty. That element is checked and
    // then dropped.
    const QString text = QString::fromUtf8(readFile(path));
    QStringList lines = text.split(u"\r\n"_s);
    EXPECT_TRUE(lines.last().isEmpty()) << "last line not ended by CR LF";
    lines.removeLast();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u'\n')) << "bare LF in " << line.toStdString();
    return lines;
}

// The text of a formatted line, after the date, time and mark.
QString textOf(const QString& line) {
    // 20 skips "11/12/02 19:55:03 * ": 8 + 1 + 8 + 1 + 1 (mark) + 1.
    return line.mid(20);
}

// The lines a log emitted.
struct Emitted {
    explicit Emitted(ActivityLog& log) {
        QObject::connect(&log, &ActivityLog::lineWritten, &log,
                         [this](const QString& line) { lines << line; });
    }
    QStringList lines;
};

} // namespace

TEST(ActivityLogTest, FormatsDateTimeMarkAndText) {
    const QDateTime when(QDate(2002, 12, 11), QTime(19, 55, 3));
    // Level 0 is marked '*', level 1 '-' and level 2 '!'. The year has two digits, so 2031 prints
    // as "31". An empty text formats to an empty line without a date.
    EXPECT_EQ(ActivityLog::formatLine(0, u"Nettoria pronto"_s, when),
              u"11/12/02 19:55:03 * Nettoria pronto"_s);
    EXPECT_EQ(ActivityLog::formatLine(1, u"x"_s, QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5))),
              u"02/01/31 03:04:05 - x"_s);
    EXPECT_EQ(ActivityLog::formatLine(2, u"y"_s, when), u"11/12/02 19:55:03 ! y"_s);
    EXPECT_EQ(ActivityLog::formatLine(0, QString(), when), QString());
}

TEST(ActivityLogTest, RecordsOnlyLevelsUpToTheChosenOne) {
    struct Case {
        int chosen;
        QStringList expected; // texts with their marks
    };
    // Level N keeps every write from 0 to N. At level 1, for example, "due" is dropped from both
    // the file and the list.
    const Case cases[] = {
        {0, {u"* zero"_s}},
        {1, {u"* zero"_s, u"- uno"_s}},
        {2, {u"* zero"_s, u"- uno"_s, u"! due"_s}},
    };
    for (const Case& c : cases) {
        Sandbox box;
        ActivityLog log;
        log.setFile(box.path(u"Nettoria.log"_s));
        log.setLevel(c.chosen);
        const Emitted written(log);
        log.write(0, u"zero"_s);
        log.write(1, u"uno"_s);
        log.write(2, u"due"_s);

        QStringList fromFile;
        for (const QString& line : fileLines(log.file()))
            fromFile << line.mid(18);
        QStringList fromList;
        for (const QString& line : log.lines()->lines())
            fromList << line.mid(18);
        EXPECT_EQ(fromFile, c.expected) << "level " << c.chosen;
        EXPECT_EQ(fromList, c.expected) << "level " << c.chosen;
        // The signal carries exactly the lines the list holds.
        EXPECT_EQ(written.lines, log.lines()->lines());
    }
}

TEST(ActivityLogTest, LevelStartsAtZero) {
    ActivityLog log;
    EXPECT_EQ(log.level(), 0);
    log.write(1, u"normale"_s);
    EXPECT_EQ(log.lines()->rowCount(), 0);
}

TEST(ActivityLogTest, AppendsUtf8LinesWithCrLfAndEmptyTextAsEmptyLine) {
    Sandbox box;
    ActivityLog log;
    log.setFile(box.path(u"Nettoria.log"_s));
    // Earlier content is kept because the log appends. The empty text becomes an empty line both
    // in the file and in the list, which makes the list 2 rows.
    writeFile(log.file(), "earlier\r\n");
    log.write(0, u"non sarà possibile"_s);
    log.write(0, QString());

    const QStringList lines = fileLines(log.file());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"earlier"_s);
    EXPECT_EQ(textOf(lines[1]), u"non sarà possibile"_s);
    // Positions 2 and 11 check the date's '/' and the time's ':'.
    EXPECT_TRUE(lines[1].at(2) == u'/' && lines[1].at(11) == u':') << lines[1].toStdString();
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(log.lines()->lines().last(), QString());
    EXPECT_EQ(log.lines()->rowCount(), 2);
}

namespace {

// Below the limit the line is appended; at the limit the file first moves to the rotation
// name, replacing the older generation, and a new file holds the line.
void expectRotationAt(qint64 limit, bool setLimit) {
    Sandbox box;
    ActivityLog log;
    log.setFile(box.path(u"Nettoria.log"_s));
    if (setLimit)
        log.setMaxSize(limit);
    const QString old = box.path(u"Nettoria.OLD"_s);
    writeFile(old, "older generation\r\n");

    // limit - 1 bytes is still below the limit, so the line is appended and Nettoria.OLD is
    // untouched. A file of exactly limit bytes triggers rotation: Nettoria.OLD becomes that file,
    // and the new file holds only the line.
    writeFile(log.file(), QByteArray(limit - 1, 'a'));
    log.write(0, u"sotto il limite"_s);
    EXPECT_EQ(readFile(old), "older generation\r\n");
    EXPECT_GT(QFileInfo(log.file()).size(), limit - 1);

    const QByteArray full(limit, 'b');
    writeFile(log.file(), full);
    log.write(0, u"dopo la rotazione"_s);
    EXPECT_TRUE(readFile(old) == full);
    const QStringList lines = fileLines(log.file());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(textOf(lines[0]), u"dopo la rotazione"_s);
}

} // namespace

TEST(ActivityLogTest, RotatesToOldOnceTheSizeLimitIsReached) {
    expectRotationAt(100, true);
}

TEST(ActivityLogTest, RotatesAtTheDefaultLimitOf500000Bytes) {
    expectRotationAt(500000, false);
}

TEST(ActivityLogTest, NoLimitMeansNoRotation) {
    Sandbox box;
    ActivityLog log;
    log.setFile(box.path(u"Nettoria.log"_s));
    // A limit of 0 turns rotation off, whatever the size.
    log.setMaxSize(0);
    writeFile(log.file(), QByteArray(1000, 'a'));
    log.write(0, u"uno"_s);
    EXPECT_FALSE(QFileInfo::exists(box.path(u"Nettoria.OLD"_s)));
}

TEST(ActivityLogTest, UnwritableFileStillReachesListAndSignal) {
    Sandbox box;
    ActivityLog log;
    // The folder does not exist, so the file cannot be written, yet the line still reaches the
    // list and the signal.
    log.setFile(box.path(u"missing-folder/Nettoria.log"_s));
    const Emitted written(log);
    log.write(0, u"riga"_s);
    EXPECT_EQ(log.lines()->rowCount(), 1);
    ASSERT_EQ(written.lines.size(), 1);
    EXPECT_EQ(textOf(written.lines.first()), u"riga"_s);
}

TEST(ActivityLogTest, ListKeepsTheLast101Lines) {
    ActivityLog log; // no file
    int removed = 0;
    QObject::connect(log.lines(), &QAbstractItemModel::rowsRemoved, &log,
                     [&removed] { ++removed; });
    // 150 writes against a cap of 101 drop the oldest 49, one row per write, so "49" is first and
    // rowsRemoved fires 49 times.
    for (int i = 0; i < 150; ++i)
        log.write(0, QString::number(i));
    const QStringList& lines = log.lines()->lines();
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(textOf(lines.first()), u"49"_s);
    EXPECT_EQ(textOf(lines.last()), u"149"_s);
    EXPECT_EQ(log.lines()->data(log.lines()->index(100), Qt::DisplayRole).toString(), lines.last());
    EXPECT_EQ(removed, 49);
}

TEST(ActivityLogTest, ScriviLogWritesToTheMostRecentLiveLog) {
    // inner is current while it lives, so "interno" never reaches outer. Once inner is destroyed,
    // outer is current again and holds only "esterno".
    ScriviLog(0, u"nessun log"_s); // none alive: nothing happens
    ActivityLog outer;
    {
        ActivityLog inner;
        EXPECT_EQ(ActivityLog::current(), &inner);
        ScriviLog(0, u"interno"_s);
    }
    EXPECT_EQ(ActivityLog::current(), &outer);
    ScriviLog(0, u"esterno"_s);
    ASSERT_EQ(outer.lines()->rowCount(), 1);
    EXPECT_EQ(textOf(outer.lines()->lines().first()), u"esterno"_s);
}

TEST(ActivityLogTest, DestroyingAnOlderLogKeepsTheChainIntact) {
    {
        // The older log is destroyed while the newer one lives, and the newer stays current. When
        // the last log goes, current is null.
        auto* first = new ActivityLog;
        ActivityLog second;
        delete first;
        EXPECT_EQ(ActivityLog::current(), &second);
    }
    EXPECT_EQ(ActivityLog::current(), nullptr);
}

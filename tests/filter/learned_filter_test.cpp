/*
 * Tests the learned filter against a real SQLite store in a sandbox folder. They cover the
 * chi-square combiner, the 200-of-each readiness threshold, learning, moving and unlearning
 * messages by digest, persistence and file permissions, and read-only opening. They also cover
 * pruning, atomicity of a batch under a kill, a damaged file, the young-store cutoff, and the
 * options that switch learning and set its cutoff. Every LearnedFilterTest opens its filter on the
 * sandbox folder in the constructor, so each TEST_F starts with it open.
 */
#include "core/ini_file.h"
#include "core/options.h"
#include "filter/learned_filter.h"
#include "filter/message_tokens.h"
#include "learning_fixtures.h"
#include "support/test_support.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

class LearnedFilterTest : public testing::Test {
protected:
    // Runs once all members are built; filter is declared after sandbox, so it is destroyed first.
    LearnedFilterTest() { EXPECT_TRUE(filter.open(sandbox.folder())); }

    QString storePath() const { return sandbox.path(LearnedFilter::kStoreName); }
    // Counts are looked up by the token's hash, so a token never learned, unlearned or pruned
    // reads as zero for both kinds.
    TokenStore::Counts counts(const char* token) { return filter.store().counts(TokenHash(token)); }
    // Runs `sql` on the store's file from outside, as another program would.
    void outside(const char* sql) {
        sqlite3* db = nullptr;
        // ASSERT_EQ in a void helper returns only from outside, not from the calling test, which
        // carries on.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    Sandbox sandbox;
    LearnedFilter filter;
    // Shared by the learn calls of one test; each call sets learned and unchanged afresh, so a
    // check reads only the last call.
    TokenStore::Outcome outcome;
};

TEST(ChiSquareScore, CombinesTowardsTheStrongerSide) {
    // No evidence gives exactly 0.5; twenty equal votes one way land within 0.001 of that end;
    // equal opposing votes stay near 0.5; two 0.9s against one 0.2 lean to spam without reaching
    // certainty.
    const struct {
        std::vector<double> probabilities;
        double low;
        double high;
    } cases[] = {
        {{}, 0.5, 0.5},
        {std::vector<double>(20, 0.99), 0.999, 1.0},
        {std::vector<double>(20, 0.01), 0.0, 0.001},
        {{0.99, 0.01, 0.99, 0.01}, 0.49, 0.51},
        {{0.9, 0.9, 0.2}, 0.6, 0.99},
    };
    for (const auto& c : cases) {
        const double score = ChiSquareScore(c.probabilities);
        EXPECT_GE(score, c.low) << c.probabilities.size();
        EXPECT_LE(score, c.high) << c.probabilities.size();
    }
}

TEST_F(LearnedFilterTest, JudgesOnlyOnceItKnowsEnoughOfBothKinds) {
    // The threshold is 200 of each kind: one short on either side keeps the filter unready.
    const struct {
        int spam;
        int ham;
        bool ready;
    } cases[] = {{0, 0, false}, {199, 200, false}, {200, 199, false}, {200, 200, true}};
    for (const auto& c : cases) {
        // forgetAll resets the store between cases, so each case is taught from nothing.
        ASSERT_TRUE(filter.store().forgetAll());
        teach(filter, c.spam, c.ham);
        EXPECT_EQ(filter.ready(), c.ready) << c.spam << "/" << c.ham;
        // Message 1000 lies outside the 0 to 199 range taught, so it is new; an unready filter
        // scores -1.
        const double spamScore = filter.score(learningMessage(true, 1000));
        const double hamScore = filter.score(learningMessage(false, 1000));
        if (!c.ready) {
            EXPECT_EQ(spamScore, -1.0);
            EXPECT_EQ(hamScore, -1.0);
        } else {
            EXPECT_GT(spamScore, 0.99);
            EXPECT_LT(hamScore, 0.01);
        }
    }
}

TEST_F(LearnedFilterTest, AMessageCountsOnceAndMovesBetweenKinds) {
    const std::vector<QByteArray> spam = learningMessages(true, 3);
    ASSERT_TRUE(filter.learn(spam, true, outcome));
    EXPECT_EQ(outcome.learned, 3);
    // Again, and the same message as a mail program stores it: nothing new.
    std::vector<QByteArray> again = spam;
    // Prepending a mail program's status headers leaves the digest as it was, so this copy is
    // spam[0] again and all four count as unchanged.
    again.push_back("X-Mozilla-Status: 0001\r\nStatus: RO\r\n" + spam[0]);
    ASSERT_TRUE(filter.learn(again, true, outcome));
    EXPECT_EQ(outcome.learned, 0);
    EXPECT_EQ(outcome.unchanged, 4);
    EXPECT_EQ(filter.store().spamMessages(), 3);
    EXPECT_EQ(counts("pills").spam, 3u);

    // Restored from the deleted mail: legitimate now, no longer spam.
    ASSERT_TRUE(filter.learnWhole(spam[0], 0, false));
    EXPECT_EQ(filter.store().spamMessages(), 2);
    EXPECT_EQ(filter.store().hamMessages(), 1);
    EXPECT_EQ(counts("pills").spam, 2u);
    EXPECT_EQ(counts("pills").ham, 1u);
    // learnedAs gives 0 for a message learned as legitimate and -1 for one not known.
    EXPECT_EQ(filter.store().learnedAs(LearnedFilter::digest(spam[0])), 0);
}

TEST_F(LearnedFilterTest, UnlearningAndForgettingEverything) {
    ASSERT_TRUE(filter.learn(learningMessages(true, 3), true, outcome));
    ASSERT_TRUE(filter.learn(learningMessages(false, 2), false, outcome));

    // Message 99 was never learned, so it only counts as unchanged; message 0 is removed and its
    // tokens decremented.
    ASSERT_TRUE(filter.unlearn({learningMessage(true, 0), learningMessage(true, 99)}, outcome));
    EXPECT_EQ(outcome.learned, 1);
    EXPECT_EQ(outcome.unchanged, 1); // never learned
    EXPECT_EQ(filter.store().spamMessages(), 2);
    EXPECT_EQ(counts("pills").spam, 2u);
    // A token seen only in the unlearned message is gone altogether.
    EXPECT_EQ(counts("from:local:offers0").spam, 0u);

    ASSERT_TRUE(filter.store().forgetAll());
    EXPECT_EQ(filter.store().spamMessages(), 0);
    EXPECT_EQ(filter.store().hamMessages(), 0);
    EXPECT_EQ(counts("pills").spam, 0u);
    EXPECT_EQ(filter.store().learnedAs(LearnedFilter::digest(learningMessage(false, 0))), -1);
}

TEST_F(LearnedFilterTest, TheStoreIsPrivateAndOutlivesTheProgram) {
    teach(filter, 5, 4);
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // SQLite's write-ahead log and shared-memory files sit beside the store; each one present must
    // deny group and others as well.
    for (const QString& file :
         QStringList{storePath(), storePath() + u"-wal"_s, storePath() + u"-shm"_s}) {
        if (QFileInfo::exists(file)) {
            EXPECT_FALSE(QFile::permissions(file) & others) << file.toStdString();
        }
    }
    filter.store().close();

    // A second filter on the same folder reads the counts back from the file.
    LearnedFilter again;
    ASSERT_TRUE(again.open(sandbox.folder()));
    EXPECT_EQ(again.store().spamMessages(), 5);
    EXPECT_EQ(again.store().hamMessages(), 4);
    EXPECT_EQ(again.store().counts(TokenHash("pills")).spam, 5u);
}

TEST_F(LearnedFilterTest, ReadingOnlyLeavesNothingBehindAndChangesNothing) {
    teach(filter, 2, 2);
    filter.store().close(); // the last connection folds the log back into the file
    ASSERT_FALSE(QFileInfo::exists(storePath() + u"-wal"_s));
    // Taken after the close, so the reader below can be compared byte for byte.
    const QByteArray before = readFile(storePath());

    LearnedFilter reader;
    // The true argument opens read-only: learning must fail, and closing must leave no log files
    // and an unchanged file.
    ASSERT_TRUE(reader.open(sandbox.folder(), true));
    EXPECT_EQ(reader.store().spamMessages(), 2);
    EXPECT_FALSE(reader.learn(learningMessages(true, 1, 50), true, outcome));
    reader.store().close();
    EXPECT_FALSE(QFileInfo::exists(storePath() + u"-wal"_s));
    EXPECT_FALSE(QFileInfo::exists(storePath() + u"-shm"_s));
    EXPECT_EQ(readFile(storePath()), before);

    LearnedFilter missing;
    // Read-only opening does not create a store where none exists.
    EXPECT_FALSE(missing.open(sandbox.path(u"elsewhere"_s), true));
}

TEST_F(LearnedFilterTest, TokensSeenOnceLongAgoArePruned) {
    ASSERT_TRUE(filter.learn({learningMessage(true, 1), learningMessage(true, 2)}, true, outcome));
    filter.store().close();
    // Everything was last seen 91 days ago.
    outside(QByteArray("UPDATE tokens SET day = day - " +
                       QByteArray::number(TokenStore::kPruneDays + 1))
                .constData());
    ASSERT_TRUE(filter.open(sandbox.folder()));
    // This learn prunes: tokens counted once and last seen outside the window go, while pills,
    // counted twice, stays.
    ASSERT_TRUE(filter.learn({learningMessage(false, 3)}, false, outcome));

    EXPECT_EQ(counts("from:local:offers1").spam, 0u); // seen once, long ago
    EXPECT_EQ(counts("pills").spam, 2u);              // seen twice
    filter.store().close();
    ASSERT_TRUE(filter.open(sandbox.folder())); // the file agrees with the memory
    EXPECT_EQ(counts("from:local:offers1").spam, 0u);
    EXPECT_EQ(counts("from:local:colleague3").ham, 1u); // seen once, today
}

TEST_F(LearnedFilterTest, AKillInTheMiddleOfABatchLeavesTheStoreAsBefore) {
    teach(filter, 10, 10);
    filter.store().close();
    // Messages 500 to 799, none of which the earlier teach used.
    const std::vector<QByteArray> batch = learningMessages(true, 300, 500);

    // The learning runs in a forked child so that SIGKILL ends only it, mid-batch, with no chance
    // to close the store.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LearnedFilter learner;
        if (!learner.open(sandbox.folder()))
            _exit(3);
        TokenStore::Outcome result;
        // The callback gets the number of messages done; at 150 of 300 the child kills itself.
        learner.learn(batch, true, result, [](int done) {
            if (done == 150)
                ::kill(::getpid(), SIGKILL);
        });
        // _exit skips the test framework's exit handlers in the child; an exit with 3 or 4 fails
        // the signal check below.
        _exit(4); // never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // None of the 150 processed messages may show: the batch is applied whole or not at all.
    ASSERT_TRUE(filter.open(sandbox.folder()));
    EXPECT_EQ(filter.store().spamMessages(), 10);
    EXPECT_EQ(filter.store().hamMessages(), 10);
    EXPECT_EQ(counts("pills").spam, 10u);
    EXPECT_EQ(filter.store().learnedAs(LearnedFilter::digest(batch[0])), -1);
    // And it goes on learning.
    ASSERT_TRUE(filter.learn(batch, true, outcome));
    // All 300 now learned: 10 + 300 = 310.
    EXPECT_EQ(filter.store().spamMessages(), 310);
}

TEST_F(LearnedFilterTest, ADamagedStoreIsReportedAndForgettingMakesItAnew) {
    filter.store().close();
    // 4096 bytes of one repeated letter are not a SQLite database, so the open fails.
    writeFile(storePath(), QByteArray(4096, 'x'));
    EXPECT_FALSE(filter.open(sandbox.folder()));
    EXPECT_FALSE(filter.store().error().isEmpty());
    EXPECT_FALSE(filter.ready());
    // forgetAll works after a failed open, making a fresh store that accepts learning.
    ASSERT_TRUE(filter.store().forgetAll());
    EXPECT_TRUE(filter.store().isOpen());
    EXPECT_TRUE(filter.learn(learningMessages(true, 1), true, outcome));
}

TEST_F(LearnedFilterTest, AYoungStoreJudgesMoreCarefully) {
    // The margin 1 - c of a chosen cutoff c is scaled by the smaller kind's count over 1000, up to
    // 1: with 500 and 700, 1 - 0.002 * 0.5 = 0.999; from 1000 of each, c itself.
    const struct {
        int spam;
        int ham;
        double cutoff; // for a chosen 0.998
    } cases[] = {
        {200, 200, 1.0 - 0.002 * 0.2},
        {600, 200, 1.0 - 0.002 * 0.2}, // the kind it knows less of counts
        {500, 700, 1.0 - 0.002 * 0.5},
        {1000, 1200, 0.998},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(filter.store().forgetAll());
        teach(filter, c.spam, c.ham);
        EXPECT_NEAR(filter.cutoffFor(0.998), c.cutoff, 1e-12) << c.spam << " + " << c.ham;
    }
}

TEST(LearningOptions, TheSwitchAndTheCutOffAreStoredAsTheyChange) {
    Sandbox sandbox;
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    // Written with a dot, yet read below as 0.999.
    writeFile(ini, "[Rules]\r\nLearnCutoff=0.999\r\n");
    Options options;
    options.setIniFile(ini);
    options.loadRow(Options::row(Option::chkLearn));
    options.loadRow(Options::row(Option::txtLearnCutoff));
    EXPECT_TRUE(options.chkLearn()); // on unless the user switched it off
    EXPECT_DOUBLE_EQ(options.learnCutoff(), 0.999);

    // Switching learning off writes Learn=0 under Rules and disables the cutoff box.
    options.setValue(u"chkLearn"_s, 0);
    EXPECT_EQ(LeggiIni(u"Rules"_s, u"Learn"_s, QString(), ini), u"0");
    EXPECT_FALSE(options.isEnabled(u"txtLearnCutoff"_s));

    // A dotted value, 0,2 or 1,5 is not stored and 0,95 stays; 1 is taken; an empty box removes
    // the key and learnCutoff reads -1.
    const struct {
        QString typed;
        QString stored; // what "LearnCutoff" holds afterwards
        double cutoff;
    } cases[] = {
        {u"0,95"_s, u"0,95"_s, 0.95}, {u"0.9990"_s, u"0,95"_s, 0.95}, // the person's format
        {u"0,2"_s, u"0,95"_s, 0.95},  {u"1,5"_s, u"0,95"_s, 0.95},    // only
        {u"1"_s, u"1"_s, 1.0},        {QString(), u"<none>"_s, -1},
    };
    for (const auto& c : cases) {
        options.setValue(u"txtLearnCutoff"_s, c.typed);
        EXPECT_EQ(LeggiIni(u"Rules"_s, u"LearnCutoff"_s, u"<none>"_s, ini), c.stored)
            << c.typed.toStdString();
        EXPECT_DOUBLE_EQ(options.learnCutoff(), c.cutoff) << c.typed.toStdString();
    }
    // Digits, both separators and backspace (character 8) pass; letters do not.
    for (const QChar key : {QChar(u'7'), QChar(u','), QChar(u'.'), QChar(8)})
        EXPECT_TRUE(options.acceptsKey(u"txtLearnCutoff"_s, key));
    EXPECT_FALSE(options.acceptsKey(u"txtLearnCutoff"_s, u'x'));
    EXPECT_EQ(options.maxLength(u"txtLearnCutoff"_s), 6);
}

} // namespace

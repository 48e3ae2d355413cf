// A session's waits: tasks that wait without nesting, so one session's wait never holds up
// another's.
#include "core/session_waits.h"
#include "core/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

using namespace nettoria;

namespace {

// Runs the event loop until `done` or `ms` have passed.
template <typename Done> void runUntil(Done done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

Task<int> twice(int value) {
    co_return value * 2;
}

Task<long long> sumOfTwice(int count) {
    long long sum = 0;
    for (int i = 0; i < count; ++i)
        sum += co_await twice(i);
    co_return sum;
}

// Waits `seconds` in its own session and notes when it ended.
Task<> sleeper(SessionWaits& waits, int seconds, std::vector<int>& order, int name) {
    co_await waits.Attendi(seconds);
    order.push_back(name);
}

// Takes `turns` turns, each ended by a wake from a timer.
Task<> waker(SessionWaits& waits, int turns, std::vector<int>& order, int name) {
    for (int i = 0; i < turns; ++i) {
        QTimer::singleShot(5, &waits, [&waits] { waits.wake(); });
        const TimeoutSlot slot(waits.timeouts(), 30);
        co_await waits.turn(slot.number());
    }
    order.push_back(name);
}

// Notes the result of a chain of awaits.
Task<> noteSum(long long& result) {
    result = co_await sumOfTwice(1000);
}

// Takes a turn in the event loop first, then sums as above: resumed from the event loop, it
// goes on through a million awaits that end at once.
Task<> sumAfterATurn(SessionWaits& waits, long long& result) {
    co_await waits.yield();
    result = co_await sumOfTwice(1000000);
}

struct TurnLog {
    int turns = 0;
    bool insideWake = false;
    bool resumedInsideWake = false;
};

// Two turns on one slot, noting whether the first resumed inside the wake that ended it.
Task<> twoTurns(SessionWaits& waits, TurnLog& log) {
    const TimeoutSlot slot(waits.timeouts(), 30);
    co_await waits.turn(slot.number());
    log.resumedInsideWake = log.insideWake;
    ++log.turns;
    co_await waits.turn(slot.number());
    ++log.turns;
}

// Yields once, noting whether an event posted before it ran first.
Task<> yieldAfterPosting(SessionWaits& waits, bool& pendingRan, bool& sawPending) {
    QTimer::singleShot(0, &waits, [&pendingRan] { pendingRan = true; });
    co_await waits.yield();
    sawPending = pendingRan;
}

Task<> sleepUntilWoken(SessionWaits& waits, bool& ended) {
    co_await waits.sleep();
    ended = true;
}

Task<> longWait(SessionWaits& waits, bool& ended) {
    co_await waits.Attendi(30);
    ended = true;
}

} // namespace

TEST(SessionWaits, ResultsPassUpAChainWithoutGrowingTheStack) {
    // A million awaits that end at once: each hands control straight back, so the stack
    // stays flat.
    Task<long long> task = sumOfTwice(1000000);
    long long result = 0;
    Task<> top = noteSum(result);
    top.start();
    EXPECT_TRUE(top.done());
    EXPECT_EQ(result, 999000);
    task.start();
    EXPECT_TRUE(task.done());

    SessionWaits waits;
    long long late = 0;
    Task<> afterATurn = sumAfterATurn(waits, late);
    afterATurn.start();
    EXPECT_FALSE(afterATurn.done());
    runUntil([&] { return afterATurn.done(); });
    EXPECT_EQ(late, 1000000LL * 999999);
}

TEST(SessionWaits, ASlowSessionStartedFirstHoldsUpNoFasterOne) {
    SessionWaits slowWaits, fastWaits;
    std::vector<int> order;
    QElapsedTimer clock;
    clock.start();
    Task<> slow = sleeper(slowWaits, 2, order, 1);
    slow.start();
    Task<> fast = waker(fastWaits, 20, order, 2);
    fast.start();
    runUntil([&] { return slow.done() && fast.done(); });
    ASSERT_EQ(order, (std::vector<int>{2, 1}));
    // The slow wait's deadline is wall time: the other session's turns neither stretch it nor
    // cut it short (a whole-second deadline ends between one and two seconds).
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LE(clock.elapsed(), 3500);
    EXPECT_EQ(slowWaits.timeouts().size(), 0);
    EXPECT_EQ(fastWaits.timeouts().size(), 0);
}

TEST(SessionWaits, AWakeEndsATurnOnlyOnceAndFromTheEventLoop) {
    SessionWaits waits;
    TurnLog log;
    Task<> task = twoTurns(waits, log);
    task.start();
    log.insideWake = true;
    waits.wake();
    waits.wake(); // a second wake of the same turn resumes nothing more
    log.insideWake = false;
    runUntil([&] { return log.turns >= 1; });
    EXPECT_FALSE(log.resumedInsideWake);
    // Let any stray resumption happen: the second turn must still be asleep.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(log.turns, 1);
    EXPECT_TRUE(waits.waiting());
    waits.wake();
    runUntil([&] { return task.done(); });
    EXPECT_EQ(log.turns, 2);
}

TEST(SessionWaits, ATurnWithoutDeadlineEndsAfterThePendingEvents) {
    SessionWaits waits;
    bool pendingRan = false;
    bool sawPending = false;
    Task<> task = yieldAfterPosting(waits, pendingRan, sawPending);
    task.start();
    runUntil([&] { return task.done(); });
    EXPECT_TRUE(sawPending);
}

TEST(SessionWaits, ASleepEndsOnlyAtAWake) {
    SessionWaits waits;
    bool ended = false;
    Task<> task = sleepUntilWoken(waits, ended);
    task.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(waits.waiting());
    waits.wake();
    runUntil([&] { return task.done(); });
    EXPECT_TRUE(ended);
}

TEST(SessionWaits, DestroyingSuspendedWorkReleasesItsSlotsAndResumesNothing) {
    SessionWaits waits;
    bool ended = false;
    {
        Task<> task = longWait(waits, ended);
        task.start();
        EXPECT_EQ(waits.timeouts().size(), 1);
        waits.wake();
    }
    EXPECT_EQ(waits.timeouts().size(), 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ended);
}

// The waits: the nested timeout table, and a wait that lets other events run.
#include "core/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace nettoria;

TEST(Waits, TimeoutSlotsNest) {
    ASSERT_EQ(TimeoutSlots(), 0);
    const int outer = AvviaTimeout(60);
    EXPECT_EQ(outer, 1);
    const int inner = AvviaTimeout(60);
    EXPECT_EQ(inner, 2);
    EXPECT_FALSE(TimeoutScaduto(outer));
    EXPECT_FALSE(TimeoutScaduto(inner));
    ChiudiTimeout(inner);
    EXPECT_EQ(TimeoutSlots(), 1);
    ChiudiTimeout(outer);
    EXPECT_EQ(TimeoutSlots(), 0);
}

TEST(Waits, SlotsOutsideTheTableHaveExpiredAndCannotBeReleased) {
    const int slot = AvviaTimeout(60);
    EXPECT_TRUE(TimeoutScaduto(0));
    EXPECT_TRUE(TimeoutScaduto(slot + 1));
    ChiudiTimeout(0);
    ChiudiTimeout(slot + 1);
    EXPECT_EQ(TimeoutSlots(), 1);
    ChiudiTimeout(slot);
    EXPECT_EQ(TimeoutSlots(), 0);
}

TEST(Waits, AnExpiredSlotKeepsReportingAndGoesWithTheSlotAboveIt) {
    const int expired = AvviaTimeout(0);
    EXPECT_TRUE(TimeoutScaduto(expired));
    EXPECT_TRUE(TimeoutScaduto(expired));
    EXPECT_EQ(TimeoutSlots(), 1); // cleared, still in the table
    const int above = AvviaTimeout(60);
    ChiudiTimeout(above);
    // The cleared slot directly beneath went too: the table is empty again.
    EXPECT_EQ(TimeoutSlots(), 0);
}

TEST(Waits, ALiveSlotBeneathSurvivesTheReleaseOfOneAbove) {
    const int outer = AvviaTimeout(60);
    const int middle = AvviaTimeout(0);
    const int inner = AvviaTimeout(60);
    EXPECT_TRUE(TimeoutScaduto(middle));
    ChiudiTimeout(inner);
    EXPECT_EQ(TimeoutSlots(), 1);
    EXPECT_FALSE(TimeoutScaduto(outer));
    ChiudiTimeout(outer);
    EXPECT_EQ(TimeoutSlots(), 0);
}

TEST(Waits, AttendiRunsOtherEventsAndEndsWithinItsSecond) {
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++fired; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    // A whole-second deadline: Attendi(2) lasts at least one second, Attendi(1) may end at
    // once when the next second of the clock is near.
    Attendi(2);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LE(clock.elapsed(), 3500); // room for a busy machine
    EXPECT_GT(fired, 0);
    EXPECT_EQ(TimeoutSlots(), 0);

    clock.restart();
    Attendi(1);
    EXPECT_LE(clock.elapsed(), 2500);

    clock.restart();
    Attendi(0);
    EXPECT_LT(clock.elapsed(), 500);
}

TEST(Waits, AWaitInsideAnEventOfAnotherWaitEndsFirst) {
    int depthSeen = 0;
    QTimer::singleShot(10, qApp, [&] {
        depthSeen = TimeoutSlots();
        Attendi(1);
    });
    Attendi(2);
    EXPECT_EQ(depthSeen, 1);
    EXPECT_EQ(TimeoutSlots(), 0);
}

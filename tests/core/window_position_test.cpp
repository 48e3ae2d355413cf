// A window's place stored in twips in an INI section, read back in pixels.
#include "core/ini_file.h"
#include "core/window_position.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

TEST(WindowPositionTest, MissingSectionKeepsTheCurrentPlace) {
    Sandbox sandbox;
    const QRect current(10, 20, 452, 333);
    // With no LogEventi section in the file, the rectangle passed in comes back unchanged.
    EXPECT_EQ(CaricaPosizione(u"LogEventi"_s, current, sandbox.path(u"nettoria.ini"_s)), current);
}

TEST(WindowPositionTest, SavedPlaceIsStoredInTwipsAndReadBack) {
    Sandbox sandbox;
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    SalvaPosizione(u"LogEventi"_s, QRect(100, 200, 600, 500), ini);

    // Fifteen twips to a pixel: left 100 becomes 1500 and top 200 becomes 3000. The keys go Top,
    // Left, Width, Height, each line ending in CRLF, and reading divides back to the same
    // rectangle.
    EXPECT_EQ(readFile(ini),
              "[LogEventi]\r\nTop=3000\r\nLeft=1500\r\nWidth=9000\r\nHeight=7500\r\n");
    EXPECT_EQ(CaricaPosizione(u"LogEventi"_s, QRect(0, 0, 1, 1), ini), QRect(100, 200, 600, 500));
}

TEST(WindowPositionTest, UnreadableValuesKeepThatPartOfTheCurrentPlace) {
    Sandbox sandbox;
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    ScriviIni(u"LogEventi"_s, u"Left"_s, u"abc"_s, ini);
    ScriviIni(u"LogEventi"_s, u"Top"_s, u"1e40"_s, ini);
    ScriviIni(u"LogEventi"_s, u"Width"_s, u"7507.5"_s, ini); // a single-precision text
    ScriviIni(u"LogEventi"_s, u"Height"_s, u"-150"_s, ini);

    // Each key falls back on its own: "abc" and "1e40" leave left 7 and top 8 as given, 7507.5 /
    // 15 = 500.5 gives a width of 501, and -150 gives a height of -10, taken although negative.
    EXPECT_EQ(CaricaPosizione(u"LogEventi"_s, QRect(7, 8, 9, 10), ini), QRect(7, 8, 501, -10));
}

// The screen's free part of 1280 x 800 at a scale of 1.5, below a task bar.
TEST(WindowPositionTest, AFrameIsKeptOnTheAvailableScreen) {
    const QRect available(0, 0, 853, 516);
    const struct {
        const char* what;
        QRect frame;
        QRect kept;
    } cases[] = {
        {"on screen: unchanged", QRect(100, 50, 400, 300), QRect(100, 50, 400, 300)},
        {"off the right and bottom", QRect(700, 400, 400, 300), QRect(453, 216, 400, 300)},
        {"title above the screen", QRect(10, -40, 400, 300), QRect(10, 0, 400, 300)},
        {"on a screen no longer there", QRect(-2000, 900, 300, 200), QRect(0, 316, 300, 200)},
        {"taller than the screen", QRect(50, -30, 755, 649), QRect(50, 0, 755, 516)},
        {"larger both ways", QRect(0, 0, 960, 600), QRect(0, 0, 853, 516)},
    };
    // Traced for one case: 700 + 400 passes the right edge at 853, so x moves to 853 - 400 = 453,
    // and 400 + 300 passes 516, so y becomes 216. A side longer than the screen is cut to the
    // screen's length and starts at its edge.
    for (const auto& c : cases)
        EXPECT_EQ(KeptOnScreen(c.frame, available), c.kept) << c.what;
    // A screen that does not start at 0, 0 (the second of two).
    EXPECT_EQ(KeptOnScreen(QRect(0, 0, 200, 100), QRect(1280, 24, 1024, 744)),
              QRect(1280, 24, 200, 100));
}

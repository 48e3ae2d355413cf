/*
 * Tests TrayActivity, which chooses the tray image, runs the working animation, flashes after spam
 * and plays the spam sound. Rig feeds its option getters from plain fields and logs each
 * imageChanged emission in the fake UI port's shown list. Sounds and beeps land in the same list,
 * so order is checked across both. Tests drive the timers by calling their tick methods directly
 * rather than waiting on the event loop.
 */
#include "core/tray_activity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// The activity model with its inputs as plain fields; images and the port's sounds land in
// one list, in the order they happened.
struct Rig {
    test::Sandbox box;
    test::FakeUiPort ui;
    bool sound = false;
    bool flash = false;
    bool spam = false;
    // The fourth callback clears spam, which is why every ResetIcon case expects rig.spam to end
    // false.
    TrayActivity activity{ui,
                          {[this] { return sound; }, [this] { return flash; },
                           [this] { return spam; }, [this] { spam = false; }, box.folder()}};

    Rig() {
        QObject::connect(&activity, &TrayActivity::imageChanged, &activity, [this](TrayImage i) {
            // The image is logged as its enum number, so "image:0" is the default image and
            // "image:8" the flashing one.
            ui.shown << u"image:"_s + QString::number(static_cast<int>(i));
        });
    }
    // When this file exists the sound entry carries its path; without it the cases expect "beep".
    QString wav() const { return box.path(u"spam.wav"_s); }
};

const QString kDefault = u"image:0"_s;

TEST(TrayActivityTest, ResetIconGivesTheIndicationTheOptionsAsk) {
    struct Case {
        bool sound, flash, spam, wavPresent, flashingBefore;
        QStringList shown; // after the default image
        bool flashingAfter;
    };
    const QString sound = u"sound:"_s;
    // Each row reads: sound, flash, spam, wav present, flashing before; then what follows the
    // default image, and whether flashing is on after. Sound and flashing start only when spam is
    // set.
    const QList<Case> cases = {
        {false, false, true, true, false, {}, false},
        {true, false, true, true, false, {sound}, false},
        {true, false, true, false, false, {u"beep"_s}, false},
        {true, false, false, true, false, {}, false},
        {false, true, true, true, false, {}, true},
        {true, true, true, true, false, {sound}, true},
        {true, true, true, false, false, {u"beep"_s}, true},
        // A click or the end of the session: flashing stops, without a sound.
        {true, true, false, true, true, {}, false},
        // Without chkFlash the flashing timer is left as it was.
        {false, false, false, true, true, {}, true},
        {true, false, true, true, true, {sound}, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.wavPresent)
            test::writeFile(rig.wav(), "RIFF");
        if (c.flashingBefore) {
            // A first ResetIcon with flash and spam starts the flashing. The log is then cleared,
            // so only the case's own output is compared.
            rig.flash = true;
            rig.spam = true;
            rig.activity.ResetIcon();
            rig.ui.shown.clear();
        }
        rig.sound = c.sound;
        rig.flash = c.flash;
        rig.spam = c.spam;
        rig.activity.setWorking(true);
        rig.activity.ResetIcon();

        QStringList expected{kDefault};
        for (const QString& s : c.shown)
            expected << (s == sound ? sound + rig.wav() : s);
        SCOPED_TRACE(testing::Message()
                     << "sound " << c.sound << " flash " << c.flash << " spam " << c.spam << " wav "
                     << c.wavPresent << " flashing " << c.flashingBefore);
        EXPECT_EQ(rig.ui.shown, expected);
        EXPECT_EQ(rig.activity.tmrSpamReceived().isActive(), c.flashingAfter);
        EXPECT_FALSE(rig.spam);
        // ResetIcon always stops the working animation and shows the default image, whatever the
        // options.
        EXPECT_FALSE(rig.activity.tmrWorking().isActive());
        EXPECT_EQ(rig.activity.image(), TrayImage::Default);
    }
}

TEST(TrayActivityTest, AnimationFramesAndIntervals) {
    Rig rig;
    rig.activity.setWorking(true);
    EXPECT_TRUE(rig.activity.tmrWorking().isActive());
    // The animation starts at 500 ms. From then on each tick sets the interval for the next one.
    EXPECT_EQ(rig.activity.tmrWorking().interval(), 500); // before the very first tick
    EXPECT_EQ(rig.activity.state(), TrayActivity::State::Working);

    // Frames cycle 0 to 5. Reaching frame 4 or frame 0 sets a 600 ms pause; every other frame sets
    // 300 ms.
    const QList<std::pair<int, int>> expected = {{1, 300}, {2, 300}, {3, 300}, {4, 600},
                                                 {5, 300}, {0, 600}, {1, 300}};
    for (const auto& [frame, interval] : expected) {
        rig.activity.tmrWorkingTick();
        EXPECT_EQ(rig.activity.Fotogramma(), frame);
        EXPECT_EQ(rig.activity.image(),
                  static_cast<TrayImage>(static_cast<int>(TrayImage::Checking0) + frame));
        EXPECT_EQ(rig.activity.tmrWorking().interval(), interval);
    }

    // A new session goes on from where the last one stopped, with the interval last set.
    rig.activity.tmrWorkingTick(); // frame 2
    rig.activity.tmrWorkingTick(); // frame 3
    rig.activity.ResetIcon();
    EXPECT_EQ(rig.activity.state(), TrayActivity::State::Idle);
    rig.activity.setWorking(true);
    // The interval is still the 300 ms set when frame 3 was reached.
    EXPECT_EQ(rig.activity.tmrWorking().interval(), 300);
    rig.activity.tmrWorkingTick();
    EXPECT_EQ(rig.activity.Fotogramma(), 4);
}

TEST(TrayActivityTest, FlashingAlternatesAndStopsTheAnimation) {
    Rig rig;
    rig.flash = true;
    rig.spam = true;
    rig.activity.ResetIcon();
    // Flashing runs at 300 ms per tick.
    EXPECT_EQ(rig.activity.tmrSpamReceived().interval(), 300);
    EXPECT_EQ(rig.activity.state(), TrayActivity::State::Flashing);

    rig.activity.setWorking(true); // an SMTP session during the flashing
    rig.ui.shown.clear();
    rig.activity.tmrSpamReceivedTick();
    // While flashing, each tick toggles Lampeggio and the working animation timer stays stopped.
    EXPECT_TRUE(rig.activity.Lampeggio());
    EXPECT_FALSE(rig.activity.tmrWorking().isActive());
    rig.activity.tmrSpamReceivedTick();
    EXPECT_FALSE(rig.activity.Lampeggio());
    rig.activity.tmrSpamReceivedTick();
    EXPECT_EQ(rig.ui.shown, (QStringList{kDefault, u"image:8"_s, kDefault}));
}

TEST(TrayActivityTest, StartUpImages) {
    Rig rig;
    // The startup image is image 1. Ending startup returns to the default image and Idle, even
    // though setWorking was called meanwhile.
    rig.activity.showStartup();
    EXPECT_EQ(rig.activity.state(), TrayActivity::State::Starting);
    EXPECT_EQ(rig.activity.image(), TrayImage::Startup);
    rig.activity.setWorking(true);
    rig.activity.endStartup();
    EXPECT_EQ(rig.activity.state(), TrayActivity::State::Idle);
    EXPECT_EQ(rig.ui.shown, (QStringList{u"image:1"_s, kDefault}));
}

} // namespace
} // namespace nettoria

#include "core/text.h"
#include "platform/instance_lock.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// Starts a second copy that takes the folder's lock; returns its first line of output.
QString startCopy(QProcess& copy, const QString& folder) {
    // The helper is built beside this test program.
    copy.start(QCoreApplication::applicationDirPath() + u"/instance_lock_helper", {folder});
    if (!copy.waitForStarted(10000) || !copy.waitForReadyRead(10000))
        return u"no answer"_s;
    return QString::fromUtf8(copy.readLine()).trimmed();
}

} // namespace

TEST(InstanceLockTest, OnlyOneLiveCopyHoldsTheFolder) {
    Sandbox box;
    QProcess other;
    ASSERT_EQ(startCopy(other, box.folder()), u"acquired"_s);

    InstanceLock mine(box.folder());
    EXPECT_FALSE(mine.acquire());
    EXPECT_TRUE(mine.heldByAnother());

    other.closeWriteChannel(); // the other copy ends normally
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_TRUE(mine.acquire());
    EXPECT_TRUE(mine.acquire()); // asking again while holding it

    QProcess third;
    EXPECT_EQ(startCopy(third, box.folder()), u"busy"_s);
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 1);
}

TEST(InstanceLockTest, LockOfADeadCopyIsTakenOver) {
    Sandbox box;
    QProcess crashed;
    ASSERT_EQ(startCopy(crashed, box.folder()), u"acquired"_s);
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(box.path(u"nettoria.lock"_s)));

    InstanceLock mine(box.folder());
    EXPECT_TRUE(mine.acquire());
}

TEST(InstanceLockTest, ReleasedWhenTheHolderGoesAway) {
    Sandbox box;
    {
        InstanceLock first(box.folder());
        ASSERT_TRUE(first.acquire());
    }
    QProcess next;
    EXPECT_EQ(startCopy(next, box.folder()), u"acquired"_s);
    next.closeWriteChannel();
    next.waitForFinished(10000);
}

// A lock that cannot be made is no second copy: the caller learns why.
TEST(InstanceLockTest, AFolderWithoutRoomIsNoSecondCopy) {
    InstanceLock lock(u"/nonexistent/nettoria-folder"_s);
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.heldByAnother());
    EXPECT_EQ(lock.errorString(), u"No such file or directory"_s);
}

/*
 * Checks how the CPU and OS banner lines are built from raw /proc-style text and kernel release
 * strings, and checks the live lines of the running system. CpuBannerFrom takes cpuinfo, meminfo,
 * the machine name and a byte count. OsBannerFrom takes the system name and release.
 */
#include "core/text.h"
#include "platform/sys_info.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;

TEST(SysInfoTest, CpuLineFromProcessorNameAndMemory) {
    // Only the first "model name" is used. It is upper-cased and its run of spaces collapsed to
    // one.
    const QByteArray cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                               "model name\t: Intel(R) Core(TM) i7-8550U CPU   @ 1.80GHz\n"
                               "processor\t: 1\nmodel name\t: other\n";
    // Shown RAM is one more than whole mebibytes: 16318508 kB / 1024 is 15936 whole, shown as
    // 15937.
    const QByteArray meminfo = "MemTotal:       16318508 kB\nMemFree:         1000 kB\n";
    EXPECT_EQ(CpuBannerFrom(cpuinfo, meminfo, u"x86_64"_s, 0),
              u"CPU: INTEL(R) CORE(TM) I7-8550U CPU @ 1.80GHZ, 15937Mb RAM"_s);

    const struct {
        QString machine;
        QString name;
    } byMachine[] = {
        {u"i386"_s, u"80386"_s}, {u"i486"_s, u"80486"_s},      {u"i586"_s, u"Pentium"_s},
        {u"i686"_s, u"80686"_s}, {u"aarch64"_s, u"AARCH64"_s}, {QString(), u"Unknown"_s},
    };
    for (const auto& c : byMachine) {
        // With no "model name", the machine name picks the label, and an empty one gives
        // "Unknown". With empty meminfo the byte count is used: 134217728 bytes is 128 MiB, shown
        // as 129.
        EXPECT_EQ(CpuBannerFrom("Processor\t: ARMv7\n", QByteArray(), c.machine, 134217728),
                  u"CPU: "_s + c.name + u", 129Mb RAM");
    }
}

TEST(SysInfoTest, OsLineFromKernelRelease) {
    const struct {
        QString release;
        QString line;
    } cases[] = {
        {u"6.1.0-18-amd64"_s, u"OS: Linux 6.1 build 0-18-amd64"_s},
        {u"5.15.0-91-generic"_s, u"OS: Linux 5.15 build 0-91-generic"_s},
        {u"6.7.4-arch1-1"_s, u"OS: Linux 6.7 build 4-arch1-1"_s},
        {u"6.8-rc1"_s, u"OS: Linux 6.8 build rc1"_s},
        {u"5.10"_s, u"OS: Linux 5.10 build "_s},
        {u"strano"_s, u"OS: Linux strano build "_s},
    };
    // The first two dotted numbers form the version and the rest is the build. "6.8-rc1" splits at
    // the dash. A release with nothing after the version, or one not in that form, leaves the
    // build empty.
    for (const auto& c : cases)
        EXPECT_EQ(OsBannerFrom(u"Linux"_s, c.release), c.line);
}

TEST(SysInfoTest, LinesOfThisSystem) {
    EXPECT_TRUE(
        QRegularExpression(u"^CPU: \\S.*, [1-9]\\d*Mb RAM$"_s).match(BannerCpu()).hasMatch())
        << BannerCpu().toStdString();
    // Runs against the live system and expects a Linux kernel.
    EXPECT_TRUE(QRegularExpression(u"^OS: Linux \\d+\\.\\d+ build "_s).match(BannerOs()).hasMatch())
        << BannerOs().toStdString();
}

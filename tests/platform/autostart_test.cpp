#include "core/text.h"
#include "platform/autostart.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

TEST(AutoStartTest, EntryLivesInTheUsersConfigFolder) {
    test::Sandbox sandbox;
    EXPECT_EQ(AutoStartFile(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/nettoria.desktop");
}

TEST(AutoStartTest, ExecHoldsTheQuotedProgramPath) {
    struct Case {
        QString program;
        QByteArray tryExec;
        QByteArray exec;
    };
    const std::vector<Case> cases = {
        {u"/usr/bin/nettoria"_s, "/usr/bin/nettoria", R"("/usr/bin/nettoria")"},
        {u"/opt/my apps/nettoria"_s, "/opt/my apps/nettoria", R"("/opt/my apps/nettoria")"},
        // Inside the quotes " ` $ \ take a backslash, and every backslash is then doubled
        // as in any string value; % is doubled so it is no field code.
        {u"/home/a\"b`c$d\\e%f/nettoria"_s, R"(/home/a"b`c$d\\e%f/nettoria)",
         R"("/home/a\\"b\\`c\\$d\\\\e%%f/nettoria")"},
        {u"/tmp/new\nline"_s, R"(/tmp/new\nline)", R"("/tmp/new\nline")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.program));
        test::Sandbox sandbox;
        writeAutoStart(c.program);
        EXPECT_EQ(test::readFile(AutoStartFile()), "[Desktop Entry]\nType=Application\n"
                                                   "Name=Nettoria\nTryExec=" +
                                                       c.tryExec + "\nExec=" + c.exec + "\n");
    }
}

// What a desktop session starts from the entry, read by GLib's launcher (gio launch).
class AutoStartLaunchTest : public testing::Test {
protected:
    test::Sandbox sandbox;
    // A stand-in for the program that writes the arguments it was given, one a line.
    QString program = sandbox.path(u"a dir/nettoria"_s);
    QString received = sandbox.path(u"received"_s);

    void SetUp() override {
        test::writeFile(program,
                        "#!/bin/sh\n"
                        "out=\"$(dirname \"$0\")/../received\"\n"
                        "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The exit status of `gio launch` on the entry; the program has ended when it returns.
    int launch() {
        QProcess gio;
        gio.start(u"gio"_s, {u"launch"_s, AutoStartFile()});
        EXPECT_TRUE(gio.waitForFinished(10000));
        return gio.exitCode();
    }
};

TEST_F(AutoStartLaunchTest, TheSessionStartsTheProgramOnItsFolder) {
    for (const QString& folder : {u"/home/mario/posta filtrata"_s,
                                  u"/tmp/\"quoted\" 'single' $HOME `date` %u %% \\back\\slash"_s}) {
        SCOPED_TRACE(qPrintable(folder));
        QFile::remove(received);
        writeAutoStart(program, {u"--folder"_s, folder});
        ASSERT_EQ(launch(), 0);
        ASSERT_TRUE(test::pumpUntil([this] { return QFileInfo::exists(received); }));
        EXPECT_EQ(test::readFile(received), "--folder\n" + folder.toUtf8() + "\n");
    }
}

TEST_F(AutoStartLaunchTest, AnEntryWhoseProgramIsGoneStartsNothing) {
    writeAutoStart(program);
    QFile::remove(program);
    EXPECT_NE(launch(), 0);
    EXPECT_FALSE(QFileInfo::exists(received));
}

TEST(AutoStartTest, RemovalDeletesOnlyTheEntry) {
    test::Sandbox sandbox;
    writeAutoStart(u"/usr/bin/nettoria"_s);
    const QString other = QFileInfo(AutoStartFile()).absolutePath() + u"/other.desktop";
    test::writeFile(other, "[Desktop Entry]\n");
    RimuoviAutoStart();
    EXPECT_FALSE(QFile::exists(AutoStartFile()));
    EXPECT_TRUE(QFile::exists(other));
    RimuoviAutoStart(); // nothing there: no error
}

} // namespace
} // namespace nettoria

#include "core/text.h"
#include "platform/autostart.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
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
        QByteArray exec;
    };
    const std::vector<Case> cases = {
        {u"/usr/bin/nettoria"_s, R"(Exec="/usr/bin/nettoria")"},
        {u"/opt/my apps/nettoria"_s, R"(Exec="/opt/my apps/nettoria")"},
        // Inside the quotes " ` $ \ take a backslash, and every backslash is then doubled
        // as in any string value; % is doubled so it is no field code.
        {u"/home/a\"b`c$d\\e%f/nettoria"_s, R"(Exec="/home/a\\"b\\`c\\$d\\\\e%%f/nettoria")"},
        {u"/tmp/new\nline"_s, R"(Exec="/tmp/new\nline")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.program));
        test::Sandbox sandbox;
        writeAutoStart(c.program);
        EXPECT_EQ(test::readFile(AutoStartFile()), "[Desktop Entry]\nType=Application\n"
                                                   "Name=Nettoria\n" +
                                                       c.exec + "\n");
    }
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

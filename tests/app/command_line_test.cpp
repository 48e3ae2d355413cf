// Both programs' command lines, run as a newcomer would type them: --help, --version, -remove
// and every wrong command line end at once with their status, need no screen, and touch
// nothing (no folder, no autostart entry; a program that ended binds no port).
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria::test;

namespace {

// Parameterised by the program's file name, so each test below runs once against nettoria and once
// against nettoriad.
class CommandLineTest : public testing::TestWithParam<QString> {
protected:
    // A fresh empty folder for each test that the run points HOME at, so homeContents can prove
    // that a command created nothing.
    QTemporaryDir home;

    struct Run {
        int status = -1;
        QString out;
        QString err;
    };
    // The program on a fresh home, without a screen or any of the program's variables.
    Run run(const QStringList& args) const {
        // The XDG and NETTORIA_FOLDER variables are removed so that every default location comes
        // from HOME. The display variables and QT_QPA_PLATFORM are removed so that a command
        // trying to open a window would find no screen.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "NETTORIA_FOLDER", "DISPLAY",
                                 "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"HOME"_s, home.path());
        QProcess process;
        process.setProcessEnvironment(environment);
        // binDir comes from the test support.
        process.start(binDir() + u'/' + GetParam(), args);
        Run result;
        // A hung program is killed after 10 s so the suite goes on. The result keeps status -1 and
        // empty output, so the caller's expectations fail too.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "still running: " << args.join(u' ').toStdString();
            return result;
        }
        result.status = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // Everything below the home folder.
    QStringList homeContents() const {
        QStringList paths;
        // Hidden is needed to see ".config". Subdirectories lists nested entries, which come back
        // relative to home, such as ".config/autostart".
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << QDir(home.path()).relativeFilePath(it.next());
        return paths;
    }
};

TEST_P(CommandLineTest, HelpListsEveryOptionInItalian) {
    for (const QString& help : {u"--help"_s, u"-h"_s}) {
        const Run result = run({help});
        EXPECT_EQ(result.status, 0);
        // The first line of the usage names the program that printed it, so each of the two
        // binaries is checked under its own name.
        EXPECT_TRUE(result.out.startsWith(u"Uso: "_s + GetParam() + u" [--folder CARTELLA]\n"))
            << result.out.toStdString();
        // Some entries end in a space so they match only the option's own line. For example,
        // "--lines N" alone would also match the "[--lines N]" inside the --classify line.
        for (const QString& option :
             {u"--folder CARTELLA"_s, u"-remove "_s,
              u"--classify [--lines N] [--score] PERCORSO..."_s, u"--lines N "_s, u"--score "_s,
              u"--learn-spam PERCORSO... [--learn-ham PERCORSO...]"_s, u"--unlearn PERCORSO..."_s,
              u"--wizard [--level N [--smtp SERVER[:PORTA]] [--learn]]"_s, u"--level N "_s,
              u"--smtp SERVER[:PORTA]"_s, u"--learn "_s, u"-h, --help "_s, u"-v, --version "_s,
              u"Comandi:"_s})
            EXPECT_TRUE(result.out.contains(option)) << option.toStdString();
        EXPECT_TRUE(result.err.isEmpty());
    }
    EXPECT_EQ(homeContents(), QStringList());
}

TEST_P(CommandLineTest, VersionPrintsTheVersion) {
    // The --folder path is given but must not be created, because --version ends before anything
    // touches the disk.
    const Run result = run({u"--folder"_s, home.filePath(u"posta"_s), u"--version"_s});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, u"Nettoria 2.3.71c\n"_s);
    EXPECT_EQ(homeContents(), QStringList());
}

TEST_P(CommandLineTest, AWrongCommandLineIsRefusedWithTheUsage) {
    const struct {
        QStringList args;
        QString error;
    } cases[] = {
        {{u"--bogus"_s}, u"opzione sconosciuta: --bogus"_s},
        {{u"--folder"_s, u"x"_s, u"-bogus=1"_s}, u"opzione sconosciuta: -bogus"_s},
        // The switch is exact, and the whole command line.
        {{u"-REMOVE"_s}, u"opzione sconosciuta: -REMOVE"_s},
        {{u"-remove"_s, u"now"_s}, u"-remove va usato da solo"_s},
        {{u"now"_s}, u"argomento inatteso: now"_s},
        {{u"--folder"_s}, u"manca la cartella dopo --folder"_s},
        {{u"--smtp"_s}, u"manca il valore dopo --smtp"_s},
        {{u"--lines"_s, u"4"_s}, u"--lines si usa solo con --classify"_s},
        {{u"--classify"_s, u"--wizard"_s}, u"--classify e --wizard non si possono usare insieme"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Run result = run(c.args);
        // Status 2 marks a refused command line. The error line comes first, prefixed with the
        // program's name, and is followed by the usage and a pointer to --help, all on stderr.
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.startsWith(GetParam() + u": " + c.error + u'\n'))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(u"Uso: "_s + GetParam()));
        EXPECT_TRUE(result.err.contains(GetParam() + u" --help\n"));
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_EQ(homeContents(), QStringList());
}

TEST_P(CommandLineTest, RemoveDeletesTheAutostartEntryAlone) {
    // An autostart entry is planted under the fresh HOME. After -remove, only the folders above it
    // may remain, so no data folder was created either.
    const QString entry = home.filePath(u".config/autostart/nettoria.desktop"_s);
    writeFile(entry, "[Desktop Entry]\n");
    const Run result = run({u"-remove"_s});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(homeContents(), QStringList({u".config"_s, u".config/autostart"_s}));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, CommandLineTest,
                         testing::Values(u"nettoria"_s, u"nettoriad"_s),
                         [](const testing::TestParamInfo<QString>& info) {
                             return info.param.toStdString();
                         });

} // namespace

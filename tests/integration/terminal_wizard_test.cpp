// nettoriad --wizard as a process: the questions on a pseudo-terminal, the form for scripts,
// and the refusal without a terminal, checked against nettoria.ini.
#include "core/ini_file.h"
#include "core/text.h"
#include "dialup/nm_mock.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// No NetworkManager for these runs: the phone book is empty.
const char kNoBus[] = "unix:path=/nonexistent/bus";

class TerminalWizardTest : public ::testing::Test {
protected:
    Sandbox sandbox;

    QString ini() const { return sandbox.path(u"nettoria.ini"_s); }
    QString get(const QString& key, const QString& section = u"Nettoria"_s) const {
        return LeggiIni(section, key, u"<missing>"_s, ini());
    }
    QStringList wizardArgs(const QStringList& more = {}) const {
        return QStringList{u"--folder"_s, sandbox.folder(), u"--wizard"_s} + more;
    }

    struct Run {
        int status = -1;
        QByteArray output;
    };
    // nettoriad on a pseudo-terminal fed with `input`, with NetworkManager at `bus` (and
    // `home` as the home folder when given); everything it wrote.
    Run onTerminal(const QStringList& args, const QByteArray& input, const QByteArray& bus = kNoBus,
                   const QByteArray& home = {}) const {
        Run run;
        int master = -1;
        const QByteArray program = (binDir() + u"/nettoriad").toLocal8Bit();
        std::vector<QByteArray> argBytes;
        for (const QString& arg : args)
            argBytes.push_back(arg.toLocal8Bit());
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (QByteArray& arg : argBytes)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0)
            return run;
        if (pid == 0) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.constData(), 1);
            if (!home.isEmpty())
                ::setenv("HOME", home.constData(), 1);
            ::execv(program.constData(), argv.data());
            ::_exit(127);
        }
        [[maybe_unused]] const auto written = ::write(master, input.constData(), input.size());
        const QDeadlineTimer deadline(30000);
        for (;;) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 200) > 0) {
                char buffer[4096];
                const auto n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break; // the terminal closed with the program
                run.output.append(buffer, n);
            } else if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
        ::close(master);
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    // nettoriad with standard input from a pipe (and `home` as the home folder when given).
    Run withoutTerminal(const QStringList& args, const QString& home = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, QString::fromLatin1(kNoBus));
        if (!home.isEmpty())
            env.insert(u"HOME"_s, home);
        process.setProcessEnvironment(env);
        process.start(binDir() + u"/nettoriad", args);
        process.closeWriteChannel();
        Run run;
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
            run.status = process.exitCode();
        run.output = process.readAllStandardOutput() + process.readAllStandardError();
        return run;
    }
};

TEST_F(TerminalWizardTest, AsksOnTheTerminalAndStoresTheAnswers) {
    // The default server, a wrong level then level 0, and "S" by default at the end.
    const Run run = onTerminal(wizardArgs(), "smtp.casa.it:2525\n7\n0\n\n");
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("Quale tipo di connessione alla rete utilizzi?"));
    EXPECT_TRUE(run.output.contains("Server predefinito di posta in uscita (SMTP) []: "));
    EXPECT_TRUE(run.output.contains("Rispondere con un numero da 0 a 2."));
    EXPECT_TRUE(run.output.contains("Basso livello di protezione"));
    EXPECT_TRUE(run.output.contains(
        "Le impostazioni sono state registrate e sono attive, buona lotta allo spam!"));
    EXPECT_EQ(get(u"Wizard"_s), u"1");
    EXPECT_EQ(get(u"WizardLevel"_s), u"0");
    EXPECT_EQ(get(u"DefaultSMTP"_s), u"smtp.casa.it:2525");
    EXPECT_EQ(get(u"RAS"_s), u"0");
    EXPECT_EQ(get(u"MaxDest"_s, u"Rules"_s), u"0");
    EXPECT_EQ(get(u"CheckTLD"_s, u"Rules"_s), u"0");
}

// A home folder whose Thunderbird profile holds one spam message in its Junk folder.
QString homeWithJunk(const Sandbox& sandbox) {
    const QString home = sandbox.path(u"../home"_s);
    writeFile(home + u"/.thunderbird/profiles.ini"_s, "[Profile0]\nIsRelative=1\nPath=p\n");
    writeFile(home + u"/.thunderbird/p/Mail/Local Folders/Junk"_s,
              "From - Mon Oct  7 10:00:00 2002\nFrom: a@spam.example\nSubject: pills\n\nbuy\n");
    return home;
}

TEST_F(TerminalWizardTest, OffersToLearnFromTheMailProgramAndWaitsForIt) {
    const QString home = homeWithJunk(sandbox);
    // A server, level 2 by default, "S" to store, then yes to learning.
    const Run run = onTerminal(wizardArgs(), "smtp.casa.it\n\n\ns\n", kNoBus, home.toLocal8Bit());
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("Impara dalla posta di Thunderbird")) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[s/N]: "));
    EXPECT_TRUE(run.output.contains("Appresi 1 messaggi spam e 0 legittimi."));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(u"tokens.db"_s)));
}

TEST_F(TerminalWizardTest, DialupAsksForEachEntrysServerUntilOneIsGiven) {
    NmMock nm;
    ASSERT_TRUE(nm.ok()) << "dbus-daemon or python3-dbusmock did not start";
    nm.addProfile(u"Casa"_s);
    nm.addProfile(u"Ufficio"_s);
    // Dial-up (the default while "RAS" is on) with no server: refused, asked again; then a
    // server for the second entry, level 2 by default, and "S".
    const Run run =
        onTerminal(wizardArgs(), "\n\n\n\n\nsmtp.ufficio.it\n\n\n", nm.address().toLocal8Bit());
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("  1 - Connessione remota via modem"));
    EXPECT_TRUE(run.output.contains("Scelta [1]: "));
    EXPECT_TRUE(run.output.contains("Quando sono connesso a Casa uso il server di posta in uscita "
                                    "(SMTP) []: "));
    EXPECT_EQ(run.output.count("Non hai definito alcun server SMTP!"), 1);
    EXPECT_EQ(get(u"Ufficio"_s, u"RAS"_s).section(u'|', 0, 0), u"smtp.ufficio.it");
    EXPECT_EQ(get(u"Casa"_s, u"RAS"_s), u"<missing>");
    EXPECT_EQ(get(u"RAS"_s), u"<missing>"); // on by default, and left on
    EXPECT_EQ(get(u"WizardLevel"_s), u"2");
}

// Only a host name or an IP address, with an optional port, is taken as a server.
TEST_F(TerminalWizardTest, AServerThatIsNoHostIsAskedAgain) {
    const QByteArray bad[] = {"bad host name!",      "a;b", "-rf",
                              QByteArray(3000, 'a'), "a=b", "smtp.casa.it:0"};
    QByteArray input;
    for (const QByteArray& answer : bad)
        input += answer + '\n';
    const Run run = onTerminal(wizardArgs(), input + "[::1]:2525\n1\n\n");
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_EQ(run.output.count("Server non valido: scrivere il nome o l'indirizzo IP del server"),
              std::size(bad));
    EXPECT_EQ(get(u"DefaultSMTP"_s), u"[::1]:2525");
}

// The servers of the dial-up entries are written with the rest, once confirmed: a "n" or
// the end of the input leaves them unwritten.
TEST_F(TerminalWizardTest, DialupServersWaitForTheConfirmation) {
    NmMock nm;
    ASSERT_TRUE(nm.ok()) << "dbus-daemon or python3-dbusmock did not start";
    nm.addProfile(u"Casa"_s);
    nm.addProfile(u"Ufficio"_s);
    // Dial-up, a server for "Casa" only, level 2; then the answer to the last question.
    for (const QByteArray end : {"n\n", "\x04"}) {
        SCOPED_TRACE(end.constData());
        const Run run =
            onTerminal(wizardArgs(), "\nsmtp.casa.it\n\n\n" + end, nm.address().toLocal8Bit());
        EXPECT_EQ(run.status, 1) << run.output.constData();
        EXPECT_TRUE(run.output.contains("Registrare le impostazioni?"));
        EXPECT_FALSE(QFileInfo::exists(ini()));
    }
    const Run run = onTerminal(wizardArgs(), "\nsmtp.casa.it\n\n\n\n", nm.address().toLocal8Bit());
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_EQ(get(u"Casa"_s, u"RAS"_s).section(u'|', 0, 0), u"smtp.casa.it");
    EXPECT_EQ(get(u"Ufficio"_s, u"RAS"_s), u"<missing>");
    EXPECT_EQ(get(u"Wizard"_s), u"1");
}

TEST_F(TerminalWizardTest, TheEndOfTheInputWritesNothing) {
    const Run run = onTerminal(wizardArgs(), "smtp.casa.it\n\x04");
    EXPECT_EQ(run.status, 1) << run.output.constData();
    EXPECT_TRUE(run.output.contains("Configurazione guidata interrotta."));
    EXPECT_EQ(get(u"Wizard"_s), u"<missing>");
    EXPECT_EQ(get(u"DefaultSMTP"_s), u"<missing>");
}

TEST_F(TerminalWizardTest, AppliesALevelFromTheArguments) {
    Run run =
        withoutTerminal(wizardArgs({u"--level"_s, u"1"_s, u"--smtp"_s, u"mail.example.it"_s}));
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("buona lotta allo spam!"));
    EXPECT_EQ(get(u"WizardLevel"_s), u"1");
    EXPECT_EQ(get(u"DefaultSMTP"_s), u"mail.example.it");
    EXPECT_EQ(get(u"MaxDest"_s, u"Rules"_s), u"30");
    EXPECT_EQ(get(u"SaveHeaders"_s), u"1");

    // Level 2 after level 1, the server kept.
    run = withoutTerminal(wizardArgs({u"--level"_s, u"2"_s}));
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_EQ(get(u"WizardLevel"_s), u"2");
    EXPECT_EQ(get(u"DefaultSMTP"_s), u"mail.example.it");
    EXPECT_EQ(get(u"MaxDest"_s, u"Rules"_s), u"10");
    EXPECT_EQ(get(u"SaveHeaders"_s), u"0");
    EXPECT_EQ(get(u"SaveKilled"_s), u"1");
}

// The form for scripts asks nothing, not even to learn, and learns when told to.
TEST_F(TerminalWizardTest, TheFormForScriptsLearnsOnlyWhenTold) {
    const QString home = homeWithJunk(sandbox);
    Run run = withoutTerminal(wizardArgs({u"--level"_s, u"2"_s}), home);
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_FALSE(run.output.contains("Impara dalla posta")) << run.output.constData();
    EXPECT_FALSE(run.output.contains("Vuoi")) << run.output.constData();
    EXPECT_FALSE(run.output.contains("Appresi"));

    run = withoutTerminal(wizardArgs({u"--level"_s, u"2"_s, u"--learn"_s}), home);
    ASSERT_EQ(run.status, 0) << run.output.constData();
    EXPECT_FALSE(run.output.contains("Vuoi")) << run.output.constData();
    EXPECT_TRUE(run.output.contains("Appresi 1 messaggi spam e 0 legittimi."))
        << run.output.constData();
}

TEST_F(TerminalWizardTest, RefusesWithoutATerminalOrWithBadArguments) {
    const struct {
        QStringList args;
        QByteArray error;
    } cases[] = {
        {{}, "--wizard asks its questions on a terminal"},
        {{u"--level"_s, u"3"_s}, "--level takes 0, 1 or 2"},
        {{u"--level"_s}, "--level needs a value"},
        {{u"--smtp"_s, u"x.it"_s}, "--smtp goes with --level"},
        {{u"--learn"_s}, "--learn goes with --level"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, u"x.it:99999"_s}, "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, u"a;b"_s}, "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, u"-rf"_s}, "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, u"a=b"_s}, "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, u"bad host name!"_s},
         "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--smtp"_s, QString(3000, u'a')},
         "--smtp takes HOST or HOST:PORT"},
        {{u"--level"_s, u"1"_s, u"--ras"_s}, "unknown argument --ras"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Run run = withoutTerminal(wizardArgs(c.args));
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.output.contains(c.error)) << run.output.constData();
        EXPECT_TRUE(QDir(sandbox.folder()).isEmpty());
    }
}

} // namespace

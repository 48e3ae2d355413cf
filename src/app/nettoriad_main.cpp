#include "app/classify_command.h"
#include "app/terminal_wizard.h"
#include "core/ini_file.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM are the system ending the user's session. They are caught from the
// very start into a pipe and handled on the program's own thread once start-up is over.
bool catchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void handleTerminationSignals(Nettoria& hub) {
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &hub);
    QObject::connect(notifier, &QSocketNotifier::activated, &hub, [&hub, notifier] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        if (hub.QueryUnload(Nettoria::UnloadMode::SessionEnd))
            hub.Unload();
    });
}

int usage(const QString& error) {
    QTextStream(stderr)
        << "nettoriad: " << error << "\n"
        << "usage: nettoriad [--folder DIR] [-remove]\n"
        << "       nettoriad [--folder DIR] --classify [--lines N] PATH...\n"
        << "       nettoriad [--folder DIR] --wizard [--level N [--smtp HOST[:PORT]]]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nettoria"_s);

    QStringList args = QCoreApplication::arguments().mid(1);
    QString folderArgument;
    const qsizetype folderAt = args.indexOf(u"--folder"_s);
    if (folderAt >= 0) {
        if (folderAt + 1 >= args.size())
            return usage(u"--folder needs a folder"_s);
        folderArgument = args.at(folderAt + 1);
        args.remove(folderAt, 2);
    }
    const QString folder = ProgramFolder(folderArgument);

    if (args.contains(u"--classify"_s))
        return RunClassify(folder, args);
    if (args.contains(u"--wizard"_s))
        return RunTerminalWizard(folder, args);

    const QString commandLine = args.join(u' ');
    if (commandLine != u"-remove" && !seedFolder(folder)) {
        QTextStream(stderr) << "nettoriad: cannot create the folder " << folder << "\n";
        return 1;
    }

    const bool signalsCaught = catchTerminationSignals();
    HeadlessUiPort ui;
    Nettoria hub(folder, ui, createDialupBackend());
    QObject::connect(&hub.log(), &ActivityLog::lineWritten, &hub,
                     [](const QString& line) { QTextStream(stdout) << line << Qt::endl; });
    // Once unloaded, the program ends at once: no further event is handled, not even the
    // rest of a handler that the close interrupted while it waited.
    QObject::connect(&hub, &Nettoria::ended, &app, [] { std::exit(0); });
    if (!hub.start(commandLine)) {
        // The log may be unwritable too: a failure is told on standard error as well.
        if (!hub.startError().isEmpty()) {
            QTextStream(stderr) << "nettoriad: " << hub.startError() << "\n";
            return 1;
        }
        return 0;
    }
    // There is no window to run the wizard in: say how to run it here.
    if (LeggiIni(u"Nettoria"_s, u"Wizard"_s, QString(), hub.sFileIni()).isEmpty())
        ScriviLog(0, u"Configurazione guidata mai completata: per eseguirla, avviare "
                     u"\"nettoriad --wizard\"."_s);
    if (signalsCaught)
        handleTerminationSignals(hub);
    return app.exec();
}

#include "app/classify_command.h"
#include "app/command_line.h"
#include "app/learn_command.h"
#include "app/terminal_wizard.h"
#include "app/termination_signals.h"
#include "core/ini_file.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

int usage(const QString& error) {
    QTextStream(stderr)
        << "nettoriad: " << error << "\n"
        << "usage: nettoriad [--folder DIR] [-remove]\n"
        << "       nettoriad [--folder DIR] --classify [--lines N] [--score] PATH...\n"
        << "       nettoriad [--folder DIR] [--learn-spam PATH...] [--learn-ham PATH...]"
           " [--unlearn PATH...]\n"
        << "       nettoriad [--folder DIR] --wizard [--level N [--smtp HOST[:PORT]]]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nettoria"_s);

    const CommandLine line = ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty())
        return usage(line.error);
    const QString& folder = line.folder;
    const QStringList& args = line.rest;

    if (args.contains(u"--classify"_s))
        return RunClassify(folder, args);
    if (args.contains(u"--learn-spam"_s) || args.contains(u"--learn-ham"_s) ||
        args.contains(u"--unlearn"_s))
        return RunLearn(folder, args);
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
                     [](const QString& text) { QTextStream(stdout) << text << Qt::endl; });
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

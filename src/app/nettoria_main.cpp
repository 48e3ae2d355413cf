#include "app/command_line.h"
#include "app/termination_signals.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"
#include "ui/desktop.h"
#include "ui/italian.h"
#include "ui/tray_images.h"
#include "ui/widget_ui_port.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <QTextStream>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

QStringList arguments(int argc, char* argv[]) {
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// "-remove" ends before anything exists, so it needs no screen.
int removeAutoStart(int argc, char* argv[], const QString& folder) {
    QCoreApplication app(argc, argv);
    HeadlessUiPort ui;
    Nettoria hub(folder, ui, createDialupBackend());
    hub.start(u"-remove"_s);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(arguments(argc, argv));
    if (!line.error.isEmpty()) {
        QTextStream(stderr) << "nettoria: " << line.error << "\n"
                            << "usage: nettoria [--folder DIR] [-remove]\n";
        return 2;
    }
    const QString commandLine = line.rest.join(u' ');
    if (commandLine == u"-remove")
        return removeAutoStart(argc, argv, line.folder);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nettoria"_s);
    QGuiApplication::setApplicationDisplayName(u"Nettoria"_s);
    QGuiApplication::setDesktopFileName(u"nettoria"_s);
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives in the notification area: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadItalianTranslations();

    if (!seedFolder(line.folder)) {
        QTextStream(stderr) << "nettoria: cannot create the folder " << line.folder << "\n";
        return 1;
    }

    const bool signalsCaught = catchTerminationSignals();
    Nettoria* hubPointer = nullptr;
    WidgetUiPort ui([&hubPointer] { return hubPointer ? hubPointer->title() : u"Nettoria"_s; },
                    version::number(), Nettoria::kWebBase);
    Nettoria hub(line.folder, ui, createDialupBackend());
    hubPointer = &hub;
    Desktop desktop(hub, ui);
    ui.setWizardAction([&desktop](bool modal) { desktop.showWizard(modal); });
    ui.setHomeAction(
        [&desktop, &hub] { desktop.opener().ApriIndirizzoWeb(hub.webAddress(u"Home"_s)); });

    // Once unloaded, the program ends at once: no further event is handled, not even the
    // rest of a handler that the close interrupted while it waited. The desktop has removed
    // the icon by then (it follows `ended` first).
    QObject::connect(&hub, &Nettoria::ended, &app, [] { std::exit(0); });
    // The desktop session is ending: close without a question.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &hub, [&hub](QSessionManager&) {
        if (hub.QueryUnload(Nettoria::UnloadMode::SessionEnd))
            hub.Unload();
    });

    if (!hub.start(commandLine)) {
        // The log may be unwritable too: a failure is told on standard error and shown.
        if (!hub.startError().isEmpty()) {
            QTextStream(stderr) << "nettoria: " << hub.startError() << "\n";
            ui.messageBox(hub.startError(), UiPort::Icon::Error, UiPort::Buttons::Ok,
                          UiPort::Answer::Ok, QString());
            return 1;
        }
        return 0;
    }
    desktop.started();
    if (signalsCaught)
        handleTerminationSignals(hub);
    return app.exec();
}

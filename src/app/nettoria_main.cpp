#include "app/command_line.h"
#include "app/termination_signals.h"
#include "core/italian_locale.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "deleted/deleted_mail_store.h"
#include "deleted/expiry_schedule.h"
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

} // namespace

int main(int argc, char* argv[]) {
    MakeNewFilesPrivate();
    // Numbers and dates in Italian forms, as every text the program writes.
    QLocale::setDefault(ItalianLocale());
    const CommandLine line = ParseCommandLine(
        u"nettoria"_s,
        u"Nettoria, il filtro anti-spam per la posta POP3, nell'area di notifica.\n"
        u"Senza comandi avvia il programma sulla cartella."_s,
        arguments(argc, argv));
    if (line.action != CommandLine::Action::Start) {
        // Nothing but the program itself needs a screen.
        QCoreApplication app(argc, argv);
        return FinishCommandLine(line);
    }

    const bool signalsCaught = catchTerminationSignals();
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window's caption.
    QCoreApplication::setApplicationName(u"Nettoria"_s);
    QGuiApplication::setDesktopFileName(u"nettoria"_s);
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives in the notification area: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadItalianTranslations();

    if (!seedFolder(line.folder)) {
        QTextStream(stderr) << "nettoria: impossibile creare la cartella " << line.folder << "\n";
        return 1;
    }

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
    // Only the autostart entry ("AutoStart") starts the program at login: a session manager
    // that restores the session does not bring it back.
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, [](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
    });
    // A stop or the end of the session closes the program from here on, even while the
    // splash, the about box or the wizard of a first start is open.
    if (signalsCaught)
        handleTerminationSignals(hub);

    if (!hub.start(QString())) {
        // The log may be unwritable too: a failure is told on standard error and shown.
        if (!hub.startError().isEmpty()) {
            QTextStream(stderr) << "nettoria: " << hub.startError() << "\n";
            ui.messageBox(hub.startError(), UiPort::Icon::Error, UiPort::Buttons::Ok,
                          UiPort::Answer::Ok, QString());
            return 1;
        }
        return 0;
    }
    // The kept deleted messages expire now and once a day.
    DeletedMailStore deletedMail(hub.folder());
    ExpirySchedule expiry(deletedMail, [&hub] { return ReadKeepSettings(hub.options()); });
    expiry.start();
    desktop.started();
    return app.exec();
}

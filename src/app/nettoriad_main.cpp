#include "app/command_line.h"
#include "app/termination_signals.h"
#include "core/ini_file.h"
#include "core/italian_locale.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "deleted/deleted_mail_store.h"
#include "deleted/expiry_schedule.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace nettoria;

int main(int argc, char* argv[]) {
    MakeNewFilesPrivate();
    // Numbers and dates in Italian forms, as every text the program writes.
    QLocale::setDefault(ItalianLocale());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nettoria"_s);

    const CommandLine line =
        ParseCommandLine(u"nettoriad"_s,
                         u"Nettoria senza finestre: il filtro anti-spam per la posta POP3.\n"
                         u"Senza comandi avvia il filtro sulla cartella; SIGTERM o Ctrl-C lo "
                         u"chiudono."_s,
                         QCoreApplication::arguments().mid(1));
    if (line.action != CommandLine::Action::Start)
        return FinishCommandLine(line);
    const bool signalsCaught = catchTerminationSignals();
    const QString& folder = line.folder;
    if (!seedFolder(folder)) {
        QTextStream(stderr) << "nettoriad: impossibile creare la cartella " << folder << "\n";
        return 1;
    }

    HeadlessUiPort ui;
    Nettoria hub(folder, ui, createDialupBackend());
    QObject::connect(&hub.log(), &ActivityLog::lineWritten, &hub,
                     [](const QString& text) { QTextStream(stdout) << text << Qt::endl; });
    // Once unloaded, the program ends at once: no further event is handled, not even the
    // rest of a handler that the close interrupted while it waited.
    QObject::connect(&hub, &Nettoria::ended, &app, [] { std::exit(0); });
    if (signalsCaught)
        handleTerminationSignals(hub);
    if (!hub.start(QString())) {
        // The log may be unwritable too: a failure is told on standard error as well.
        if (!hub.startError().isEmpty()) {
            QTextStream(stderr) << "nettoriad: " << hub.startError() << "\n";
            return 1;
        }
        return 0;
    }
    // The kept deleted messages expire now and once a day.
    DeletedMailStore deletedMail(hub.folder());
    ExpirySchedule expiry(deletedMail, [&hub] { return ReadKeepSettings(hub.options()); });
    expiry.start();
    // There is no window to run the wizard in: say how to run it here.
    if (LeggiIni(u"Nettoria"_s, u"Wizard"_s, QString(), hub.sFileIni()).isEmpty())
        ScriviLog(0, u"Configurazione guidata mai completata: per eseguirla, avviare "
                     u"\"nettoriad --wizard\"."_s);
    return app.exec();
}

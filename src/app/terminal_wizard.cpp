/*
 * Runs the setup wizard from the command line. The arguments become a level, an optional SMTP
 * server and a learn flag, and the hub's options are loaded from the folder's ini without writing
 * anything. A SetupWizard is then driven in one of two ways: by a Dialogue that asks on the
 * terminal, answering the wizard's own message boxes through TerminalUiPort, or by applyArguments
 * with no questions. Both press the wizard's page commands in the order a user would. After an
 * applied run, a learning may be started and is followed to its end. Failing to take the folder's
 * lock is reported as a program already running there.
 */
#include "app/terminal_wizard.h"

#include "core/host_port.h"
#include "core/options.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "dialup/dialup.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"
#include "hub/setup_wizard.h"
#include "platform/instance_lock.h"

#include <QEventLoop>
#include <QTextStream>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Prints the error and both forms of the command on standard error; 2 is the exit status for bad
// arguments.
int usage(const QString& error) {
    QTextStream(stderr) << "nettoriad: " << error << "\n"
                        << "usage: nettoriad [--folder DIR] --wizard\n"
                        << "       nettoriad [--folder DIR] --wizard --level N "
                           "[--smtp HOST[:PORT]] [--learn]\n";
    return 2;
}

// The wizard's messages are lines on the terminal; a question is asked there when the
// dialogue runs, and takes its default button otherwise.
class TerminalUiPort : public HeadlessUiPort {
public:
    // `interactive` is false when --level was given, so no question then waits for an answer.
    TerminalUiPort(QTextStream& in, QTextStream& out, bool interactive)
        : m_in(in), m_out(out), m_interactive(interactive) {}
    Answer messageBox(const QString& text, Icon, Buttons buttons, Answer defaultAnswer,
                      const QString&) override {
        m_out << "\n" << text << "\n" << Qt::flush;
        // Any box other than yes/no is only shown and counts as answered Ok.
        if (buttons != Buttons::YesNo)
            return Answer::Ok;
        if (!m_interactive)
            return defaultAnswer;
        // The capital letter marks the default: "[S/n]" when the default is Yes.
        m_out << (defaultAnswer == Answer::Yes ? "[S/n]: " : "[s/N]: ") << Qt::flush;
        QString line;
        if (!m_in.readLineInto(&line) || line.trimmed().isEmpty())
            return defaultAnswer;
        // Only the first character counts. "si", "S" or "yes" give Yes; anything else, e.g. "no"
        // or "x", gives No.
        const QChar first = line.trimmed().at(0).toLower();
        return first == u's' || first == u'y' ? Answer::Yes : Answer::No;
    }

private:
    QTextStream& m_in;
    QTextStream& m_out;
    bool m_interactive;
};

// A learning from the mail programs that the wizard started: its steps on the terminal
// until it ends.
void waitForLearning(LearningModel& learning, QTextStream& out) {
    // Returns at once when no learning runs, so the loop never waits for a change that would not
    // come.
    if (!learning.learning())
        return;
    QEventLoop loop;
    QString shown;
    QObject::connect(&learning, &LearningModel::changed, &loop, [&] {
        // Only a new label is printed, so several changes on the same step show one line.
        if (learning.lblImpara() != shown) {
            shown = learning.lblImpara();
            out << shown << "\n" << Qt::flush;
        }
        // The loop ends on the first change that finds the learning over.
        if (!learning.learning())
            loop.quit();
    });
    loop.exec();
}

// The questions and the answers on the terminal.
class Dialogue {
public:
    Dialogue(SetupWizard& wizard, QTextStream& in, QTextStream& out)
        : m_wizard(wizard), m_in(in), m_out(out) {}

    // True when the wizard reached "Fine"; false when the input ended or the user declined.
    // Nothing is written before the settings are confirmed, the dial-up entries' servers
    // included: an interruption or a "n" leaves every file as it was.
    bool run() {
        m_out << "Configurazione guidata Nettoria\n\n"
              << "Grazie a questa procedura guidata potrai attivare in pochi secondi tutte le "
                 "principali funzioni di filtraggio anti-spam e anti-worm, scegliendo tra i "
                 "livelli predefiniti di protezione, e configurare i server SMTP.\n";
        // Moves to page 1, the connection page that the loop below asks about.
        m_wizard.cmdNext();
        for (;;) {
            if (!askConnection())
                return false;
            // A new server will be stored, so the page's check will pass; without one, the
            // check runs now on the servers already stored, and may ask again.
            if (!m_entryServers.empty())
                break;
            m_wizard.cmdNext();
            // Still on page 1 means the page's check refused, having told why through
            // TerminalUiPort, so the connection questions are asked again.
            if (m_wizard.page() != 1)
                break;
        }
        if (!askLevel())
            return false;
        showMailProgram();
        m_out << "\nConfigurazione completata.\n";
        const auto confirm = ask(u"Registrare le impostazioni? [S/n]: "_s);
        if (!confirm || confirm->trimmed().toLower().startsWith(u'n'))
            return false;
        // Each entry's new server is stored only now, after the confirmation: the entry is
        // selected, its server typed, and its modify command pressed.
        for (const auto& [index, server] : m_entryServers) {
            m_wizard.clickLstRAS(index);
            m_wizard.typeTxtRASSMTP(server);
            m_wizard.cmdRASModifica();
        }
        // Steps through the remaining pages. A page that does not advance means its check refused,
        // and the run ends as not applied.
        while (m_wizard.page() < SetupWizard::kPages - 1) {
            const int page = m_wizard.page();
            m_wizard.cmdNext();
            if (m_wizard.page() == page)
                return false;
        }
        // One more step, taken on page kPages - 1, finishes the wizard; applyArguments ends the
        // same way.
        m_wizard.cmdNext();
        return true;
    }

private:
    // One answer line; nothing at the end of the input.
    std::optional<QString> ask(const QString& question) {
        m_out << question << Qt::flush;
        QString line;
        if (!m_in.readLineInto(&line))
            return std::nullopt;
        // The answer is trimmed, so a line of spaces counts as empty.
        return line.trimmed();
    }

    // A number from `low` to `high`; an empty answer is `fallback`.
    std::optional<int> askNumber(const QString& question, int low, int high, int fallback) {
        for (;;) {
            // The default is shown in brackets, e.g. "Livello [1]: ".
            const auto answer = ask(question + u" [" + QString::number(fallback) + u"]: ");
            if (!answer)
                return std::nullopt;
            if (answer->isEmpty())
                return fallback;
            bool ok = false;
            const int n = answer->toInt(&ok);
            // A non-number or a value out of range, e.g. "3" or "due" for 0..2, prints the range
            // and asks again.
            if (ok && n >= low && n <= high)
                return n;
            m_out << "Rispondere con un numero da " << low << " a " << high << ".\n";
        }
    }

    // A server; an empty answer keeps `current`.
    std::optional<QString> askServer(const QString& question, const QString& current) {
        for (;;) {
            const auto answer = ask(question + u" [" + current + u"]: ");
            if (!answer)
                return std::nullopt;
            // Checked with 25 as the default port, but kept as typed, port included, e.g.
            // "smtp.provider.it:587".
            if (answer->isEmpty() || ParseHostPort(*answer, 25))
                return answer->isEmpty() ? current : *answer;
            m_out << "Server non valido: scrivere il nome o l'indirizzo IP del server, "
                     "eventualmente seguito da \":\" e dal numero di porta (es. "
                     "smtp.provider.it oppure smtp.provider.it:587; un indirizzo IPv6 va tra "
                     "parentesi quadre: [2001:db8::1]:587).\n";
        }
    }

    bool askConnection() {
        // Cleared because run may call this again after a refused check; stale entries would
        // otherwise be stored.
        m_entryServers.clear();
        m_out << "\nQuale tipo di connessione alla rete utilizzi?\n"
              << "  0 - Ho una connessione permanente alla rete (LAN, ADSL...)\n";
        int choice = 0;
        // The dial-up choice is offered only when the wizard enables it; otherwise the choice
        // stays 0, the permanent connection.
        if (m_wizard.optRAS1Enabled()) {
            m_out << "  1 - Connessione remota via modem (analogica, ISDN o ADSL dial-up)\n";
            // The default is the wizard's current connection option.
            const auto n = askNumber(u"Scelta"_s, 0, 1, m_wizard.optRAS());
            if (!n)
                return false;
            choice = *n;
        } else {
            m_out << "(nessuna connessione di accesso remoto configurata)\n";
        }
        m_wizard.clickOptRAS(choice);
        if (choice == 0) {
            const auto server = askServer(u"Server predefinito di posta in uscita (SMTP)"_s,
                                          m_wizard.txtDefaultSMTP());
            if (!server)
                return false;
            m_wizard.setTxtDefaultSMTP(*server);
            return true;
        }
        m_out << "Definisci l'SMTP server per ogni connessione:\n";
        for (int i = 0; i < m_wizard.lstRAS().size(); ++i) {
            // The entry is selected first so that the name and the server read next are that
            // entry's.
            m_wizard.clickLstRAS(i);
            const auto server = askServer(u"Quando sono connesso a "_s + m_wizard.lblRASNome() +
                                              u" uso il server di posta in uscita (SMTP)",
                                          m_wizard.txtRASSMTP());
            if (!server)
                return false;
            // Only a changed server is remembered; nothing is typed into the wizard until run has
            // its confirmation.
            if (*server != m_wizard.txtRASSMTP())
                m_entryServers.emplace_back(i, *server);
        }
        return true;
    }

    bool askLevel() {
        m_out << "\nQuale livello di protezione desideri?\n"
              << "Maggiore è il livello di protezione e maggiore sarà il numero di messaggi "
                 "indesiderati che verranno automaticamente eliminati, ma aumenta anche la "
                 "possibilità, seppur bassissima, che qualche messaggio \"buono\" venga "
                 "scambiato per uno spam.\n";
        const QString names[] = {u"0 - Basso"_s, u"1 - Medio"_s, u"2 - Alto"_s};
        for (int level = 0; level <= 2; ++level)
            m_out << "  " << names[level] << ": " << SetupWizard::levelDescription(level) << "\n";
        // The default is the slider's current level.
        const auto level = askNumber(u"Livello"_s, 0, 2, m_wizard.sldLivello());
        if (!level)
            return false;
        m_wizard.scrollSldLivello(*level);
        return true;
    }

    void showMailProgram() {
        m_out << "\nOra devi configurare il tuo programma di posta!\n"
              << "Per utilizzare correttamente Nettoria, devi impostare 'localhost' come server "
                 "della posta in ingresso (o POP3) e, se usi l'accesso remoto con più provider, "
                 "anche come server della posta in uscita (o SMTP).\n"
              << "Se usi Thunderbird, apri \"Impostazioni account\", poi \"Impostazioni server\" "
                 "per ogni account di posta e scrivi 'localhost' come server. Quindi aggiungi al "
                 "nome utente il nome del server, separato dal simbolo \"#\" (es. "
                 "utente#pop.provider.it).\n"
              << "Per ulteriori informazioni, leggi il manuale sul web: "
              << SetupWizard::linkAddress(u"lblManuale"_s) << "\n";
    }

    SetupWizard& m_wizard;
    QTextStream& m_in;
    QTextStream& m_out;
    // The dial-up entries' new servers (entry index, server), stored once confirmed.
    std::vector<std::pair<int, QString>> m_entryServers;
};

// "--level N --smtp HOST": the pages passed in order with the given answers, and nothing
// asked.
bool applyArguments(SetupWizard& wizard, int level, const std::optional<QString>& smtp) {
    // The wizard is told not to ask about learning; in RunTerminalWizard, --learn decides instead.
    wizard.setAsksToLearn(false);
    wizard.cmdNext();
    // Without --smtp the connection page keeps the answers already stored.
    if (smtp) {
        wizard.clickOptRAS(0);
        wizard.setTxtDefaultSMTP(*smtp);
    }
    wizard.cmdNext();
    // Still on page 1 means the connection page's check refused, so nothing further is applied.
    if (wizard.page() == 1)
        return false;
    wizard.scrollSldLivello(level);
    while (wizard.page() < SetupWizard::kPages - 1)
        wizard.cmdNext();
    wizard.cmdNext();
    return true;
}

} // namespace

int RunTerminalWizard(const QString& folder, const QStringList& args) {
    std::optional<int> level;
    std::optional<QString> smtp;
    bool learn = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // "--wizard" itself is accepted anywhere in the list and ignored.
        if (arg == u"--wizard")
            continue;
        if (arg == u"--learn") {
            learn = true;
            continue;
        }
        // An option that takes a value but comes last, e.g. a lone "--level", is refused before
        // reading past the list.
        if ((arg == u"--level" || arg == u"--smtp") && i + 1 >= args.size())
            return usage(arg + u" needs a value");
        if (arg == u"--level") {
            const QString value = args[++i];
            // Only the exact texts are taken: "01" or "3" is refused.
            if (value != u"0" && value != u"1" && value != u"2")
                return usage(u"--level takes 0, 1 or 2"_s);
            level = value.toInt();
        } else if (arg == u"--smtp") {
            smtp = args[++i];
            if (!ParseHostPort(*smtp, 25))
                return usage(u"--smtp takes HOST or HOST:PORT"_s);
        } else {
            return usage(u"unknown argument "_s + arg);
        }
    }
    if (smtp && !level)
        return usage(u"--smtp goes with --level"_s);
    if (learn && !level)
        return usage(u"--learn goes with --level"_s);
    // Without --level the questions need a terminal on standard input. This is checked before the
    // folder is created, so nothing is written on refusal.
    if (!level && !::isatty(STDIN_FILENO))
        return usage(u"--wizard asks its questions on a terminal; without one, give "
                     u"--level N [--smtp HOST[:PORT]]"_s);
    if (!seedFolder(folder)) {
        QTextStream(stderr) << "nettoriad: cannot create the folder " << folder << "\n";
        return 1;
    }

    QTextStream in(stdin);
    QTextStream out(stdout);
    // Interactive only without --level; with it, a yes/no box takes its default.
    TerminalUiPort ui(in, out, !level);
    Nettoria hub(folder, ui, createDialupBackend());
    // The options as a start would read them, without the writes that loading makes.
    const QString ini = folder + u"/nettoria.ini";
    Options& options = hub.options();
    options.setIniFile(ini);
    // Storing is off while the rows load, so loading writes nothing into the ini. It is turned
    // back on so that the wizard's answers are stored.
    options.setStoring(false);
    for (const OptionRow& row : Options::table())
        options.loadRow(row);
    options.setStoring(true);
    hub.dialup().AggiornaRAS(ini);

    SetupWizard wizard(hub);
    const bool applied =
        level ? applyArguments(wizard, *level, smtp) : Dialogue(wizard, in, out).run();
    if (!applied) {
        // The interruption is told only in the interactive mode; both modes exit with 1.
        if (!level)
            out << "\nConfigurazione guidata interrotta.\n";
        return 1;
    }
    // A learning is started only when --learn asked for one and none is already running, e.g. one
    // started by the wizard.
    if (learn && !hub.learning().learning())
        hub.learning().cmdImpara();
    waitForLearning(hub.learning(), out);
    // Failing to take the folder's lock is taken to mean a running program, which reads the
    // settings only at its next start.
    if (!InstanceLock(folder).acquire())
        out << "Nettoria è in esecuzione su questa cartella: le nuove impostazioni avranno "
               "effetto al prossimo avvio.\n";
    return 0;
}

} // namespace nettoria

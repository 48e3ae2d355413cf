/*
 * Turns a command line of either program into a CommandLine value: start, print a text, report an
 * error, or run a command. One static table of commands drives the usage lines, the help text and
 * the options registered with QCommandLineParser, so a command and its own options are declared in
 * one place. ParseCommandLine answers help and version first, then any chosen command, which gets
 * the whole argument list minus the folder option and judges it itself. Only when no command is
 * chosen do a parse failure, a command's option given alone, or a stray argument become errors.
 * FinishCommandLine then prints or runs what the parse decided.
 */
#include "app/command_line.h"

#include "app/classify_command.h"
#include "app/deleted_mail_commands.h"
#include "app/learn_command.h"
#include "app/remove_command.h"
#include "app/terminal_wizard.h"
#include "core/program_folder.h"
#include "core/version.h"
#include "hub/nettoria.h"

#include <QCommandLineParser>
#include <QSet>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// An option that goes with one command only.
struct CommandOption {
    // Registered as a long option, so it is typed "--" plus the name; a non-empty `value` makes
    // the parser expect a value and puts the name in `takingValues`.
    QString name;
    QString value; // what it takes, as the usage names it; empty for a switch
    QString help;
};

// A command of both programs: a new command is one more entry of commands().
struct Command {
    QString flag;     // as typed: "-remove", "--classify"
    // An empty synopsis makes ParseCommandLine require the flag to be the only argument left once
    // the folder option is removed.
    QString synopsis; // what may follow it in the usage; empty when nothing may
    QString help;     // lines of the help
    QList<CommandOption> options;
    // Commands that share one runner may be given together (the three learn flags); commands with
    // different runners are refused as a pair.
    CommandRunner run;

    // Drops one or two leading dashes: "-remove" gives "remove", "--classify" gives "classify".
    // This is the name the parser knows the command by.
    QString name() const { return flag.mid(flag.startsWith(u"--") ? 2 : 1); }
};

const QList<Command>& commands() {
    // A function-local static, built on the first call and kept until exit, so the pointers
    // ParseCommandLine collects into it stay valid.
    static const QList<Command> table = {
        {u"-remove"_s,
         QString(),
         u"rimuove la voce di avvio automatico e termina"_s,
         {},
         RunRemove},
        {u"--classify"_s,
         u"[--lines N] [--score] PERCORSO..."_s,
         u"giudica i messaggi salvati (file, o cartelle di\n"
         u"file) con le opzioni e le regole della cartella,\n"
         u"senza scrivervi nulla: una riga per messaggio\n"
         u"(SPAM, ok o error, il file, i motivi) e il totale"_s,
         {{u"lines"_s, u"N"_s,
           u"le righe del corpo da leggere (altrimenti\nquelle delle opzioni)"_s},
          {u"score"_s, QString(),
           u"aggiunge il punteggio del filtro statistico\n(- se non ha giudicato)"_s}},
         RunClassify},
        // The three go together on one command line: one run learns them all.
        {u"--learn-spam"_s,
         u"PERCORSO... [--learn-ham PERCORSO...]"_s,
         u"insegna al filtro statistico i messaggi spam di\n"
         u"file, cartelle, maildir e file mbox; un messaggio\n"
         u"gia' appreso conta una volta sola"_s,
         {},
         RunLearn},
        {u"--learn-ham"_s,
         u"PERCORSO..."_s,
         u"insegna al filtro statistico i messaggi legittimi"_s,
         {},
         RunLearn},
        {u"--unlearn"_s,
         u"PERCORSO..."_s,
         u"toglie i messaggi da quello che il filtro\nstatistico ha appreso"_s,
         {},
         RunLearn},
        {u"--wizard"_s,
         u"[--level N [--smtp SERVER[:PORTA]] [--learn]]"_s,
         u"la configurazione guidata, con le domande sul\nterminale"_s,
         {{u"level"_s, u"N"_s, u"applica senza domande il livello di protezione\nN (0, 1 o 2)"_s},
          {u"smtp"_s, u"SERVER[:PORTA]"_s, u"con --level: il server SMTP predefinito"_s},
          {u"learn"_s, QString(),
           u"con --level: il filtro statistico impara subito\ndalla posta di Thunderbird ed "
           u"Evolution"_s}},
         RunTerminalWizard},
        {u"--deleted"_s,
         QString(),
         u"elenca i messaggi eliminati conservati, una riga\n"
         u"per messaggio separata da tabulazioni: ID, data\n"
         u"e ora, account, mittente, oggetto, motivo e,\n"
         u"se ripristinato, \"ripristinato\" o \"consegnato\""_s,
         {},
         RunDeletedList},
        {u"--deleted-show"_s,
         u"ID"_s,
         u"scrive sullo standard output il messaggio\n"
         u"eliminato ID, byte per byte come conservato"_s,
         {},
         RunDeletedShow},
        {u"--restore"_s,
         u"ID [--friend]"_s,
         u"ripristina il messaggio eliminato ID: la\n"
         u"prossima verifica della posta del suo account\n"
         u"lo consegna al programma di posta"_s,
         {{u"friend"_s, QString(), u"aggiunge anche il mittente agli Amici"_s}},
         RunRestore},
    };
    return table;
}

const QString kFolder = u"folder"_s;
const QString kHelp = u"help"_s;
const QString kVersion = u"version"_s;

// The usage lines, one a form of the command line.
QString usage(const QString& program) {
    // Every form of the usage begins with the program and the optional folder; each command then
    // adds one line with its flag and synopsis.
    const QString start = program + u" [--folder CARTELLA]";
    QString text = u"Uso: "_s + start + u'\n';
    for (const Command& command : commands()) {
        text += u"     "_s + start + u' ' + command.flag;
        if (!command.synopsis.isEmpty())
            text += u' ' + command.synopsis;
        text += u'\n';
    }
    return text;
}

// One entry of the help: `left`, and the help's lines in a column beside it (below it when
// it is too wide).
QString entry(const QString& left, const QString& help) {
    // The help column starts at 28. A left part needs two spare spaces, so "      --smtp
    // SERVER[:PORTA]" (27 characters, 27 + 2 > 28) goes on its own line and all its help lines
    // follow under empty padding.
    constexpr qsizetype kColumn = 28;
    QString head = left;
    QString text;
    if (head.size() + 2 > kColumn) {
        text += head + u'\n';
        head.clear();
    }
    for (const QString& line : help.split(u'\n')) {
        // leftJustified pads to the column without cutting; clearing `head` after the first line
        // indents the remaining help lines under the first one.
        text += head.leftJustified(kColumn) + line + u'\n';
        head.clear();
    }
    return text;
}

QString helpText(const QString& program, const QString& description) {
    QString text = usage(program) + u'\n' + description + u"\n\nOpzioni:\n"_s;
    text += entry(u"  --folder CARTELLA"_s, u"la cartella del programma (altrimenti quella di\n"
                                            u"NETTORIA_FOLDER, altrimenti\n"
                                            u"~/.local/share/nettoria)"_s);
    text += entry(u"  -h, --help"_s, u"mostra questo aiuto e termina"_s);
    text += entry(u"  -v, --version"_s, u"mostra la versione e termina"_s);
    text += u"\nComandi:\n"_s;
    for (const Command& command : commands()) {
        text += entry(u"  "_s + command.flag, command.help);
        for (const CommandOption& option : command.options)
            text += entry(u"      --"_s + option.name + u' ' + option.value, option.help);
    }
    return text;
}

CommandLine printed(const QString& text) {
    CommandLine line;
    line.action = CommandLine::Action::Print;
    line.text = text;
    return line;
}

// Message, then the full usage and a pointer to --help; FinishCommandLine writes this to standard
// error and returns 2.
CommandLine error(const QString& program, const QString& message) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.text = program + u": " + message + u'\n' + usage(program) +
                u"Per la descrizione delle opzioni: " + program + u" --help\n";
    return line;
}

// The option an argument names ("--lines=4" gives "lines"); empty for any other argument.
QString optionName(const QString& argument) {
    // A lone "-" or an argument without a dash is no option. "--lines=4" gives "lines", "-remove"
    // gives "remove".
    if (argument.size() < 2 || !argument.startsWith(u'-'))
        return QString();
    return argument.mid(argument.startsWith(u"--") ? 2 : 1).section(u'=', 0, 0);
}

// What made the parser refuse `arguments` (an unknown option, or one without its value), in
// the user's words.
QString refusal(const QCommandLineParser& parser, const QStringList& arguments,
                const QSet<QString>& takingValues) {
    // Walks the arguments in order so the first offending one is reported, stopping at "--"
    // because what follows is positional. The value of an option written apart is skipped, so
    // `--folder -x` does not blame "-x". With no culprit found, the parser's own text is used.
    const QStringList unknown = parser.unknownOptionNames();
    for (qsizetype i = 0; i < arguments.size() && arguments.at(i) != u"--"; ++i) {
        const QString& argument = arguments.at(i);
        const QString name = optionName(argument);
        // Keeps the dashes as typed and drops any "=value": "-lines=4" gives "-lines".
        const QString typed = argument.section(u'=', 0, 0);
        if (unknown.contains(name))
            return u"opzione sconosciuta: "_s + typed;
        if (takingValues.contains(name) && !argument.contains(u'=')) {
            if (i + 1 == arguments.size())
                return u"manca il valore dopo "_s + typed;
            ++i;
        }
    }
    return parser.errorText();
}

// `arguments` without the folder option, for a command to judge.
QStringList withoutFolder(const QStringList& arguments) {
    // "--folder DIR" drops both arguments, "--folder=DIR" one; from "--" on everything is kept as
    // is, "--" included. Example: ["--folder", "/x", "--classify", "a"] gives ["--classify", "a"].
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--") {
            rest += arguments.mid(i);
            break;
        }
        if (optionName(argument) != kFolder)
            rest << argument;
        else if (!argument.contains(u'='))
            ++i;
    }
    return rest;
}

} // namespace

CommandLine ParseCommandLine(const QString& program, const QString& description,
                             const QStringList& arguments) {
    QCommandLineParser parser;
    // "-remove" is one option, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options that take a value, so refusal can step over the value when it is a separate
    // argument.
    QSet<QString> takingValues{kFolder};
    parser.addOption(QCommandLineOption(kFolder, QString(), u"CARTELLA"_s));
    parser.addOption(QCommandLineOption(QStringList{u"h"_s, u"?"_s, kHelp}));
    parser.addOption(QCommandLineOption(QStringList{u"v"_s, kVersion}));
    for (const Command& command : commands()) {
        // Each command flag is a plain switch for the parser; whatever follows it is left for the
        // command's runner to judge.
        parser.addOption(QCommandLineOption(command.name()));
        for (const CommandOption& option : command.options) {
            parser.addOption(QCommandLineOption(option.name, QString(), option.value));
            if (!option.value.isEmpty())
                takingValues << option.name;
        }
    }
    // The parser expects the program name first. The result is only used after the commands are
    // looked at, since a command's own arguments (paths, ids, its options) may make the parse
    // fail.
    const bool parsed = parser.parse(QStringList{program} + arguments);

    // Help and version win over anything else on the line, errors included.
    if (parser.isSet(kHelp))
        return printed(helpText(program, description));
    if (parser.isSet(kVersion))
        return printed(u"Nettoria "_s + version::text() + u'\n');
    // "--folder=" gives an empty value, refused instead of falling back to the default folder.
    if (parser.isSet(kFolder) && parser.value(kFolder).isEmpty())
        return error(program, u"manca la cartella dopo --folder"_s);

    CommandLine line;
    line.folder = ProgramFolder(parser.value(kFolder));

    // Chosen commands come in table order, so the first one found is the one run and named in
    // errors.
    QList<const Command*> chosen;
    for (const Command& command : commands()) {
        if (parser.isSet(command.name()))
            chosen << &command;
    }
    // Example: "--learn-spam a --learn-ham b" passes (same runner); "--classify x --restore 1" is
    // refused, naming both flags.
    for (const Command* other : chosen) {
        if (other->run != chosen.first()->run)
            return error(program, chosen.at(0)->flag + u" e " + other->flag +
                                      u" non si possono usare insieme");
    }
    if (!chosen.isEmpty()) {
        const Command& command = *chosen.first();
        // The args still hold the command's flag, so a command without synopsis must leave exactly
        // one: "--folder X -remove" gives ["-remove"] and passes, "-remove y" is refused.
        line.args = withoutFolder(arguments);
        if (command.synopsis.isEmpty() && line.args.size() != 1)
            return error(program, command.flag + u" va usato da solo");
        line.action = CommandLine::Action::Command;
        line.command = command.run;
        return line;
    }

    // Without a command, a parse failure becomes an error in the user's words.
    if (!parsed)
        return error(program, refusal(parser, arguments, takingValues));
    // A command's own option without its command is refused, naming the command it goes with.
    for (const Command& command : commands()) {
        for (const CommandOption& option : command.options) {
            if (parser.isSet(option.name))
                return error(program, u"--"_s + option.name + u" si usa solo con " + command.flag);
        }
    }
    // No positional argument is accepted without a command; the first one is reported.
    if (!parser.positionalArguments().isEmpty())
        return error(program, u"argomento inatteso: "_s + parser.positionalArguments().first());
    // The action is still Start, with the folder resolved above.
    return line;
}

int FinishCommandLine(const CommandLine& line) {
    if (line.action == CommandLine::Action::Print) {
        QTextStream(stdout) << line.text;
        return 0;
    }
    if (line.action == CommandLine::Action::Error) {
        QTextStream(stderr) << line.text;
        return 2;
    }
    // For Command, the runner's return value is the exit status.
    return line.command(line.folder, line.args);
}

} // namespace nettoria

#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// A command: it does its job on the program's folder and ends, without starting the program.
// It gets the folder and the command line without the folder option, judges its own
// arguments and returns the exit status.
using CommandRunner = int (*)(const QString& folder, const QStringList& args);

// What a command line of either program asks for.
struct CommandLine {
    enum class Action {
        Start,   // start the program on `folder`
        Print,   // print `text` on standard output and end with status 0 (--help, --version)
        Error,   // print `text` on standard error and end with status 2
        Command, // run `command` with `args` and end with its status
    };
    Action action = Action::Start;
    QString folder; // --folder DIR, else $NETTORIA_FOLDER, else the default
    QString text;
    CommandRunner command = nullptr;
    QStringList args;
};

// Parses the arguments (without the program name) of `program` ("nettoria", "nettoriad"),
// whose --help begins with `description`. Touches nothing: no folder, port or file.
CommandLine ParseCommandLine(const QString& program, const QString& description,
                             const QStringList& arguments);

// Ends a command line whose action is not Start: prints its text, or runs its command (which
// needs a QCoreApplication). Returns the exit status.
int FinishCommandLine(const CommandLine& line);

} // namespace nettoria

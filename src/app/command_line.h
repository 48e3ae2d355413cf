#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// The options both programs share: `--folder DIR` picks the program's folder (else
// $NETTORIA_FOLDER, else the default); the other arguments stay in `rest`, in order.
struct CommandLine {
    QString folder;
    QStringList rest;
    QString error; // not empty when the command line is malformed
};

// `arguments` without the program name.
CommandLine ParseCommandLine(QStringList arguments);

} // namespace nettoria

#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// Writes the per-user autostart entry ($XDG_CONFIG_HOME/autostart/nettoria.desktop): Exec runs
// `program` (a full path) with `arguments`, each quoted as desktop entries require, and
// TryExec names `program`, so that the session skips the entry once the program is gone.
// Errors are ignored.
void writeAutoStart(const QString& program, const QStringList& arguments = {});
// What the entry starts: the desktop program `nettoria` beside the running program.
QString DesktopProgramPath();
void RimuoviAutoStart();
QString AutoStartFile();

} // namespace nettoria

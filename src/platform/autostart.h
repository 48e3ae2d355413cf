#pragma once

#include <QString>

namespace nettoria {

// The per-user autostart entry ($XDG_CONFIG_HOME/autostart/nettoria.desktop) whose Exec is
// `program` (a full path, quoted as desktop entries require). Errors are ignored.
void writeAutoStart(const QString& program);
// What the entry starts: the desktop program `nettoria` beside the running program.
QString DesktopProgramPath();
void RimuoviAutoStart();
QString AutoStartFile();

} // namespace nettoria

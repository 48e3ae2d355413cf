#pragma once

#include <QString>

namespace nettoria {

// The per-user autostart entry ($XDG_CONFIG_HOME/autostart/nettoria.desktop) whose Exec is
// `program` (a full path, quoted as desktop entries require). Errors are ignored.
void writeAutoStart(const QString& program);
void RimuoviAutoStart();
QString AutoStartFile();

} // namespace nettoria

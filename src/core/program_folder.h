#pragma once

#include <QString>

namespace nettoria {

// The program's folder: `--folder DIR`, else $NETTORIA_FOLDER, else
// $XDG_DATA_HOME/nettoria. Empty `fromCommandLine` means not given.
QString ProgramFolder(const QString& fromCommandLine);

// The folder of shipped files: the installed share/nettoria, or the source tree's data/
// when running from a build tree.
QString ShippedDataFolder();

// Copies shipped files missing from `folder` (rules.ini, TLD.ini, spam.wav, manuale/),
// creating the folder when needed. False when the folder cannot be created.
bool seedFolder(const QString& folder);

} // namespace nettoria

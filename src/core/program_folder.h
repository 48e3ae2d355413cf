#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// The program's folder: `--folder DIR`, else $NETTORIA_FOLDER, else
// $XDG_DATA_HOME/nettoria. Empty `fromCommandLine` means not given.
QString ProgramFolder(const QString& fromCommandLine);

// The arguments that start a program on `folder`: none for the default folder, else
// "--folder" and the folder.
QStringList FolderArguments(const QString& folder);

// From here on, the files and folders the process creates are its user's alone (0600,
// 0700), whatever the umask it was started with: the folder holds mail and the log.
void MakeNewFilesPrivate();

// The folder of shipped files: the installed share/nettoria, or the source tree's data/
// when running from a build tree.
QString ShippedDataFolder();

// Copies `source` to `target` (which must not exist) as a file of the user's alone that the
// user may change. False, with nothing left at `target`, when the copy failed.
bool copyPrivateFile(const QString& source, const QString& target);

// Copies shipped files missing from `folder` (rules.ini, TLD.ini, spam.wav, manuale/),
// creating the folder when needed; the folder is made the user's alone (0700). False when
// the folder cannot be created.
bool seedFolder(const QString& folder);

} // namespace nettoria

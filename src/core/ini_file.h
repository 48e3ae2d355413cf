#pragma once

#include <QString>
#include <QStringList>

// The settings store: INI files with profile semantics. Section and key names match
// without regard to case; an empty value removes a key; new keys go to the end of their
// section. Files are UTF-8 with CR LF line ends. Writes replace the file atomically, and
// parsed files are cached until they change on disk.
namespace nettoria {

// One value, cut to 4095 characters; `fallback` when the file, section or key is missing.
// With an empty `key`: the section's key names, each followed by a NUL, cut to 32766
// characters.
QString LeggiIni(const QString& section, const QString& key, const QString& fallback,
                 const QString& file);

// Writes one value ("=" in key and value stored as "{u}"), or removes the key when `value`
// is empty. Creates the file and the section when needed.
void ScriviIni(const QString& section, const QString& key, const QString& value,
               const QString& file);

// The key names of `section`, each followed by a NUL.
QString LeggiSezione(const QString& file, const QString& section);

// Takes the first name off `list` and reads its value. False, with `key` and `value` empty
// and `list` unchanged, when no name is left.
bool ProssimaChiave(const QString& file, const QString& section, QString& list, QString& key,
                    QString& value);

} // namespace nettoria

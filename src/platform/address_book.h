#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace nettoria {

// The user's address book: the vCard files (*.vcf, versions 2.1, 3.0 and 4.0) in
// $XDG_DATA_HOME/contacts and its subfolders. A file may hold several cards; folded
// lines, quoted-printable and base64 values, CHARSET parameters and backslash escapes
// are understood. An entry's display name is its FN, else its N, else the address itself.
class AddressBook {
public:
    // Loads the address book: `file` empty means the user's own; otherwise a folder of
    // vCard files or one file. False when there is none or it holds no e-mail address.
    bool Open(const QString& file);
    // Number of distinct e-mail addresses.
    int GetCount() const;
    // Non-zero when an entry holds `address` (compared without regard to case); that entry
    // becomes the selected one. Zero clears the selection.
    int SelectByEmail(const QString& address);
    // A field of the selected entry: "name" is its display name; empty for anything else.
    QString GetValue(const QString& field) const;

private:
    QHash<QString, QString> m_nameByAddress; // lower-case address -> display name
    QString m_selectedName;
};

} // namespace nettoria

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace nettoria {

// The user's address book: the vCard files (*.vcf, versions 2.1, 3.0 and 4.0) in
// $XDG_DATA_HOME/contacts.
class AddressBook {
public:
    // Loads the address book; `file` empty means the user's own. False when there is none.
    bool Open(const QString& file);
    // Number of e-mail addresses.
    int GetCount() const;
    // Non-zero when an entry holds `address` (compared without regard to case); that entry
    // becomes the selected one.
    int SelectByEmail(const QString& address);
    // A field of the selected entry: "name" is its display name.
    QString GetValue(const QString& field) const;

private:
    QHash<QString, QString> m_nameByAddress; // lower-case address -> display name
    QString m_selectedName;
};

} // namespace nettoria

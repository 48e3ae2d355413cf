#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace nettoria {

// The user's address books, all read-only: the vCard files (*.vcf) in $XDG_DATA_HOME/contacts
// and its subfolders, every Thunderbird address book of every profile, and every Evolution
// address book. An address held by several keeps the name of the first read, in that order.
class AddressBook {
public:
    // What reading one source gave, for the activity log.
    struct Source {
        int level;    // activity-log level: 2 read, 1 skipped
        QString text; // Italian, one log line
    };

    // Loads the address books: `file` empty means the user's own; otherwise only a folder of
    // vCard files or one file. A source that cannot be read (locked by its program, damaged,
    // of a layout not known) is skipped. False when no source holds an e-mail address.
    bool Open(const QString& file);
    // One entry per source found, in reading order.
    const QList<Source>& sources() const { return m_sources; }
    // Number of distinct e-mail addresses.
    int GetCount() const;
    // Non-zero when an entry holds `address` (compared without regard to case); that entry
    // becomes the selected one. Zero clears the selection.
    int SelectByEmail(const QString& address);
    // A field of the selected entry: "name" is its display name; empty for anything else.
    QString GetValue(const QString& field) const;

private:
    void add(const QString& kind, const QString& path, const QHash<QString, QString>& found);

    QHash<QString, QString> m_nameByAddress; // lower-case address -> display name
    QList<Source> m_sources;
    QString m_selectedName;
};

} // namespace nettoria

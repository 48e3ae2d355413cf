#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace nettoria {

// The address books of the mail programs people use on Linux, all read-only.

class ReadLimits;

// A file that was not read, and why (Italian, for the activity log).
struct UnreadFile {
    QString path;
    QString error;
};

// Every Thunderbird profile folder listed in a profiles.ini under `home` (the usual, snap and
// flatpak installations), in a fixed order. A profiles.ini that is there but cannot be read
// within `limits` is added to `unread`.
QStringList ThunderbirdProfiles(const QString& home, ReadLimits& limits,
                                QList<UnreadFile>& unread);
// Every abook*.sqlite of every Thunderbird profile listed in a profiles.ini under `home`
// (the usual, snap and flatpak installations), in a fixed order. A profiles.ini that is
// there but cannot be read within `limits` is added to `unread`.
QStringList ThunderbirdBooks(const QString& home, ReadLimits& limits, QList<UnreadFile>& unread);
// Every Evolution address book (addressbook/*/contacts.db) under `dataHome` (the user's
// XDG data folder) and under `home`'s flatpak installation, in a fixed order.
QStringList EvolutionBooks(const QString& home, const QString& dataHome);

// Adds the addresses of one book to `book` (lower-case address -> display name), reading it
// within `limits`. False when the book cannot be read (not a file, too large, damaged, a
// schema not known); `error` then says why.
bool ReadThunderbirdBook(const QString& path, ReadLimits& limits, QHash<QString, QString>& book,
                         QString& error);
bool ReadEvolutionBook(const QString& path, ReadLimits& limits, QHash<QString, QString>& book,
                       QString& error);

} // namespace nettoria

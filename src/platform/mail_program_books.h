#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace nettoria {

// The address books of the mail programs people use on Linux, all read-only.

// Every Thunderbird profile folder listed in a profiles.ini under `home` (the usual, snap and
// flatpak installations), in a fixed order.
QStringList ThunderbirdProfiles(const QString& home);
// Every abook*.sqlite of every Thunderbird profile listed in a profiles.ini under `home`
// (the usual, snap and flatpak installations), in a fixed order.
QStringList ThunderbirdBooks(const QString& home);
// Every Evolution address book (addressbook/*/contacts.db) under `dataHome` (the user's
// XDG data folder) and under `home`'s flatpak installation, in a fixed order.
QStringList EvolutionBooks(const QString& home, const QString& dataHome);

// Adds the addresses of one book to `book` (lower-case address -> display name). False when
// the book cannot be read (locked, damaged, a schema not known); `error` then says why.
bool ReadThunderbirdBook(const QString& path, QHash<QString, QString>& book, QString& error);
bool ReadEvolutionBook(const QString& path, QHash<QString, QString>& book, QString& error);

} // namespace nettoria

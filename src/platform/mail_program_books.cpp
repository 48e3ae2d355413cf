/*
 * Finds the Thunderbird and Evolution address-book files under the home folder and reads them into
 * address-to-name hashes. ThunderbirdProfiles parses the profiles.ini of three installation
 * locations, and ThunderbirdBooks lists each profile's abook*.sqlite files. EvolutionBooks lists
 * one contacts.db per source folder. appendOnce keeps each existing file once, by canonical path.
 * Each reader opens its file through ReadOnlyDatabase under the shared ReadLimits, checks tables
 * and columns before querying, never overwrites an address already in the book, and reports a
 * failure through its error string.
 */
#include "platform/mail_program_books.h"

#include "core/text.h"
#include "platform/read_only_database.h"
#include "platform/user_files.h"
#include "platform/vcard_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Used when a database lacks the expected tables or columns and gives no error of its own.
const QString kUnknownSchema = u"formato sconosciuto"_s;

// The profile folders that a Thunderbird profiles.ini lists, in its order.
QStringList profileFolders(const QString& base, ReadLimits& limits, QList<UnreadFile>& unread) {
    // A missing profiles.ini is not logged. One that exists but cannot be read is logged.
    const QString ini = base + u"/profiles.ini"_s;
    if (!QFileInfo::exists(ini))
        return {};
    QByteArray bytes;
    QString error;
    if (!ReadRegularFile(ini, limits, bytes, error)) {
        unread.append({ini, error});
        return {};
    }
    QStringList folders;
    bool inProfile = false;
    QString path;
    bool relative = true;
    // Closes one section. Only a [Profile…] section with a Path yields a folder, and it is
    // relative to base unless IsRelative is "0". For example, Path=ab.default gives base +
    // "/ab.default".
    const auto flush = [&] {
        if (inProfile && !path.isEmpty())
            folders.append(relative ? base + u'/' + path : path);
        path.clear();
        relative = true;
    };
    for (const QByteArray& bytesOfLine : bytes.split('\n')) {
        // Trimming also drops a trailing carriage return, so CRLF files parse the same way.
        const QString line = QString::fromUtf8(bytesOfLine).trimmed();
        if (line.startsWith(u'[')) {
            flush();
            inProfile = line.startsWith(u"[Profile"_s, Qt::CaseInsensitive);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(u"Path"_s, Qt::CaseInsensitive) == 0)
            path = value;
        else if (key.compare(u"IsRelative"_s, Qt::CaseInsensitive) == 0)
            relative = value != u"0";
    }
    // The last section has no header after it, so it is closed here.
    flush();
    return folders;
}

// Files matching `pattern` in `folder`, sorted by name.
QStringList filesIn(const QString& folder, const QString& pattern) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

void appendOnce(QStringList& list, const QString& path) {
    // canonicalFilePath is empty for a missing file, so such paths are dropped. Two paths that
    // lead to the same file through a link count once.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !list.contains(canonical))
        list.append(canonical);
}

QString readError(const ReadOnlyDatabase& db) {
    return db.error().isEmpty() ? kUnknownSchema : db.error();
}

} // namespace

QStringList ThunderbirdProfiles(const QString& home, ReadLimits& limits,
                                QList<UnreadFile>& unread) {
    QStringList profiles;
    const QStringList installations = {
        home + u"/.thunderbird"_s,
        home + u"/snap/thunderbird/common/.thunderbird"_s,
        home + u"/.var/app/org.mozilla.Thunderbird/.thunderbird"_s,
    };
    for (const QString& base : installations) {
        for (const QString& profile : profileFolders(base, limits, unread))
            appendOnce(profiles, profile);
    }
    return profiles;
}

QStringList ThunderbirdBooks(const QString& home, ReadLimits& limits, QList<UnreadFile>& unread) {
    QStringList books;
    for (const QString& profile : ThunderbirdProfiles(home, limits, unread)) {
        // The personal book first: its names win over those of collected addresses.
        appendOnce(books, profile + u"/abook.sqlite"_s);
        // abook.sqlite matches this pattern too. appendOnce drops that second mention, so the file
        // keeps its first place.
        for (const QString& book : filesIn(profile, u"abook*.sqlite"_s))
            appendOnce(books, book);
    }
    return books;
}

QStringList EvolutionBooks(const QString& home, const QString& dataHome) {
    QStringList books;
    const QStringList locations = {
        dataHome + u"/evolution/addressbook"_s,
        home + u"/.var/app/org.gnome.Evolution/data/evolution/addressbook"_s,
    };
    for (const QString& base : locations) {
        const QDir dir(base);
        for (const QString& source : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            appendOnce(books, dir.filePath(source) + u"/contacts.db"_s);
    }
    return books;
}

bool ReadThunderbirdBook(const QString& path, ReadLimits& limits, QHash<QString, QString>& book,
                         QString& error) {
    ReadOnlyDatabase db(path, limits);
    if (!db.hasColumns(u"properties"_s, {u"card"_s, u"name"_s, u"value"_s})) {
        error = readError(db);
        return false;
    }
    // A card is a set of name/value rows; newer versions also keep the whole card as a vCard.
    struct Card {
        QStringList emails;
        QString displayName;
        QString firstName;
        QString lastName;
        QByteArray vCard;
    };
    // One card's rows are mixed with other cards' rows, so they are gathered by card id. QMap then
    // visits cards in sorted id order, which decides which card names an address that several
    // cards hold.
    QMap<QString, Card> cards;
    const bool read = db.query(
        u"SELECT card, name, value FROM properties WHERE name IN ('PrimaryEmail', "
        "'SecondEmail', 'DisplayName', 'FirstName', 'LastName', '_vCard') ORDER BY rowid"_s,
        [&](const QStringList& row) {
            Card& card = cards[row.value(0)];
            const QString& name = row.value(1);
            const QString value = row.value(2).trimmed();
            // Only the names in the WHERE clause reach here, so the last branch receives the
            // _vCard rows. For a repeated name the later row by rowid wins, except for e-mails,
            // which are all kept.
            if (name == u"PrimaryEmail" || name == u"SecondEmail") {
                if (!value.isEmpty())
                    card.emails.append(value);
            } else if (name == u"DisplayName") {
                card.displayName = value;
            } else if (name == u"FirstName") {
                card.firstName = value;
            } else if (name == u"LastName") {
                card.lastName = value;
            } else {
                card.vCard = row.value(2).toUtf8();
            }
        });
    if (!read) {
        error = readError(db);
        return false;
    }
    for (const Card& card : std::as_const(cards)) {
        QHash<QString, QString> fromVCard;
        ReadVCards(card.vCard, fromVCard);
        QString name = card.displayName;
        // DisplayName comes first. Otherwise first and last name are joined and trimmed, so a card
        // with only a last name has no leading space. When both are empty, each address takes its
        // vCard name, or the address itself.
        if (name.isEmpty())
            name = QString(card.firstName + u' ' + card.lastName).trimmed();
        for (const QString& email : card.emails) {
            const QString key = email.toLower();
            if (!book.contains(key))
                book.insert(key, name.isEmpty() ? fromVCard.value(key, email) : name);
        }
        // Addresses found only in the card's vCard are added too, with the card's name when it has
        // one.
        for (auto it = fromVCard.cbegin(); it != fromVCard.cend(); ++it) {
            if (!book.contains(it.key()))
                book.insert(it.key(), name.isEmpty() ? it.value() : name);
        }
    }
    return true;
}

bool ReadEvolutionBook(const QString& path, ReadLimits& limits, QHash<QString, QString>& book,
                       QString& error) {
    ReadOnlyDatabase db(path, limits);
    // The folders table names the tables that hold the contacts, one vCard per row; each is
    // read once however often it is named (SQLite's names ignore case).
    QStringList tables;
    QSet<QString> seen;
    if (!db.hasColumns(u"folders"_s, {u"folder_id"_s}) ||
        !db.query(u"SELECT folder_id FROM folders ORDER BY rowid"_s, [&](const QStringList& row) {
            // Names are compared in lower case, but the first spelling is kept for the query.
            // "Abc" followed by "abc" leaves only "Abc".
            if (!seen.contains(row.value(0).toLower())) {
                seen.insert(row.value(0).toLower());
                tables.append(row.value(0));
            }
        })) {
        error = readError(db);
        return false;
    }
    if (tables.size() > ReadLimits::kMaxTables) {
        error = u"più di "_s + QString::number(ReadLimits::kMaxTables) + u" tabelle di contatti";
        return false;
    }
    // Every table is checked before any is read, so a table without a vcard column refuses the
    // book before anything is added to it.
    for (const QString& table : std::as_const(tables)) {
        if (!db.hasColumns(table, {u"vcard"_s})) {
            error = readError(db);
            return false;
        }
    }
    for (const QString& table : std::as_const(tables)) {
        // Quoted as an SQL identifier with inner quotes doubled: a"b becomes "a""b", so the name
        // cannot close the quotes early.
        const QString quoted = u'"' + QString(table).replace(u'"', u"\"\""_s) + u'"';
        if (!db.query(u"SELECT vcard FROM "_s + quoted + u" ORDER BY rowid"_s,
                      [&](const QStringList& row) { ReadVCards(row.value(0).toUtf8(), book); })) {
            error = readError(db);
            return false;
        }
    }
    return true;
}

} // namespace nettoria

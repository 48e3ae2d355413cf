#include "core/text.h"
#include "platform/address_book.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

QString home() {
    return qEnvironmentVariable("HOME");
}

// Builds a database with the sqlite3 program, as the mail programs' own files are built.
void makeDatabase(const QString& path, const QByteArray& sql) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {path});
    ASSERT_TRUE(sqlite.waitForStarted());
    sqlite.write(sql);
    sqlite.closeWriteChannel();
    ASSERT_TRUE(sqlite.waitForFinished());
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
}

// Thunderbird's address book: one row per card property; newer versions add the whole card.
const QByteArray kThunderbirdSchema =
    "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);\n"
    "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);\n"
    "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));\n"
    "CREATE INDEX properties_card ON properties(card);\n"
    "CREATE INDEX properties_name ON properties(name);\n";

QByteArray thunderbirdCard(const QByteArray& card, const QByteArray& name,
                           const QByteArray& value) {
    return "INSERT INTO properties VALUES ('" + card + "', '" + name + "', '" + value + "');\n";
}

// Evolution's address book: the folders table names the table of contacts, one vCard a row.
const QByteArray kEvolutionSchema =
    "CREATE TABLE folders (folder_id TEXT PRIMARY KEY, version INTEGER, multivalues TEXT, "
    "lc_collate TEXT, countrycode VARCHAR(2));\n"
    "CREATE TABLE keys (key TEXT PRIMARY KEY, value TEXT, folder_id TEXT REFERENCES folders);\n"
    "INSERT INTO folders VALUES ('folder_id', 12, 'email;tel', 'it_IT.UTF-8', 'IT');\n"
    "CREATE TABLE 'folder_id' (uid TEXT PRIMARY KEY, Rev TEXT, file_as TEXT, "
    "file_as_localized TEXT, nickname TEXT, full_name TEXT, given_name TEXT, family_name TEXT, "
    "is_list INTEGER, list_show_addresses INTEGER, wants_html INTEGER, x509Cert INTEGER, "
    "pgpCert INTEGER, vcard TEXT, bdata TEXT);\n"
    "CREATE TABLE 'folder_id_email_list' (uid TEXT NOT NULL REFERENCES 'folder_id'(uid) "
    "ON DELETE CASCADE, value TEXT, value_reverse TEXT);\n";

QByteArray evolutionCard(const QByteArray& uid, const QByteArray& vcard) {
    return "INSERT INTO folder_id (uid, Rev, vcard) VALUES ('" + uid +
           "', '2024-05-01T10:00:00Z', '" + vcard + "');\n";
}

// Two installations (the usual one with two profiles, the snap one with an absolute path).
void makeThunderbird() {
    writeFile(home() + u"/.thunderbird/profiles.ini",
              "[Install4F96D1932A9F858E]\nDefault=k3x9.default-release\nLocked=1\n\n"
              "[Profile1]\nName=lavoro\nIsRelative=1\nPath=a1b2.lavoro\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9.default-release\n"
              "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
    const QString profile = home() + u"/.thunderbird/k3x9.default-release";
    makeDatabase(profile + u"/abook.sqlite",
                 kThunderbirdSchema +
                     thunderbirdCard("c1", "PrimaryEmail", "Mario.Rossi@Example.IT") +
                     thunderbirdCard("c1", "DisplayName", "Mario Rossi") +
                     thunderbirdCard("c1", "SecondEmail", "mario@casa.it") +
                     thunderbirdCard("c2", "FirstName", "Anna") +
                     thunderbirdCard("c2", "LastName", "Bianchi") +
                     thunderbirdCard("c2", "PrimaryEmail", "anna@example.org") +
                     thunderbirdCard("c3", "_vCard",
                                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Luca Gialli\r\n"
                                     "EMAIL;PREF=1:luca@gialli.it\r\nEMAIL:luca@lavoro.it\r\n"
                                     "END:VCARD\r\n") +
                     thunderbirdCard("c3", "PrimaryEmail", "luca@gialli.it") +
                     thunderbirdCard("c4", "NickName", "senza indirizzo"));
    // Collected addresses, and a book that is not an address book's file name.
    makeDatabase(profile + u"/abook-1.sqlite",
                 kThunderbirdSchema + thunderbirdCard("x1", "PrimaryEmail", "fornitore@ditta.it") +
                     thunderbirdCard("x1", "PrimaryEmail", "anna@example.org"));
    makeDatabase(profile + u"/history.sqlite",
                 kThunderbirdSchema + thunderbirdCard("h1", "PrimaryEmail", "storia@non.letta"));
    makeDatabase(home() + u"/.thunderbird/a1b2.lavoro/abook.sqlite",
                 kThunderbirdSchema + thunderbirdCard("w1", "PrimaryEmail", "capo@ufficio.it"));

    const QString snap = home() + u"/snap/thunderbird/common/.thunderbird";
    writeFile(snap + u"/profiles.ini", "[Profile0]\nName=snap\nIsRelative=0\nPath=" +
                                           (home() + u"/altrove/snap.default").toUtf8() + "\n");
    makeDatabase(home() + u"/altrove/snap.default/abook.sqlite",
                 kThunderbirdSchema + thunderbirdCard("s1", "PrimaryEmail", "amico@snap.it") +
                     thunderbirdCard("s1", "DisplayName", "Amico Snap"));
}

// The log lines of the sources read (level 2) or skipped (level 1), one a line.
std::string sourceLines(const AddressBook& book, int level) {
    QStringList lines;
    for (const AddressBook::Source& source : book.sources()) {
        if (source.level == level)
            lines.append(source.text);
    }
    return lines.join(u'\n').toStdString();
}

std::string joined(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

} // namespace

TEST(MailProgramBooksTest, ReadsEveryThunderbirdBookOfEveryProfile) {
    Sandbox box;
    makeThunderbird();

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    const struct {
        QString address;
        QString name;
    } cases[] = {
        {u"mario.rossi@example.it"_s, u"Mario Rossi"_s},
        {u"mario@casa.it"_s, u"Mario Rossi"_s},
        {u"anna@example.org"_s, u"Anna Bianchi"_s}, // the first book that holds it
        {u"luca@gialli.it"_s, u"Luca Gialli"_s},
        {u"luca@lavoro.it"_s, u"Luca Gialli"_s}, // only in the stored vCard
        {u"fornitore@ditta.it"_s, u"fornitore@ditta.it"_s},
        {u"capo@ufficio.it"_s, u"capo@ufficio.it"_s},
        {u"amico@snap.it"_s, u"Amico Snap"_s},
    };
    for (const auto& c : cases) {
        EXPECT_NE(book.SelectByEmail(c.address), 0) << c.address.toStdString();
        EXPECT_EQ(book.GetValue(u"name"_s), c.name) << c.address.toStdString();
    }
    EXPECT_EQ(book.SelectByEmail(u"storia@non.letta"_s), 0);
    EXPECT_EQ(book.GetCount(), 8);

    // Profiles in the order of profiles.ini, each one's personal book first.
    const QString tb = home() + u"/.thunderbird/";
    EXPECT_EQ(
        sourceLines(book, 2),
        joined({
            u"Rubrica Thunderbird ("_s + tb + u"a1b2.lavoro/abook.sqlite): 1 indirizzo.",
            u"Rubrica Thunderbird ("_s + tb + u"k3x9.default-release/abook.sqlite): 5 indirizzi.",
            u"Rubrica Thunderbird ("_s + tb + u"k3x9.default-release/abook-1.sqlite): 2 indirizzi.",
            u"Rubrica Thunderbird ("_s + home() +
                u"/altrove/snap.default/abook.sqlite): 1 indirizzo.",
        }));
    EXPECT_EQ(sourceLines(book, 1), "");
}

TEST(MailProgramBooksTest, ReadsEvolutionBooksAndSkipsTheUnreadableOnes) {
    Sandbox box;
    const QString evolution = qEnvironmentVariable("XDG_DATA_HOME") + u"/evolution/addressbook";
    makeDatabase(evolution + u"/system/contacts.db",
                 kEvolutionSchema +
                     evolutionCard("pas-id-1", "BEGIN:VCARD\nVERSION:3.0\nUID:pas-id-1\n"
                                               "FN:Carla Neri\nN:Neri;Carla;;;\n"
                                               "EMAIL;TYPE=WORK:Carla@Neri.it\n"
                                               "EMAIL;TYPE=HOME:carla@casa.it\nEND:VCARD") +
                     evolutionCard("pas-id-2", "BEGIN:VCARD\nVERSION:3.0\nUID:pas-id-2\n"
                                               "FN:Solo Telefono\nTEL:+39 06 000000\nEND:VCARD"));
    // A damaged file, a database of another layout, an empty folder.
    writeFile(evolution + u"/1700000000.1234.1@host/contacts.db",
              QByteArray("SQLite format 3\0", 16) + QByteArray(2000, 'x'));
    makeDatabase(evolution + u"/ldap-cache/contacts.db", "CREATE TABLE contacts (vcard TEXT);\n");
    QDir().mkpath(evolution + u"/vuota");
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/a.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Da vCard\r\nEMAIL:carla@neri.it\r\nEND:VCARD\r\n");

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 2);
    ASSERT_NE(book.SelectByEmail(u"carla@casa.it"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Carla Neri"_s);
    ASSERT_NE(book.SelectByEmail(u"carla@neri.it"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Da vCard"_s); // the vCard folder is read first

    EXPECT_EQ(
        sourceLines(book, 2),
        joined({u"Rubrica vCard ("_s + qEnvironmentVariable("XDG_DATA_HOME") +
                    u"/contacts): 1 indirizzo.",
                u"Rubrica Evolution ("_s + evolution + u"/system/contacts.db): 2 indirizzi."}));
    EXPECT_EQ(sourceLines(book, 1),
              joined({u"Rubrica Evolution ("_s + evolution +
                          u"/1700000000.1234.1@host/contacts.db) non letta: file danneggiato o "
                          u"non in formato SQLite.",
                      u"Rubrica Evolution ("_s + evolution +
                          u"/ldap-cache/contacts.db) non letta: formato sconosciuto."}));
}

TEST(MailProgramBooksTest, ABookItsProgramHoldsLockedIsSkippedAndNothingIsWritten) {
    Sandbox box;
    makeThunderbird();
    const QString locked = home() + u"/.thunderbird/a1b2.lavoro/abook.sqlite";
    const QStringList filesBefore =
        QDir(QFileInfo(locked).absolutePath()).entryList(QDir::Files, QDir::Name);
    const QByteArray bytesBefore = readFile(locked);

    // The mail program is in the middle of a write: it holds the database locked.
    QProcess program;
    program.start(u"sqlite3"_s, {locked});
    ASSERT_TRUE(program.waitForStarted());
    program.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    ASSERT_EQ(program.readAllStandardOutput(), "locked\n");

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 7); // every other book is read
    EXPECT_EQ(book.SelectByEmail(u"capo@ufficio.it"_s), 0);
    EXPECT_EQ(sourceLines(book, 1),
              joined({u"Rubrica Thunderbird ("_s + locked +
                      u") non letta: database bloccato da un altro programma."}));
    EXPECT_EQ(book.sources().size(), 4); // three books read, one skipped

    program.write("ROLLBACK;\n");
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished());
    EXPECT_EQ(QDir(QFileInfo(locked).absolutePath()).entryList(QDir::Files, QDir::Name),
              filesBefore);
    EXPECT_EQ(readFile(locked), bytesBefore);

    // Once the program has let go, the next start reads it.
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 8);
}

TEST(MailProgramBooksTest, ABookInWriteAheadLogModeIsReadWithoutLeavingFilesBehind) {
    Sandbox box;
    writeFile(home() + u"/.thunderbird/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    const QString profile = home() + u"/.thunderbird/p.default";
    makeDatabase(profile + u"/abook.sqlite",
                 "PRAGMA journal_mode=WAL;\n" + kThunderbirdSchema +
                     thunderbirdCard("c1", "PrimaryEmail", "mario@casa.it"));
    const QStringList closed = QDir(profile).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(closed, QStringList{u"abook.sqlite"_s});

    // Nobody has it open: read as it stands, no log or index file is created.
    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 1);
    EXPECT_EQ(QDir(profile).entryList(QDir::Files, QDir::Name), closed);

    // The mail program has it open and is writing: what it has committed is read, and its
    // write goes on undisturbed.
    QProcess program;
    program.start(u"sqlite3"_s, {profile + u"/abook.sqlite"_s});
    ASSERT_TRUE(program.waitForStarted());
    program.write(thunderbirdCard("c2", "PrimaryEmail", "anna@example.org") + "BEGIN;\n" +
                  thunderbirdCard("c3", "PrimaryEmail", "luca@gialli.it") + "SELECT 'writing';\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    ASSERT_EQ(program.readAllStandardOutput(), "writing\n");

    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 2);
    EXPECT_EQ(book.SelectByEmail(u"luca@gialli.it"_s), 0);

    program.write("COMMIT;\nSELECT count(*) FROM properties;\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    EXPECT_EQ(program.readAllStandardOutput(), "3\n");
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished());
    EXPECT_EQ(program.exitCode(), 0);
}

/*
 * Checks that AddressBook reads the mail programs' own address books. These are each abook*.sqlite
 * of every Thunderbird profile named in profiles.ini, for both the usual and the snap
 * installation, and each Evolution contacts.db, all read next to the vCard folder. The databases
 * are built with the sqlite3 program, and a running sqlite3 also plays the mail program holding a
 * book open, locked or in write-ahead-log mode. Tests check the addresses found and their names,
 * GetCount, and the sources() log, where level 2 reports a book read with its count and level 1 a
 * skipped book with the reason. Paths come from HOME and XDG_DATA_HOME at call time, so each test
 * makes its Sandbox first.
 */
#include "core/text.h"
#include "platform/address_book.h"
#include "platform/user_files.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

QString home() {
    return qEnvironmentVariable("HOME");
}

// Builds a database with the sqlite3 program, as the mail programs' own files are built.
void makeDatabase(const QString& path, const QByteArray& sql) {
    // sqlite3 creates the database file but not its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {path});
    ASSERT_TRUE(sqlite.waitForStarted());
    sqlite.write(sql);
    // Closing the input ends the script, so sqlite3 exits and waitForFinished can return.
    sqlite.closeWriteChannel();
    ASSERT_TRUE(sqlite.waitForFinished());
    // On failure, sqlite3's error text is printed. Like the ASSERTs above, this one returns only
    // from the helper, so the calling test is marked failed but goes on.
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
}

// Thunderbird's address book: one row per card property; newer versions add the whole card.
const QByteArray kThunderbirdSchema =
    "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);\n"
    "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);\n"
    "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));\n"
    "CREATE INDEX properties_card ON properties(card);\n"
    "CREATE INDEX properties_name ON properties(name);\n";

// Values are pasted between single quotes as they stand, so none may contain a quote of its own.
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

// Adds a row to the contacts table that the folders row of kEvolutionSchema names; the vCard is
// pasted between quotes as it stands, so it may hold none.
QByteArray evolutionCard(const QByteArray& uid, const QByteArray& vcard) {
    return "INSERT INTO folder_id (uid, Rev, vcard) VALUES ('" + uid +
           "', '2024-05-01T10:00:00Z', '" + vcard + "');\n";
}

// Two installations (the usual one with two profiles, the snap one with an absolute path).
void makeThunderbird() {
    // Profile1 stands before Profile0 in the file, which is why the expected log lists the lavoro
    // profile first.
    writeFile(home() + u"/.thunderbird/profiles.ini",
              "[Install4F96D1932A9F858E]\nDefault=k3x9.default-release\nLocked=1\n\n"
              "[Profile1]\nName=lavoro\nIsRelative=1\nPath=a1b2.lavoro\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9.default-release\n"
              "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
    const QString profile = home() + u"/.thunderbird/k3x9.default-release";
    // The personal book holds five distinct addresses: two on c1, Anna's on c2 (whose name comes
    // from FirstName and LastName), and two on c3, one of them only inside its _vCard; c4 has
    // none.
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
    // Built with the same schema as the books, so only its file name keeps it from being read.
    makeDatabase(profile + u"/history.sqlite",
                 kThunderbirdSchema + thunderbirdCard("h1", "PrimaryEmail", "storia@non.letta"));
    // The lavoro profile's only book, with one address.
    makeDatabase(home() + u"/.thunderbird/a1b2.lavoro/abook.sqlite",
                 kThunderbirdSchema + thunderbirdCard("w1", "PrimaryEmail", "capo@ufficio.it"));

    const QString snap = home() + u"/snap/thunderbird/common/.thunderbird";
    // IsRelative=0, so Path is taken whole and points outside the installation's folder.
    writeFile(snap + u"/profiles.ini", "[Profile0]\nName=snap\nIsRelative=0\nPath=" +
                                           (home() + u"/altrove/snap.default").toUtf8() + "\n");
    makeDatabase(home() + u"/altrove/snap.default/abook.sqlite",
                 kThunderbirdSchema + thunderbirdCard("s1", "PrimaryEmail", "amico@snap.it") +
                     thunderbirdCard("s1", "DisplayName", "Amico Snap"));
}

// The log lines of the sources read (level 2) or skipped (level 1), one a line.
std::string sourceLines(const AddressBook& book, int level) {
    // Filters the log by level and joins it as joined() does, so a mismatch shows both lists line
    // by line in the failure message.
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
    // history.sqlite is a profile database but not an address book, so its row is not read.
    EXPECT_EQ(book.SelectByEmail(u"storia@non.letta"_s), 0);
    EXPECT_EQ(book.GetCount(), 8);

    // Profiles in the order of profiles.ini, each one's personal book first.
    const QString tb = home() + u"/.thunderbird/";
    // Per-book counts include addresses that another book already gave: 1 + 5 + 2 + 1 = 9, against
    // the 8 distinct that GetCount reports.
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
    // Evolution keeps each book in its own folder under this path, each holding a contacts.db.
    const QString evolution = qEnvironmentVariable("XDG_DATA_HOME") + u"/evolution/addressbook";
    // The system book gives two addresses, both Carla's; the second card has only a telephone
    // number.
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
    // A valid SQLite file whose tables match no known layout, logged as an unknown format.
    makeDatabase(evolution + u"/ldap-cache/contacts.db", "CREATE TABLE contacts (vcard TEXT);\n");
    // An empty folder is passed over without any log line, as the expected lists below show.
    QDir().mkpath(evolution + u"/vuota");
    // The same address as Carla's work one, but in lower case. Since addresses compare without
    // regard to case, whichever source is read first decides the name.
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/a.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Da vCard\r\nEMAIL:carla@neri.it\r\nEND:VCARD\r\n");

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 2);
    ASSERT_NE(book.SelectByEmail(u"carla@casa.it"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Carla Neri"_s);
    ASSERT_NE(book.SelectByEmail(u"carla@neri.it"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Da vCard"_s); // the vCard folder is read first

    // Level 2 lists the vCard folder before Evolution; the system book reports both of Carla's
    // addresses, although one was already known.
    EXPECT_EQ(
        sourceLines(book, 2),
        joined({u"Rubrica vCard ("_s + qEnvironmentVariable("XDG_DATA_HOME") +
                    u"/contacts): 1 indirizzo.",
                u"Rubrica Evolution ("_s + evolution + u"/system/contacts.db): 2 indirizzi."}));
    // The damaged file and the unknown layout each get a level 1 line, and the empty folder gets
    // none.
    EXPECT_EQ(sourceLines(book, 1),
              joined({u"Rubrica Evolution ("_s + evolution +
                          u"/1700000000.1234.1@host/contacts.db) non letta: file danneggiato o "
                          u"non in formato SQLite.",
                      u"Rubrica Evolution ("_s + evolution +
                          u"/ldap-cache/contacts.db) non letta: formato sconosciuto."}));
}

// The mail program is in the middle of a write and holds its book locked: the book is read
// as last committed, from a copy, and nothing of the program's is touched.
TEST(MailProgramBooksTest, ABookItsProgramHoldsLockedIsReadAsLastCommitted) {
    Sandbox box;
    makeThunderbird();
    // The lavoro profile's book, with one committed address.
    const QString locked = home() + u"/.thunderbird/a1b2.lavoro/abook.sqlite";
    const QString folder = QFileInfo(locked).absolutePath();
    // Taken before the lock, so that at the end the file can be shown unchanged byte for byte.
    const QByteArray bytesBefore = readFile(locked);

    QProcess program;
    program.start(u"sqlite3"_s, {locked});
    ASSERT_TRUE(program.waitForStarted());
    // The insert stays uncommitted inside the exclusive transaction. The SELECT prints a line, so
    // the test knows the lock is held before it reads.
    program.write("BEGIN EXCLUSIVE;\n" +
                  thunderbirdCard("w2", "PrimaryEmail", "non.ancora@ufficio.it") +
                  "SELECT 'locked';\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    ASSERT_EQ(program.readAllStandardOutput(), "locked\n");
    // The folder's files while the lock is held, whatever sqlite3 keeps beside the book; the
    // reading must add none.
    const QStringList filesDuring = QDir(folder).entryList(QDir::Files, QDir::Name);

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    // The same count as without a lock, 8, with the uncommitted address not among them.
    EXPECT_EQ(book.GetCount(), 8);
    EXPECT_NE(book.SelectByEmail(u"capo@ufficio.it"_s), 0);
    EXPECT_EQ(book.SelectByEmail(u"non.ancora@ufficio.it"_s), 0);
    // The locked book is read, not skipped.
    EXPECT_EQ(sourceLines(book, 1), "");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), filesDuring);

    program.write("ROLLBACK;\n");
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished());
    // After the rollback only the book is left, so nothing the reading made stayed behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList{u"abook.sqlite"_s});
    EXPECT_EQ(readFile(locked), bytesBefore);
}

// Thunderbird keeps its book in write-ahead-log mode under an exclusive lock while it runs:
// what it wrote is in the log, and there is no index file. The book is read all the same,
// and no file appears beside it; nor once the program was killed, leaving its log behind.
TEST(MailProgramBooksTest, ABookUnderAnExclusiveLockOrWithAnOrphanLogIsRead) {
    Sandbox box;
    // One profile with one book, built in WAL mode, so the setting is stored in the file.
    writeFile(home() + u"/.thunderbird/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    const QString profile = home() + u"/.thunderbird/p.default";
    makeDatabase(profile + u"/abook.sqlite",
                 "PRAGMA journal_mode=WAL;\n" + kThunderbirdSchema +
                     thunderbirdCard("c1", "PrimaryEmail", "mario@casa.it"));

    QProcess program;
    program.start(u"sqlite3"_s, {profile + u"/abook.sqlite"_s});
    ASSERT_TRUE(program.waitForStarted());
    // locking_mode=EXCLUSIVE keeps the lock after the insert commits; sqlite3 prints the new mode,
    // which is the "exclusive" line awaited below.
    program.write("PRAGMA locking_mode=EXCLUSIVE;\n" +
                  thunderbirdCard("c2", "PrimaryEmail", "anna@example.org") +
                  "SELECT 'written';\n");
    QByteArray said;
    // Output can come in pieces, so the loop reads until the marker line, or until a 5 s wait
    // brings nothing new.
    while (!said.endsWith("written\n") && program.waitForReadyRead(5000))
        said += program.readAllStandardOutput();
    ASSERT_EQ(said, "exclusive\nwritten\n");
    const QStringList files = {u"abook.sqlite"_s, u"abook.sqlite-wal"_s};
    // Only the book and its log exist: in exclusive locking mode SQLite keeps the WAL index in
    // memory, so there is no -shm file.
    ASSERT_EQ(QDir(profile).entryList(QDir::Files, QDir::Name), files);

    // The first pass reads while the program holds the lock. Killing the program at the end of
    // that pass leaves the log behind for the second pass, whose kill finds the process already
    // ended.
    for (const char* phase : {"while the program runs", "after the program was killed"}) {
        SCOPED_TRACE(phase);
        AddressBook book;
        ASSERT_TRUE(book.Open(QString()));
        // c1 is in the main file and c2 only in the log, so both count only if the log is read.
        EXPECT_EQ(book.GetCount(), 2);
        EXPECT_NE(book.SelectByEmail(u"anna@example.org"_s), 0); // only in the log
        EXPECT_EQ(QDir(profile).entryList(QDir::Files, QDir::Name), files);
        program.kill();
        program.waitForFinished();
    }
}

// A FIFO where a file is expected would block the reading for ever: each is named in the
// log and the rest is read.
TEST(MailProgramBooksTest, AFifoInPlaceOfAFileIsSkipped) {
    Sandbox box;
    // The usual installation's profiles.ini is itself made a FIFO.
    const QString tb = home() + u"/.thunderbird/profiles.ini";
    const QString snap = home() + u"/snap/thunderbird/common/.thunderbird";
    // The snap profiles.ini is a real file, so the reading goes on to its profile, where the book
    // is a FIFO.
    writeFile(snap + u"/profiles.ini", "[Profile0]\nName=snap\nIsRelative=1\nPath=p\n");
    const QString abook = snap + u"/p/abook.sqlite";
    const QString evolution =
        qEnvironmentVariable("XDG_DATA_HOME") + u"/evolution/addressbook/system/contacts.db";
    const QString vcf = qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/tubo.vcf";
    // The one ordinary book, whose address lets Open succeed.
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/amici.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:amico@casa.it\r\nEND:VCARD\r\n");
    const QStringList fifos = {tb, abook, evolution, vcf};
    for (const QString& fifo : fifos) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(fifo).absolutePath()));
        // mkfifo turns each path into a named pipe, and opening one for reading blocks until a
        // writer appears.
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }

    AddressBook book;
    std::atomic_bool done = false;
    bool opened = false;
    // Runs on its own thread, so a reading stuck opening a FIFO cannot hang the test.
    std::thread reading([&] {
        opened = book.Open(QString());
        done = true;
    });
    // Waits up to 20 s, checking every 20 ms.
    const QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(done) << "the reading is stuck";
    // A reading stuck on a FIFO is let go by writers, so that the test ends either way.
    while (!done) {
        for (const QString& fifo : fifos) {
            // Opening a FIFO for writing lets a reader blocked in open go on. With O_NONBLOCK the
            // open fails at once when no reader waits, hence the check.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        QThread::msleep(20);
    }
    reading.join();
    // amici.vcf's single address is enough for Open to succeed.
    EXPECT_TRUE(opened);
    EXPECT_EQ(book.GetCount(), 1);
    const QString notAFile = u" non letta: non è un file ordinario."_s;
    // One level 1 line per FIFO, in the order the sources are tried: vCard, the usual Thunderbird,
    // the snap book, then Evolution.
    EXPECT_EQ(sourceLines(book, 1),
              joined({u"Rubrica vCard ("_s + vcf + u')' + notAFile,
                      u"Rubrica Thunderbird ("_s + tb + u')' + notAFile,
                      u"Rubrica Thunderbird ("_s + abook + u')' + notAFile,
                      u"Rubrica Evolution ("_s + evolution + u')' + notAFile}));
}

TEST(MailProgramBooksTest, ABookInWriteAheadLogModeIsReadWithoutLeavingFilesBehind) {
    Sandbox box;
    writeFile(home() + u"/.thunderbird/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    const QString profile = home() + u"/.thunderbird/p.default";
    // Created in WAL mode; once sqlite3 has closed it, the listing below must show the book alone.
    makeDatabase(profile + u"/abook.sqlite",
                 "PRAGMA journal_mode=WAL;\n" + kThunderbirdSchema +
                     thunderbirdCard("c1", "PrimaryEmail", "mario@casa.it"));
    const QStringList closed = QDir(profile).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(closed, QStringList{u"abook.sqlite"_s});

    // Nobody has it open: read as it stands, no log or index file is created.
    AddressBook book;
    // Reading a closed WAL book must create no -wal or -shm file beside it.
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 1);
    EXPECT_EQ(QDir(profile).entryList(QDir::Files, QDir::Name), closed);

    // The mail program has it open and is writing: what it has committed is read, and its
    // write goes on undisturbed.
    QProcess program;
    program.start(u"sqlite3"_s, {profile + u"/abook.sqlite"_s});
    ASSERT_TRUE(program.waitForStarted());
    // c2 commits on its own. BEGIN then opens a transaction that holds c3 uncommitted while the
    // book is read.
    program.write(thunderbirdCard("c2", "PrimaryEmail", "anna@example.org") + "BEGIN;\n" +
                  thunderbirdCard("c3", "PrimaryEmail", "luca@gialli.it") + "SELECT 'writing';\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    ASSERT_EQ(program.readAllStandardOutput(), "writing\n");

    // Reopening the same object replaces its contents: mario and anna are committed, luca is not.
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 2);
    EXPECT_EQ(book.SelectByEmail(u"luca@gialli.it"_s), 0);

    // The commit still goes through after the reading and leaves three rows, so the reader held
    // nothing the writer needed.
    program.write("COMMIT;\nSELECT count(*) FROM properties;\n");
    ASSERT_TRUE(program.waitForReadyRead(5000));
    EXPECT_EQ(program.readAllStandardOutput(), "3\n");
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished());
    EXPECT_EQ(program.exitCode(), 0);
}

// What is over a limit is skipped whole and named, so that start-up never reads gigabytes.
TEST(MailProgramBooksTest, ABookOverALimitIsSkipped) {
    // Grows the file with resize, so its size passes a limit without the bytes being written out.
    const auto sparse = [](const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
    };
    // Makes a one-profile installation and returns the path where its book goes; each case builds
    // the book itself.
    const auto thunderbird = []() -> QString {
        writeFile(home() + u"/.thunderbird/profiles.ini",
                  "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
        return home() + u"/.thunderbird/p/abook.sqlite";
    };
    const auto evolution = []() -> QString {
        return qEnvironmentVariable("XDG_DATA_HOME") + u"/evolution/addressbook/system/contacts.db";
    };
    const struct {
        const char* what;
        std::function<QString()> make; // the book to skip
        QString kind;
        QString error;
    } cases[] = {
        {"a vCard file over 64 MB",
         [&]() -> QString {
             const QString path = qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/grande.vcf";
             // One byte over kMaxFileBytes, which the expected message gives as 64 MB.
             sparse(path, ReadLimits::kMaxFileBytes + 1);
             return path;
         },
         u"vCard"_s, u"file troppo grande (più di 64 MB)"_s},
        {"a database and its log over 64 MB together",
         [&] {
             const QString path = thunderbird();
             makeDatabase(path, kThunderbirdSchema);
             // The log alone is exactly at the limit, and with the nonempty book the total passes
             // it, so the database and its log are counted together.
             sparse(path + u"-wal", ReadLimits::kMaxFileBytes);
             return path;
         },
         u"Thunderbird"_s, u"file troppo grande (più di 64 MB)"_s},
        {"more than 500,000 rows",
         [&] {
             const QString path = thunderbird();
             // i runs from 1 while i <= 500000, giving 500001 rows, one over the limit.
             makeDatabase(path, kThunderbirdSchema +
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM n WHERE i <= 500000) INSERT INTO properties SELECT "
                                    "'c' || i, 'PrimaryEmail', 'a' || i || '@example.org' FROM "
                                    "n;\n");
             return path;
         },
         u"Thunderbird"_s, u"più di 500000 righe"_s},
        {"a contacts.db naming more than 32 tables",
         [&] {
             QByteArray sql = kEvolutionSchema;
             // 32 more names beside folder_id make 33, one over the limit. The named tables are
             // never created, so the count of names alone trips the limit.
             for (int i = 1; i <= 32; ++i)
                 sql += "INSERT INTO folders (folder_id) VALUES ('altra" + QByteArray::number(i) +
                        "');\n";
             makeDatabase(evolution(), sql);
             return evolution();
         },
         u"Evolution"_s, u"più di 32 tabelle di contatti"_s},
        {"more than 100,000 addresses",
         [&] {
             const QString path = thunderbird();
             // i runs from 0 to 100000, giving 100001 distinct addresses, one over the address
             // limit, while the rows stay well under 500000.
             makeDatabase(path, kThunderbirdSchema +
                                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                    "FROM n WHERE i < 100000) INSERT INTO properties SELECT "
                                    "'c' || i, 'PrimaryEmail', 'a' || i || '@example.org' FROM "
                                    "n;\n");
             return path;
         },
         u"Thunderbird"_s, u"superato il limite di 100000 indirizzi"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Sandbox for each case, so no book from an earlier case is left for the next.
        Sandbox box;
        const QString skipped = c.make();
        // A book within the limits is read beside it.
        writeFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/amici.vcf",
                  "BEGIN:VCARD\r\nEMAIL:amico@casa.it\r\nEND:VCARD\r\n");
        AddressBook book;
        // The result is left unchecked; what matters here is the log and the lookup below.
        book.Open(QString());
        // Exactly one skip line, naming the book that make() returned.
        EXPECT_EQ(sourceLines(book, 1), joined({u"Rubrica "_s + c.kind + u" (" + skipped +
                                                u") non letta: " + c.error + u'.'}));
        // The skipped book does not stop the other sources from being read.
        EXPECT_NE(book.SelectByEmail(u"amico@casa.it"_s), 0);
    }
}

// A contacts.db may name its table of contacts any number of times: it is read once.
TEST(MailProgramBooksTest, ATableNamedAgainIsReadOnce) {
    Sandbox box;
    // One card with one address, in the real contacts table.
    QByteArray sql =
        kEvolutionSchema + evolutionCard("pas-id-1", "BEGIN:VCARD\nVERSION:3.0\nFN:Carla Neri\n"
                                                     "EMAIL:carla@neri.it\nEND:VCARD");
    sql += "CREATE TABLE doppi (folder_id TEXT);\n";
    // 2000 rows that name the table in upper case; SQLite table names ignore ASCII case, so each
    // one names folder_id.
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO doppi SELECT 'FOLDER_ID' FROM n;\n";
    // The rebuilt folders table holds 1 + 2000 = 2001 names for one table, far above the 32 tables
    // a contacts.db may name, yet the book must be neither skipped nor read twice.
    sql += "ALTER TABLE folders RENAME TO vecchie;\n"
           "CREATE TABLE folders AS SELECT folder_id FROM vecchie UNION ALL "
           "SELECT folder_id FROM doppi;\n";
    makeDatabase(
        qEnvironmentVariable("XDG_DATA_HOME") + u"/evolution/addressbook/system/contacts.db", sql);
    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    // One address, so the card was read once.
    EXPECT_EQ(book.GetCount(), 1);
    // No skip line, so repeated names do not count toward the table limit.
    EXPECT_EQ(sourceLines(book, 1), "");
}

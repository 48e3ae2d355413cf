/*
 * Tests the profile-file functions ScriviIni, LeggiIni, LeggiSezione and ProssimaChiave, and the
 * IniDocument parser, against real files in a temporary folder. Each test writes raw bytes with
 * writeFile, calls the functions, and compares the exact bytes or values that come back, pinning
 * down CR LF endings, case-insensitive names, key order and byte preservation. Reads go through a
 * cache, so several tests edit, replace or delete the file between calls and check that the next
 * call sees the disk. Other tests make a write fail with a file-size resource limit, or point the
 * path at a folder or a missing folder.
 */
#include "core/ini_file.h"
#include "core/text.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

using test::readFile;
using test::writeFile;

class IniFileTest : public testing::Test {
protected:
    // Cases pass their description as the name, giving each case its own file in the shared
    // folder.
    QString path(const QString& name = u"nettoria.ini"_s) const {
        return m_dir.path() + u'/' + name;
    }
    // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed at the
    // end of each test.
    QTemporaryDir m_dir;
};

// The arguments of one ScriviIni call.
struct Write {
    QString section;
    QString key;
    QString value;
};

// Because an empty before means no file, a case cannot start from an existing empty file.
struct WriteCase {
    const char* name;
    QByteArray before; // empty: no file
    std::vector<Write> writes;
    QByteArray after; // empty: no file
};

TEST_F(IniFileTest, WritesKeepProfileSemantics) {
    // Two traces: in the {u} case each = in key and value is replaced, so a=b with x=y becomes
    // a{u}b=x{u}y. In the line-break case the key's CR and LF each become a blank, giving two
    // blanks, while the value's single LF gives one.
    const std::vector<WriteCase> cases = {
        {"creates file and section",
         {},
         {{u"Nettoria"_s, u"a"_s, u"1"_s}},
         "[Nettoria]\r\na=1\r\n"},
        {"replaces in place, names without regard to case",
         "[S]\r\nKey=1\r\nb=2\r\n",
         {{u"s"_s, u"KEY"_s, u"9"_s}},
         "[S]\r\nKey=9\r\nb=2\r\n"},
        {"appends at the end of its section, before blank lines",
         "[S]\r\na=1\r\n\r\n[T]\r\nx=1\r\n",
         {{u"S"_s, u"b"_s, u"2"_s}},
         "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nx=1\r\n"},
        {"a new section goes at the end of the file",
         "[S]\r\na=1\r\n",
         {{u"T"_s, u"x"_s, u"1"_s}},
         "[S]\r\na=1\r\n[T]\r\nx=1\r\n"},
        {"an empty value deletes the key",
         "[S]\r\na=1\r\nb=2\r\n",
         {{u"S"_s, u"A"_s, {}}},
         "[S]\r\nb=2\r\n"},
        {"deleting what is not there creates no file", {}, {{u"S"_s, u"a"_s, {}}}, {}},
        {"= is stored as {u}", {}, {{u"S"_s, u"a=b"_s, u"x=y"_s}}, "[S]\r\na{u}b=x{u}y\r\n"},
        {"hand-written LF file comes back with CR LF, comments kept",
         "[S]\na = 1\n; note\n",
         {{u"S"_s, u"b"_s, u"2"_s}},
         "[S]\r\na = 1\r\n; note\r\nb=2\r\n"},
        {"line breaks in names and values become blanks",
         {},
         {{u"S"_s, u"k\r\ney"_s, u"x\ny"_s}},
         "[S]\r\nk  ey=x y\r\n"},
        {"untouched bytes stay as they were, Latin-1 too",
         "\xEF\xBB\xBF[S]\r\nc=caff\xE8\r\n",
         {{u"S"_s, u"d"_s, u"1"_s}},
         "\xEF\xBB\xBF[S]\r\nc=caff\xE8\r\nd=1\r\n"},
        {"an empty or blank key or a section name that cannot stand in a header is not written",
         "[S]\r\na=1\r\n",
         {{u"S"_s, QString(), u"1"_s},
          {u"S"_s, u"  "_s, u"1"_s},
          {u" S"_s, u"a"_s, u"2"_s},
          {u"S=T"_s, u"a"_s, u"2"_s}},
         "[S]\r\na=1\r\n"},
        {"a key with outer blanks is written plainly, as the profile functions do",
         {},
         {{u"Contatori"_s, u"Messaggi "_s, u"120"_s}},
         "[Contatori]\r\nMessaggi =120\r\n"},
        {"outer blanks do not make another key; an older quoted key is rewritten plainly",
         "[C]\r\n\"Messaggi \"=1\r\n",
         {{u"C"_s, u"messaggi"_s, u"2"_s}},
         "[C]\r\nMessaggi =2\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so a failing case leaves its own file to look at.
        const QString file = path(QString::fromLatin1(c.name));
        if (!c.before.isEmpty())
            writeFile(file, c.before);
        for (const Write& w : c.writes)
            ScriviIni(w.section, w.key, w.value, file);
        // Checked apart from the content so that an empty file and a missing one are told apart,
        // since readFile would give empty bytes for both.
        EXPECT_EQ(QFile::exists(file), !c.after.isEmpty());
        EXPECT_EQ(readFile(file), c.after);
    }
}

// One LeggiIni lookup and the value it must return.
struct ReadCase {
    const char* name;
    QByteArray file; // empty: no file
    QString section;
    QString key;
    QString expected; // the fallback is "DEF"
};

TEST_F(IniFileTest, ReadsGiveValueOrFallback) {
    // An empty value comes back empty rather than as DEF, so a present key with no value differs
    // from a missing one. Reading does not undo {u}, so the escaped name must be looked up. For
    // duplicates the first key or section wins, and a BOM or Latin-1 bytes do not hide a match.
    const std::vector<ReadCase> cases = {
        {"missing file", {}, u"S"_s, u"a"_s, u"DEF"_s},
        {"missing section", "[T]\r\na=1\r\n", u"S"_s, u"a"_s, u"DEF"_s},
        {"missing key", "[S]\r\nb=1\r\n", u"S"_s, u"a"_s, u"DEF"_s},
        {"empty value is not the fallback", "[S]\r\na=\r\n", u"S"_s, u"a"_s, QString()},
        {"names without regard to case", "[NeTToria]\r\nTimeOut=5\r\n", u"nettoria"_s, u"TIMEOUT"_s,
         u"5"_s},
        {"blanks around name and value", "[S]\r\n\ta = 1 \r\n", u"S"_s, u"a"_s, u"1"_s},
        {"value after the first =", "[S]\r\na=b=c\r\n", u"S"_s, u"a"_s, u"b=c"_s},
        {"{u} is not undone", "[S]\r\na{u}b=x{u}y\r\n", u"S"_s, u"a{u}b"_s, u"x{u}y"_s},
        {"first of two equal keys", "[S]\r\na=1\r\nA=2\r\n", u"S"_s, u"a"_s, u"1"_s},
        {"first of two equal sections", "[S]\r\na=1\r\n[s]\r\na=2\r\n", u"S"_s, u"a"_s, u"1"_s},
        {"lines before any section mean nothing", "a=1\r\n[S]\r\n", u"S"_s, u"a"_s, u"DEF"_s},
        {"byte order mark before the header", "\xEF\xBB\xBF[S]\na=1\n", u"S"_s, u"a"_s, u"1"_s},
        {"a Latin-1 line", "[S]\r\nc=caff\xE8\r\n", u"S"_s, u"c"_s, u"caffè"_s},
        {"header with blanks", " [ S ] \r\na=1\r\n", u"S"_s, u"a"_s, u"1"_s},
        {"a bracketed key is no header", "[S]\r\n[ADV]=1\r\na=2\r\n", u"S"_s, u"a"_s, u"2"_s},
        {"a key's outer blanks are ignored", "[C]\r\nMessaggi =120\r\n", u"C"_s, u"Messaggi "_s,
         u"120"_s},
        {"also in the quoted form of older files", "[C]\r\n\"Messaggi \"=7\r\n", u"C"_s,
         u"Messaggi"_s, u"7"_s},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        if (!c.file.isEmpty())
            writeFile(file, c.file);
        EXPECT_EQ(LeggiIni(c.section, c.key, u"DEF"_s, file), c.expected);
    }
}

// Values read back are cut at 4095 characters, while a section's key list is returned in full.
TEST_F(IniFileTest, ValuesAreCutButKeyListsAreWhole) {
    const QString file = path();
    const QString longValue(5000, u'v');
    ScriviIni(u"S"_s, u"a"_s, longValue, file);
    // The 5000-character value comes back as its first 4095 characters.
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, QString(), file), QString(4095, u'v'));

    // 4000 names of 9 characters and their NULs: 40000 characters, beyond the 32767 of the
    // original platform's buffer. Every rule of a large section is loaded.
    QByteArray text = "[Big]\r\n";
    for (int i = 0; i < 4000; ++i)
        text += "key" + QByteArray::number(100000 + i) + "=1\r\n";
    writeFile(file, text);
    QString list = LeggiSezione(file, u"Big"_s);
    // Checked before the loop so a truncated list fails here rather than as a short count.
    ASSERT_EQ(list.size(), 40000);
    QString key, value;
    int visited = 0;
    // Each call takes the first name off the front of list and fills key and value; it returns
    // false once the list is used up.
    while (ProssimaChiave(file, u"Big"_s, list, key, value))
        ++visited;
    EXPECT_EQ(visited, 4000);
    EXPECT_EQ(key, QString());
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(IniFileTest, SectionKeysInFileOrder) {
    const QString file = path();
    // The comment line and the nameless =orphan line are not keys; empty= is one, with an empty
    // value.
    writeFile(file, "[S]\r\nb=2\r\n; comment\r\nA=1\r\n=orphan\r\nempty=\r\n[T]\r\nc=3\r\n");
    // The section matches without regard to case. The list is each name in file order, spelled as
    // in the file, each followed by a NUL.
    QString list = LeggiSezione(file, u"s"_s);
    EXPECT_EQ(list, u"b"_s + QChar(0) + u"A"_s + QChar(0) + u"empty"_s + QChar(0));
    // A missing section gives an empty list, not an error.
    EXPECT_EQ(LeggiSezione(file, u"none"_s), QString());

    QString key, value;
    EXPECT_TRUE(ProssimaChiave(file, u"S"_s, list, key, value));
    EXPECT_EQ(key, u"b"_s);
    EXPECT_EQ(value, u"2"_s);
    EXPECT_TRUE(ProssimaChiave(file, u"S"_s, list, key, value));
    EXPECT_EQ(key, u"A"_s);
    EXPECT_EQ(value, u"1"_s);
    EXPECT_TRUE(ProssimaChiave(file, u"S"_s, list, key, value));
    EXPECT_EQ(key, u"empty"_s);
    EXPECT_EQ(value, QString());
    // The call after the last key returns false and clears key, value and list.
    EXPECT_FALSE(ProssimaChiave(file, u"S"_s, list, key, value));
    EXPECT_TRUE(key.isEmpty() && value.isEmpty() && list.isEmpty());

    // A list that starts with a NUL yields no key: the call returns false and clears key, but
    // leaves the list as it was, three characters long.
    QString leadingNul = QChar(0) + u"x"_s + QChar(0);
    key = u"old"_s;
    EXPECT_FALSE(ProssimaChiave(file, u"S"_s, leadingNul, key, value));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(leadingNul.size(), 3);
}

// Rule texts are keys: whatever a user may type must come back as the same key.
TEST_F(IniFileTest, AnyKeyOrValueRoundTrips) {
    // A key's outer blanks are not kept (names match without them, as in every profile
    // file); a key of blanks only is not written.
    struct RoundTrip {
        QString key;
        // Keys lose their outer blanks and have = escaped and line breaks blanked. A key whose
        // inner quotes sit between outer blanks comes back exactly as written.
        QString storedKey; // as LeggiSezione gives it back
        QString value;
    };
    // Bracketed and semicolon-led keys are included so that none of them is later taken for a
    // header or a comment.
    const std::vector<RoundTrip> cases = {
        {u"[SPAM]"_s, u"[SPAM]"_s, u"1"_s},
        {u"[ADV]"_s, u"[ADV]"_s, u"12"_s},
        {u";x"_s, u";x"_s, u"1"_s},
        {u"a=b"_s, u"a{u}b"_s, u"x=y"_s},
        {u" leading"_s, u"leading"_s, u"  two blanks"_s},
        {u"trailing\t"_s, u"trailing"_s, u"end "_s},
        {u"\"quoted\""_s, u"\"quoted\""_s, u"\"v\""_s},
        {u" \" q \" "_s, u" \" q \" "_s, u"\""_s},
        {u"line\nbreak"_s, u"line break"_s, u"1"_s},
        {u"ünïcødé €"_s, u"ünïcødé €"_s, u"€"_s},
    };
    const QString file = path();
    QString expectedList;
    for (const RoundTrip& c : cases) {
        ScriviIni(u"Subject"_s, c.key, c.value, file);
        // Keys of a new section are expected in write order, each followed by a NUL.
        expectedList += c.storedKey + QChar(0);
    }
    // Later writes still land in the same section: no key was taken for a header.
    ScriviIni(u"Subject"_s, u"last"_s, u"1"_s, file);
    expectedList += u"last"_s + QChar(0);

    // Through the cache and through a fresh parse of the file alike.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh parse" : "cached");
        // Parses the bytes on disk directly, bypassing the functions' cache, so both paths must
        // agree.
        const auto doc = IniDocument::parse(readFile(file));
        QString list = fresh ? doc.keyList(u"Subject"_s).value_or(QString())
                             : LeggiSezione(file, u"Subject"_s);
        EXPECT_EQ(list, expectedList);
        QString key, value;
        for (const RoundTrip& c : cases) {
            ASSERT_TRUE(ProssimaChiave(file, u"Subject"_s, list, key, value));
            EXPECT_EQ(key, c.storedKey);
            // Values are stored with = escaped and reading does not undo it, so x=y is expected
            // back as x{u}y.
            const QString expectedValue = QString(c.value).replace(u"="_s, u"{u}"_s);
            EXPECT_EQ(value, expectedValue);
            // Both the escaped key as passed in and the key as stored must find the value; for
            // example, " leading" matches "leading" because lookups ignore outer blanks.
            for (const QString& name : {QString(c.key).replace(u"="_s, u"{u}"_s), c.storedKey})
                EXPECT_EQ(fresh ? doc.value(u"Subject"_s, name).value_or(u"-"_s)
                                : LeggiIni(u"Subject"_s, name, u"-"_s, file),
                          expectedValue);
        }
    }
}

// Makes every write beyond `bytes` fail, as a full disk does, for the life of the object.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that crossing the limit makes the write call fail instead of ending
    // the test process. Only the soft limit rlim_cur is lowered, so the old limit can be put back.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and the signal handler, so later tests write normally.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The whole limit pair as found, restored unchanged.
    rlimit m_old;
    void (*m_oldHandler)(int);
};

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
    const QString file = path();
    ScriviIni(u"S"_s, u"a"_s, u"1"_s, file);
    ScriviIni(u"S"_s, u"b"_s, u"2"_s, file);
    const QByteArray before = readFile(file);
    {
        // Sixteen bytes above the current size is far too little for a 4000-character value.
        FileSizeLimit limit(before.size() + 16);
        ScriviIni(u"S"_s, u"c"_s, QString(4000, u'x'), file);
    }
    // The file keeps its old bytes even though the write failed partway.
    EXPECT_EQ(readFile(file), before);
    // Only nettoria.ini is left, so the failed write left no second file behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{u"nettoria.ini"_s});
    // The lost write is not remembered either.
    EXPECT_EQ(LeggiIni(u"S"_s, u"c"_s, u"DEF"_s, file), u"DEF"_s);
    EXPECT_EQ(LeggiIni(u"S"_s, u"b"_s, u"DEF"_s, file), u"2"_s);

    ScriviIni(u"S"_s, u"c"_s, u"3"_s, file);
    // The next write adds only its own line, so nothing from the failed write was kept.
    EXPECT_EQ(readFile(file), before + "c=3\r\n");
}

// The folders are not created, and reading afterwards gives the fallback.
TEST_F(IniFileTest, WriteIntoMissingFolderCreatesNothing) {
    const QString file = path(u"no/such/folder/nettoria.ini"_s);
    ScriviIni(u"S"_s, u"a"_s, u"1"_s, file);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, u"DEF"_s, file), u"DEF"_s);
}

TEST_F(IniFileTest, OutsideEditIsSeenAtTheNextRead) {
    const QString file = path();
    ScriviIni(u"S"_s, u"a"_s, u"1"_s, file);
    // Edits of the same size right after a read, in place and by replacement, as editors do.
    for (int i = 2; i <= 9; ++i) {
        // Each read first caches the value just written, i-1, so the edit that follows has to
        // replace a cached parse.
        ASSERT_EQ(LeggiIni(u"S"_s, u"a"_s, QString(), file), QString::number(i - 1));
        // Every edit keeps the file's length, one digit for another.
        const QByteArray text = "[S]\r\na=" + QByteArray::number(i) + "\r\n";
        // Odd i rewrites the file in place; even i writes a new file and renames it over the old
        // one.
        if (i % 2) {
            writeFile(file, text);
        } else {
            writeFile(file + u".new", text);
            QFile::remove(file);
            QFile::rename(file + u".new", file);
        }
    }
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, QString(), file), u"9"_s);

    QFile::remove(file);
    // After deletion the fallback comes back rather than the last value seen.
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, u"DEF"_s, file), u"DEF"_s);
    writeFile(file, "[S]\r\na=new\r\n");
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, u"DEF"_s, file), u"new"_s);
    // Our own write starts from what is on disk now, not from an older parse.
    writeFile(file, "[S]\r\nx=outside\r\n");
    // The write merges into the file as it now is, keeping x=outside.
    ScriviIni(u"S"_s, u"b"_s, u"2"_s, file);
    EXPECT_EQ(readFile(file), "[S]\r\nx=outside\r\nb=2\r\n");
}

// A folder at the file's path reads as the fallback, and writing leaves it a folder.
TEST_F(IniFileTest, UnreadableFileGivesFallback) {
    const QString file = path(u"folder.ini"_s);
    QDir().mkpath(file);
    EXPECT_EQ(LeggiIni(u"S"_s, u"a"_s, u"DEF"_s, file), u"DEF"_s);
    ScriviIni(u"S"_s, u"a"_s, u"1"_s, file);
    EXPECT_TRUE(QFileInfo(file).isDir());
}

} // namespace
} // namespace nettoria

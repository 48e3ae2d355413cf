/*
 * Exercises ListaRegole together with the INI-backed rule files. Entries are loaded with
 * LeggiRegole, the system file first with ListaRegole::kSystemPrefix and then the user file with
 * no prefix. Check changes and hits are written back with RegistraRegola and
 * IncrementaContatoreRegola to whichever of the two files the entry came from. Each test writes
 * its INI text into a fresh Sandbox, runs the code under test and reads the result back with
 * LeggiIni or LeggiSezione, so no test depends on another's files. PulisciRegole, the TLD seeding
 * and loadRuleLists are checked the same way.
 */
#include "core/ini_file.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "support/test_support.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// Renders each row as its dicitura, with a leading "+" when checked, so a whole list (order and
// check states together) compares in one EXPECT_EQ.
QStringList entries(const ListaRegole& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << (list.attiva(i) ? u"+"_s : u""_s) + list.dicitura(i);
    return out;
}

class RuleFilesTest : public testing::Test {
protected:
    Sandbox sandbox;
    // Members are initialized in declaration order, so sandbox exists before files asks it for the
    // two paths.
    RuleFiles files{sandbox.path(u"rules.ini"_s), sandbox.path(u"user.ini"_s)};
};

TEST(RuleList, SortsWithoutRegardToCaseAndEmitsEveryCheckChange) {
    ListaRegole list(u"From"_s);
    QList<int> checks;
    QObject::connect(&list, &ListaRegole::itemCheck, &list, [&](int item) { checks << item; });
    // The insertion order is beta, "#  Zeta", Alpha, BETA, alpha. The expected order shows that
    // the sort ignores case, puts "#" before letters, and keeps entries that are equal without
    // regard to case in insertion order (Alpha before alpha, beta before BETA). Adding emits no
    // itemCheck.
    for (const QString& d : {u"beta"_s, u"#  Zeta"_s, u"Alpha"_s, u"BETA"_s, u"alpha"_s})
        list.add(d);
    EXPECT_EQ(entries(list),
              (QStringList{u"#  Zeta"_s, u"Alpha"_s, u"alpha"_s, u"beta"_s, u"BETA"_s}));
    EXPECT_TRUE(checks.isEmpty());

    // setData with CheckStateRole emits itemCheck just as setAttiva does; with the later
    // setAttiva(1, false) that gives the two notifications for row 1.
    EXPECT_TRUE(list.setData(list.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(list.attiva(1));
    EXPECT_EQ(list.data(list.index(1, 0), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(list.data(list.index(1, 0), Qt::DisplayRole).toString(), u"Alpha"_s);
    list.setAttiva(1, true); // no change, no notification
    list.setAttiva(1, false);
    EXPECT_EQ(checks, (QList<int>{1, 1}));

    list.setCorrente(2);
    list.add(u"aaa"_s); // lands before the current entry, which moves on with it
    // "aaa" lands at row 1, right after "#  Zeta", pushing the current "alpha" from row 2 to row
    // 3.
    EXPECT_EQ(list.Corrente(), 3);
    // ruleKey drops the system prefix and writes "=" as "{u}" so the text can be an INI key;
    // ruleText only drops the prefix, and a single blank after "#" is not the prefix.
    EXPECT_EQ(ListaRegole::ruleKey(u"#  a=b"_s), u"a{u}b"_s);
    EXPECT_EQ(ListaRegole::ruleText(u"#  a=b"_s), u"a=b"_s);
    EXPECT_FALSE(ListaRegole::isSystemRule(u"# a"_s));
}

TEST_F(RuleFilesTest, LoadingDecodesKeysAndReadsCheckStatesByCharacterCodes) {
    // The user keys show the decoding and check rules: "a{u}b" loads as "a=b", "00" and "5" give
    // checked rows, while "0", "-1" and an empty value give unchecked ones.
    writeFile(files.sFileUtente, "[From]\r\na{u}b=3\r\nk00=00\r\nk5=5\r\nk0=0\r\nkminus=-1\r\n"
                                 "kempty=\r\n");
    writeFile(files.sFileRegole, "[From]\r\nsys=1\r\n");
    ListaRegole list(u"From"_s);
    const QByteArray userBefore = readFile(files.sFileUtente);
    LeggiRegole(files.sFileRegole, u"From"_s, ListaRegole::kSystemPrefix, list);
    LeggiRegole(files.sFileUtente, u"From"_s, QString(), list);
    // Both files merge into one sorted list, and the system key "sys" comes back with its prefix
    // as "#  sys".
    EXPECT_EQ(entries(list), (QStringList{u"+#  sys"_s, u"+a=b"_s, u"k0"_s, u"+k00"_s, u"+k5"_s,
                                          u"kempty"_s, u"kminus"_s}));
    // Loading must leave the user file unchanged, byte for byte.
    EXPECT_EQ(readFile(files.sFileUtente), userBefore);
    EXPECT_EQ(LeggiIni(u"From"_s, u"sys"_s, QString(), files.sFileRegole), u"1"_s);
}

// The value is judged as text, not parsed as a number: "00" and "a" check the rule though neither
// is a positive integer, and " 1" with a leading blank does not.
TEST(RuleFiles, ValuesAboveZeroByCharacterCodesCheckTheRule) {
    for (const QString& v : {u"1"_s, u"2"_s, u"10"_s, u"00"_s, u"5"_s, u"a"_s})
        EXPECT_TRUE(isCheckedValue(v)) << v.toStdString();
    for (const QString& v : {u"0"_s, u""_s, u"-1"_s, u" 1"_s})
        EXPECT_FALSE(isCheckedValue(v)) << v.toStdString();
}

TEST_F(RuleFilesTest, CheckStatesAreStoredInTheEntrysOwnFile) {
    writeFile(files.sFileUtente, "[Subject]\r\ncash=57\r\n");
    writeFile(files.sFileRegole, "[Subject]\r\nwin=9\r\n");
    ListaRegole list(u"Subject"_s);
    LeggiRegole(files.sFileRegole, u"Subject"_s, ListaRegole::kSystemPrefix, list);
    LeggiRegole(files.sFileUtente, u"Subject"_s, QString(), list);
    // RegistraRegola runs on every itemCheck here, so each setAttiva below is followed by a file
    // write.
    QObject::connect(&list, &ListaRegole::itemCheck, &list,
                     [&](int item) { RegistraRegola(list.section(), list, item, files); });

    // Row 0 is "#  win", since "#" sorts before letters.
    list.setAttiva(1, false); // "cash"
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"cash"_s, QString(), files.sFileUtente), u"0"_s);
    list.setAttiva(1, true); // checking again restarts the count
    // Unchecking wrote "0" over the old count of 57, and checking writes "1".
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"cash"_s, QString(), files.sFileUtente), u"1"_s);
    list.setAttiva(0, false); // "#  win"
    // The system rule's state goes to the rules file under its key without the prefix, and the
    // user file gains no such key.
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"win"_s, QString(), files.sFileRegole), u"0"_s);
    EXPECT_EQ(LeggiIni(u"Subject"_s, u"win"_s, u"missing"_s, files.sFileUtente), u"missing"_s);
}

TEST_F(RuleFilesTest, HitsCountInTheEntrysFileAndNeverCreateARule) {
    // The values cover a normal count, a system key shadowed in the user file, a negative number,
    // a non-number and the largest int.
    writeFile(files.sFileUtente,
              "[From]\r\na{u}b=3\r\nsys=5\r\nminus=-1\r\nword=abc\r\ntop=2147483647\r\n");
    writeFile(files.sFileRegole, "[From]\r\nsys=1\r\n");
    // Each case names the dicitura passed in, the file and stored key to look at afterwards, and
    // the value expected there; "(none)" means the key must still be absent.
    const struct {
        QString dicitura;
        QString file;
        QString key;
        QString after;
    } cases[] = {
        {u"a=b"_s, files.sFileUtente, u"a{u}b"_s, u"4"_s},
        {u"#  sys"_s, files.sFileRegole, u"sys"_s, u"2"_s},
        {u"minus"_s, files.sFileUtente, u"minus"_s, u"-1"_s},
        {u"word"_s, files.sFileUtente, u"word"_s, u"abc"_s},
        {u"top"_s, files.sFileUtente, u"top"_s, u"2147483647"_s},
        {u"missing"_s, files.sFileUtente, u"missing"_s, u"(none)"_s},
        {u"#  missing"_s, files.sFileRegole, u"missing"_s, u"(none)"_s},
    };
    // Traced: "a=b" finds key "a{u}b" in the user file and goes from 3 to 4, and "#  sys" goes
    // from 1 to 2 in the rules file. The values -1, "abc" and 2147483647 stay as they were, and
    // missing keys are never created.
    for (const auto& c : cases) {
        IncrementaContatoreRegola(u"From"_s, c.dicitura, files);
        EXPECT_EQ(LeggiIni(u"From"_s, c.key, u"(none)"_s, c.file), c.after)
            << c.dicitura.toStdString();
    }
    // The system rule's hit went to the system file only.
    EXPECT_EQ(LeggiIni(u"From"_s, u"sys"_s, QString(), files.sFileUtente), u"5"_s);
}

TEST_F(RuleFilesTest, CleanUpRemovesUserRulesThatTheSystemFileHolds) {
    // The system keys differ in case from the user's lower-case copy, so the removal compares
    // without regard to case.
    writeFile(files.sFileRegole, "[Domain]\r\n@Spam.Example=1\r\n@other.example=1\r\n");
    writeFile(files.sFileUtente, "[Domain]\r\n@spam.example=3\r\n@mine.example=1\r\n[From]\r\n"
                                 "@other.example=1\r\n");
    PulisciRegole(u"Domain"_s, files);
    // LeggiSezione gives each remaining key followed by a NUL; the same key under [From] stays,
    // because only the named section is cleaned.
    EXPECT_EQ(LeggiSezione(files.sFileUtente, u"Domain"_s), u"@mine.example"_s + QChar(0));
    EXPECT_EQ(LeggiIni(u"From"_s, u"@other.example"_s, QString(), files.sFileUtente), u"1"_s);
}

TEST_F(RuleFilesTest, TldSeedingCopiesKeysWithAValue) {
    const QString tldIni = sandbox.path(u"TLD.ini"_s);
    // ".ru=1" seeds a checked rule, ".kr=0" an unchecked one, and ".empty=" with no value is
    // skipped.
    writeFile(tldIni, "[TLD]\r\n.ru=1\r\n.kr=0\r\n.empty=\r\n");
    ListaRegole inMemory(u"TLD"_s);
    SeminaTLDInMemoria(tldIni, inMemory);
    SeminaTLD(tldIni, files);
    ListaRegole fromFile(u"TLD"_s);
    LeggiRegole(files.sFileUtente, u"TLD"_s, QString(), fromFile);
    EXPECT_EQ(entries(fromFile), (QStringList{u".kr"_s, u"+.ru"_s}));
    // Seeding in memory gives the same list as seeding the file and loading it back.
    EXPECT_EQ(entries(inMemory), entries(fromFile));

    SeminaTLD(sandbox.path(u"missing.ini"_s), files); // nothing to seed from
    // A missing source leaves the two seeded keys in place.
    EXPECT_EQ(LeggiSezione(files.sFileUtente, u"TLD"_s).count(QChar(0)), 2);
}

TEST_F(RuleFilesTest, CaricaListeFillsTheSixListsFromTheirFiles) {
    writeFile(files.sFileRegole, "[From]\r\nf=1\r\n[Domain]\r\nd=1\r\n[Body]\r\nb=1\r\n"
                                 "[Subject]\r\ns=1\r\n[TLD]\r\n.sys=1\r\n[Friends]\r\nsys=1\r\n");
    writeFile(files.sFileUtente, "[From]\r\nuf=1\r\n[TLD]\r\n.ru=1\r\n[Friends]\r\nbob=1\r\n");
    RuleLists lists;
    // This stale entry shows that the lists are emptied before loading.
    lists.lstFrom.add(u"stale"_s);
    QStringList status;
    loadRuleLists(lists, files, [&](const QString& text) { status << text; });
    EXPECT_EQ(entries(lists.lstFrom), (QStringList{u"+#  f"_s, u"+uf"_s}));
    EXPECT_EQ(entries(lists.lstDomain), QStringList{u"+#  d"_s});
    EXPECT_EQ(entries(lists.lstTesto), QStringList{u"+#  b"_s});
    EXPECT_EQ(entries(lists.lstSubj), QStringList{u"+#  s"_s});
    // Although the system file holds [TLD] and [Friends] entries, those two lists come from the
    // user file only.
    EXPECT_EQ(entries(lists.lstTLD), QStringList{u"+.ru"_s}); // user file only
    EXPECT_EQ(entries(lists.lstFriends), QStringList{u"+bob"_s});
    // The callback is called once per list, in this order, with the TLD list read third.
    EXPECT_EQ(status,
              (QStringList{u"Lettura regole mittente..."_s, u"Lettura regole dominio..."_s,
                           u"Lettura regole TLD..."_s, u"Lettura regole testo..."_s,
                           u"Lettura regole oggetto..."_s, u"Lettura regole mittenti amici..."_s}));
}

} // namespace

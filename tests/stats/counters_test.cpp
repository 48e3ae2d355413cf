/*
 * Checks how the counters record is kept in the "Contatori" section of an ini file, read back and
 * clamped, then turned into ratios and into the label texts of the statistics tab. Each file test
 * works in its own Sandbox directory, so no state carries between tests. The helper distinct()
 * gives every field a different value, and same() compares them field by field. Together they
 * catch a field that is lost, left untouched or swapped with another on the way through the file
 * or the figures.
 */
#include "core/ini_file.h"
#include "core/text.h"
#include "stats/counters.h"
#include "stats/status_figures.h"
#include "support/test_support.h"

#include <QDate>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// The ceiling for every counter: values read beyond it and increments that would pass it stop here
// instead of wrapping negative.
constexpr qint32 kMax = std::numeric_limits<qint32>::max();

// The date as the tests expect it to be stamped on a reset or a missing section: two-digit day and
// month, four-digit year, separated by slashes.
QString today() {
    return QDate::currentDate().toString(u"dd/MM/yyyy"_s);
}

// A record whose every field differs from the others.
TipoContatori distinct() {
    TipoContatori c;
    c.UltimoReset = u"07/03/2021"_s;
    // Gives the fields 11, 22, 33 and so on up to 176 for the sixteenth, Tenuti; so Messaggi, the
    // second, is 22, which the write test looks for in the file.
    qint32 value = 1;
    for (qint32* field : {&c.Sessioni, &c.Messaggi, &c.Spam, &c.Missed, &c.Mittente, &c.Dominio,
                          &c.TLD, &c.Oggetto, &c.Amici, &c.MittVuoto, &c.DestVuoto, &c.DestMitt,
                          &c.OggVuoto, &c.Testo, &c.Statistico, &c.Tenuti})
        *field = value++ * 11;
    return c;
}

// Field-by-field equality including the reset date, so any single mismatched counter fails the
// test.
bool same(const TipoContatori& a, const TipoContatori& b) {
    return a.UltimoReset == b.UltimoReset && a.Sessioni == b.Sessioni && a.Messaggi == b.Messaggi &&
           a.Spam == b.Spam && a.Missed == b.Missed && a.Mittente == b.Mittente &&
           a.Dominio == b.Dominio && a.TLD == b.TLD && a.Oggetto == b.Oggetto &&
           a.Amici == b.Amici && a.MittVuoto == b.MittVuoto && a.DestVuoto == b.DestVuoto &&
           a.DestMitt == b.DestMitt && a.OggVuoto == b.OggVuoto && a.Testo == b.Testo &&
           a.Statistico == b.Statistico && a.Tenuti == b.Tenuti;
}

} // namespace

TEST(CountersTest, MissingSectionGivesZeroesAndToday) {
    Sandbox box;
    // Starts from non-zero values and a file that does not exist, so zeroes afterwards prove that
    // LeggiContatori overwrote every field rather than leaving them as they were.
    TipoContatori c = distinct();
    LeggiContatori(c, box.path(u"nettoria.ini"_s));
    // The expectation is a default-built record, taken as all zeroes, with only the date set to
    // today.
    TipoContatori expected;
    expected.UltimoReset = today();
    EXPECT_TRUE(same(c, expected));
}

TEST(CountersTest, WriteThenReadGivesTheSameRecordInTheFixedKeyOrder) {
    Sandbox box;
    const QString ini = box.path(u"nettoria.ini"_s);
    ScriviContatori(distinct(), ini);
    TipoContatori back;
    LeggiContatori(back, ini);
    EXPECT_TRUE(same(back, distinct()));

    // The stored key names, in file order; "Messaggi " is written with its blank, unquoted,
    // and read back as a profile reader does, without it.
    EXPECT_TRUE(readFile(ini).contains("\r\nMessaggi =22\r\n"));
    // LeggiSezione returns the key names separated by NUL characters. The expected order puts
    // Testo between TLD and Oggetto, which differs from the field order used in distinct().
    EXPECT_EQ(LeggiSezione(ini, u"Contatori"_s).split(QChar(0), Qt::SkipEmptyParts),
              (QStringList{u"UltimoReset"_s, u"Sessioni"_s, u"Messaggi"_s, u"Spam"_s, u"Missed"_s,
                           u"Mittente"_s, u"Dominio"_s, u"TLD"_s, u"Testo"_s, u"Oggetto"_s,
                           u"Amici"_s, u"MittVuoto"_s, u"DestVuoto"_s, u"DestMitt"_s, u"OggVuoto"_s,
                           u"Statistico"_s, u"Tenuti"_s}));
}

TEST(CountersTest, StoredTextsReadAsNonNegative32BitCounters) {
    struct Case {
        QString stored;
        qint32 expected;
    };
    // Non-numbers and negatives read as 0, leading digits are taken up to the first non-digit, a
    // leading blank is skipped, and anything above 2147483647 clamps to kMax.
    const Case cases[] = {
        {u"42"_s, 42},
        {u"abc"_s, 0},
        {u"-5"_s, 0},
        {u"12abc"_s, 12},
        {u" 7"_s, 7},
        {u"2147483647"_s, kMax},
        {u"2147483648"_s, kMax},
        {u"99999999999999999999"_s, kMax},
    };
    for (const Case& c : cases) {
        // A fresh sandbox for each case, so a value written by an earlier case can never be read
        // back by a later one.
        Sandbox box;
        const QString ini = box.path(u"nettoria.ini"_s);
        ScriviIni(u"Contatori"_s, u"UltimoReset"_s, u"01/01/2020"_s, ini);
        // The key is written with its trailing blank, as it is stored, while Spam is written
        // plainly; both must parse the same way.
        ScriviIni(u"Contatori"_s, u"Messaggi "_s, c.stored, ini);
        ScriviIni(u"Contatori"_s, u"Spam"_s, c.stored, ini);
        TipoContatori read;
        LeggiContatori(read, ini);
        EXPECT_EQ(read.Messaggi, c.expected) << c.stored.toStdString();
        EXPECT_EQ(read.Spam, c.expected) << c.stored.toStdString();
        // The section exists here, so the stored date is kept rather than replaced with today.
        EXPECT_EQ(read.UltimoReset, u"01/01/2020"_s);
    }
}

// Saturating increment: kMax - 1 becomes kMax, and a further call leaves it at kMax.
TEST(CountersTest, IncrementaStopsAtTheLargest32BitValue) {
    qint32 counter = kMax - 1;
    Incrementa(counter);
    EXPECT_EQ(counter, kMax);
    Incrementa(counter);
    EXPECT_EQ(counter, kMax);
    qint32 zero = 0;
    Incrementa(zero);
    EXPECT_EQ(zero, 1);
}

TEST(CountersTest, AzzeraContatoriZeroesEveryCounterAndDatesToday) {
    TipoContatori c = distinct();
    resetCounters(c);
    TipoContatori expected;
    expected.UltimoReset = today();
    EXPECT_TRUE(same(c, expected));
}

TEST(CountersTest, RatiosAndDerivedFigures) {
    // A zero or negative divisor gives 1 instead of a division; otherwise the plain quotient, as
    // in 1 / 4 = 0.25.
    EXPECT_EQ(Rapporto(3, 0), 1.0f);
    EXPECT_EQ(Rapporto(3, -2), 1.0f);
    EXPECT_EQ(Rapporto(1, 4), 0.25f);

    TipoContatori c;
    EXPECT_EQ(messagesPerSession(c), 0.0);
    EXPECT_EQ(spamShare(c), 0.0);
    EXPECT_EQ(Efficienza(c), 0.0);
    EXPECT_EQ(QuotaMotivo(c, c.Testo), 1.0); // every reason is 100% while all are 0

    c.Sessioni = 4;
    c.Messaggi = 10;
    c.Spam = 45;
    c.Missed = 5;
    // Worked numbers: 10 messages over 4 sessions is 2.5, and 45 spam over 10 messages is 4.5.
    // Efficiency is 45 / (45 + 5) = 0.9.
    EXPECT_DOUBLE_EQ(messagesPerSession(c), 2.5);
    EXPECT_DOUBLE_EQ(spamShare(c), 4.5);
    EXPECT_DOUBLE_EQ(Efficienza(c), 0.9);

    // Sums beyond 32 bits neither overflow nor turn negative.
    c.Spam = c.Missed = kMax;
    // kMax / (kMax + kMax) = 0.5, although the sum needs more than 32 bits.
    EXPECT_DOUBLE_EQ(Efficienza(c), 0.5);
    c.Mittente = c.Dominio = c.TLD = c.Oggetto = c.MittVuoto = c.DestVuoto = c.DestMitt =
        c.OggVuoto = c.Testo = kMax;
    // Nine reasons are each set to kMax, so Testo's share is one ninth.
    EXPECT_DOUBLE_EQ(QuotaMotivo(c, c.Testo), 1.0 / 9.0);
}

// Two decimals, percent with one decimal after multiplying by 100, and whole numbers rounded, with
// no thousands grouping: 1234,50 and not 1.234,50.
TEST(StatusFiguresTest, FormatsUseTheLocaleSeparatorWithoutGrouping) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QLocale c = QLocale::c();
    EXPECT_EQ(FormatTwoDecimals(0, italian), u"0,00"_s);
    EXPECT_EQ(FormatTwoDecimals(1234.5, italian), u"1234,50"_s);
    EXPECT_EQ(FormatTwoDecimals(401.0 / 200.0, c), u"2.01"_s); // 2.005 in binary is a hair less
    EXPECT_EQ(FormatPercent(0.9, italian), u"90,0%"_s);
    EXPECT_EQ(FormatPercent(0, c), u"0.0%"_s);
    EXPECT_EQ(FormatPercent(0.0625, c), u"6.3%"_s); // halves go up
    // Shares above 1 are not capped: 12.345 shows as 1234,5%.
    EXPECT_EQ(FormatPercent(12.345, italian), u"1234,5%"_s);
    EXPECT_EQ(FormatWhole(89.99999, c), u"90"_s);
    EXPECT_EQ(FormatWhole(12345.5, italian), u"12346"_s);
}

TEST(StatusFiguresTest, EveryValueLabelOfTheStatisticsTab) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    TipoContatori c;
    c.UltimoReset = u"01/02/2024"_s;
    const ReportRules rules{u"2.41"_s, 120, 80, 33};

    // With every counter zero, the labels computed by division show zero instead of failing.
    QMap<QString, QString> figures = StatusFigures(c, rules, italian);
    EXPECT_EQ(figures.value(u"lblMediaMsg"_s), u"0,00"_s);
    EXPECT_EQ(figures.value(u"lblPercentuale"_s), u"0,0%"_s);
    EXPECT_EQ(figures.value(u"lblEfficienza"_s), u"0,0%"_s);

    // Worked: 10 / 3 gives 3,33 messages per session, 45 / 10 gives 450,0% spam and 45 / 50 gives
    // 90,0% efficiency.
    c = distinct();
    c.Sessioni = 3;
    c.Messaggi = 10;
    c.Spam = 45;
    c.Missed = 5;
    figures = StatusFigures(c, rules, italian);
    const QMap<QString, QString> expected = {
        {u"lblUltimoReset"_s, u"07/03/2021"_s},
        {u"lblSessioni"_s, u"3"_s},
        {u"lblMessaggi"_s, u"10"_s},
        {u"lblMediaMsg"_s, u"3,33"_s},
        {u"lblSpam"_s, u"45"_s},
        {u"lblPercentuale"_s, u"450,0%"_s},
        {u"lblSpamNonRiconosciuti"_s, u"5"_s},
        {u"lblEfficienza"_s, u"90,0%"_s},
        {u"lblMittente"_s, QString::number(c.Mittente)},
        {u"lblMittVuoto"_s, QString::number(c.MittVuoto)},
        {u"lblDestVuoto"_s, QString::number(c.DestVuoto)},
        {u"lblDestMitt"_s, QString::number(c.DestMitt)},
        {u"lblOggetto"_s, QString::number(c.Oggetto)},
        {u"lblOggVuoto"_s, QString::number(c.OggVuoto)},
        {u"lblDominio"_s, QString::number(c.Dominio)},
        {u"lblTLD"_s, QString::number(c.TLD)},
        {u"lblTesto"_s, QString::number(c.Testo)},
        {u"lblStatistico"_s, QString::number(c.Statistico)},
        {u"lblTenuti"_s, QString::number(c.Tenuti)},
        {u"lblRuleVersion"_s, u"2.41"_s},
        {u"lblRuleFrom"_s, u"120"_s},
        {u"lblRuleSubj"_s, u"80"_s},
        {u"lblRuleDomain"_s, u"33"_s},
    };
    // Comparing whole maps also proves that no label outside these 23 is produced; there is none
    // for Amici.
    EXPECT_EQ(figures, expected);
}

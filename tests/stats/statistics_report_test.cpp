/*
 * Checks what SalvaStatistiche writes from the counters record: with format 1 a CSV file, and with
 * format 0 a text report, named by adding ".csv" or ".txt" to the given stem. A false flag appends
 * to the file, and true rewrites it. An unwritable path or an unknown format returns false and
 * leaves no file. Every save gets the fixed date kOggi, so the end date of the period can be
 * predicted. The expected texts are built with the Italian locale's short date and decimal
 * separator.
 */
#include "core/italian_locale.h"
#include "core/text.h"
#include "stats/counters.h"
#include "stats/statistics_report.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

const QDate kOggi(2024, 3, 15);

// The period's end date as the reports print it.
QString shortDate() {
    return ItalianLocale().toString(kOggi, QLocale::ShortFormat);
}

// A number with the user's decimal separator: "90.0" -> "90,0" where that is the separator.
QString local(QString number) {
    // Every dot is replaced, so pass only text whose dots are decimal points.
    return number.replace(u'.', ItalianLocale().decimalPoint());
}

// Splitting on CR LF leaves an empty last item when the file ends properly; the check catches a
// missing terminator before that item is dropped.
QStringList linesOf(const QString& path) {
    QStringList lines = QString::fromUtf8(readFile(path)).split(u"\r\n"_s);
    EXPECT_TRUE(lines.last().isEmpty()) << "last line not ended by CR LF";
    lines.removeLast();
    return lines;
}

// All counters at zero; the date becomes the "Dal" column.
TipoContatori zeroes() {
    TipoContatori c;
    c.UltimoReset = u"01/02/2024"_s;
    return c;
}

} // namespace

TEST(StatisticsReportTest, CsvHeaderOnceThenOneLinePerSave) {
    Sandbox box;
    const QString stem = box.path(u"stats"_s);
    const QString header = u"Dal,Al,Sessioni,Messaggi,Spam,Non ricon.,Efficienza,Mittente,"
                           u"Mitt. vuoto,Dest. vuoto,Dest=Mitt,Oggetto,Ogg. vuoto,Dominio,TLD,"
                           u"Amici,Testo,Statistico,Tenuti"_s;
    // After the two dates come 17 counter columns, each followed by a comma, so the line ends with
    // one.
    const QString zeroLine =
        u"01/02/2024,"_s + shortDate() + u",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";

    // The header is written only when the file is new.
    ASSERT_TRUE(SalvaStatistiche(stem, 1, false, zeroes(), {}, kOggi));
    EXPECT_EQ(linesOf(stem + u".csv"), (QStringList{header, zeroLine}));

    TipoContatori c = zeroes();
    c.Sessioni = 3;
    c.Messaggi = 60;
    c.Spam = 45;
    c.Missed = 5;
    c.Mittente = 1;
    c.MittVuoto = 2;
    c.DestVuoto = 3;
    c.DestMitt = 4;
    c.Oggetto = 5;
    c.OggVuoto = 6;
    c.Dominio = 7;
    c.TLD = 8;
    c.Amici = 9;
    c.Testo = 10;
    c.Statistico = 11;
    c.Tenuti = 12;
    // Appended below the first line without a second header; efficiency 45 / (45 + 5) is written
    // as the whole number 90.
    ASSERT_TRUE(SalvaStatistiche(stem, 1, false, c, {}, kOggi));
    const QString line =
        u"01/02/2024,"_s + shortDate() + u",3,60,45,5,90,1,2,3,4,5,6,7,8,9,10,11,12,";
    EXPECT_EQ(linesOf(stem + u".csv"), (QStringList{header, zeroLine, line}));

    // Rewriting keeps just the header and this one line.
    ASSERT_TRUE(SalvaStatistiche(stem, 1, true, c, {}, kOggi));
    EXPECT_EQ(linesOf(stem + u".csv"), (QStringList{header, line}));
}

TEST(StatisticsReportTest, TextReportLineByLineWithAllCountersZero) {
    Sandbox box;
    const QString stem = box.path(u"stats"_s);
    const ReportRules rules{u"2.41 del 10/03/2024"_s, 120, 80, 33};
    ASSERT_TRUE(SalvaStatistiche(stem, 0, false, zeroes(), rules, kOggi));

    const QString dashes(60, u'-');
    // With every counter zero, each reason shows 100.0%, while spam share and efficiency show
    // 0.0%. Messages per session prints as a bare 0, whereas the next test shows two decimals.
    const QString hundred = local(u" (100.0%)"_s);
    const QStringList expected = {
        dashes,
        u"STATISTICHE ANTI-SPAM"_s,
        u"Nettoria 2.03.071 c"_s,
        u"Filtro anti-spam gratuito - https://nettoria.example.org/nettoria/"_s,
        dashes,
        u"Versione regole: 2.41 del 10/03/2024"_s,
        u"Mittenti bloccati: 120"_s,
        u"Oggetti bloccati: 80"_s,
        u"Dominii bloccati: 33"_s,
        dashes,
        u"Statistiche dal: 01/02/2024 al "_s + shortDate(),
        u"Numero di sessioni: 0"_s,
        u"Totale messaggi: 0 (0 messaggi per sessione)"_s,
        u"Totale messaggi spam: 0 ("_s + local(u"0.0%)"_s),
        u"Spam non riconosciuto: 0"_s,
        u"EFFICIENZA: "_s + local(u"0.0%"_s),
        QString(),
        u"DETTAGLIO MESSAGGI:"_s,
        u"Mittente indesiderato: 0"_s + hundred,
        u"Mittente vuoto: 0"_s + hundred,
        u"Destinatario vuoto: 0"_s + hundred,
        u"Destinatario=Mittente: 0"_s + hundred,
        u"Oggetto indesiderato: 0"_s + hundred,
        u"Oggetto vuoto: 0"_s + hundred,
        u"Dominio indesiderato: 0"_s + hundred,
        u"TLD indesiderato: 0"_s + hundred,
        u"Testo indesiderato: 0"_s + hundred,
        u"Mittenti affidabili: 0"_s,
        u"Filtro statistico: 0"_s,
        u"Tenuti dal filtro statistico: 0"_s,
    };
    EXPECT_EQ(linesOf(stem + u".txt"), expected);
}

TEST(StatisticsReportTest, TextReportFiguresAndAppendedReports) {
    Sandbox box;
    const QString stem = box.path(u"stats"_s);
    TipoContatori c = zeroes();
    c.Sessioni = 4;
    c.Messaggi = 90;
    c.Spam = 45;
    c.Missed = 5;
    c.Mittente = 3;
    c.Testo = 1;
    c.Amici = 2;
    c.Statistico = 7;
    ASSERT_TRUE(SalvaStatistiche(stem, 0, false, zeroes(), {}, kOggi));
    // Each report is 30 lines long, and the second save is appended, so the file holds 60 lines.
    ASSERT_TRUE(SalvaStatistiche(stem, 0, false, c, {}, kOggi));

    const QStringList lines = linesOf(stem + u".txt");
    ASSERT_EQ(lines.size(), 60);
    const QStringList second = lines.mid(30);
    EXPECT_EQ(second[0], QString(60, u'-')); // each report starts with its own rule
    EXPECT_EQ(second[11], u"Numero di sessioni: 4"_s);
    // Worked: 90 / 4 = 22.50 messages per session, 45 / 90 = 50.0% spam, and efficiency 45 / 50 =
    // 90.0%.
    EXPECT_EQ(second[12], local(u"Totale messaggi: 90 (22.50 messaggi per sessione)"_s));
    EXPECT_EQ(second[13], local(u"Totale messaggi spam: 45 (50.0%)"_s));
    EXPECT_EQ(second[14], u"Spam non riconosciuto: 5"_s);
    EXPECT_EQ(second[15], local(u"EFFICIENZA: 90.0%"_s));
    // 3 / (3 + 1) = 75.0%: the share is taken over the reasons' total, here Mittente plus Testo,
    // without Amici or Statistico.
    EXPECT_EQ(second[18], local(u"Mittente indesiderato: 3 (75.0%)"_s));
    EXPECT_EQ(second[19], local(u"Mittente vuoto: 0 (0.0%)"_s));
    EXPECT_EQ(second[26], local(u"Testo indesiderato: 1 (25.0%)"_s));
    EXPECT_EQ(second[27], u"Mittenti affidabili: 2"_s);
    EXPECT_EQ(second[28], u"Filtro statistico: 7"_s);
}

// A missing directory fails for both formats, and format 2 is refused without creating either
// file.
TEST(StatisticsReportTest, UnwritableFileOrUnknownFormatReturnsFalse) {
    Sandbox box;
    EXPECT_FALSE(SalvaStatistiche(box.path(u"missing/stats"_s), 0, false, zeroes(), {}, kOggi));
    EXPECT_FALSE(SalvaStatistiche(box.path(u"missing/stats"_s), 1, true, zeroes(), {}, kOggi));
    EXPECT_FALSE(SalvaStatistiche(box.path(u"stats"_s), 2, false, zeroes(), {}, kOggi));
    EXPECT_FALSE(QFileInfo::exists(box.path(u"stats.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(box.path(u"stats.csv"_s)));
}

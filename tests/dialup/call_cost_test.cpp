/*
 * Checks how a dial-up call is priced from a VoceRAS tariff: an answer charge plus the call's
 * seconds at the per-minute rate of the period its end falls in. The result then feeds the monthly
 * costs file, whose name and comma-separated line are checked too. Money is held in Currency's raw
 * units, ten thousand to one unit, as the tariff's comments show.
 */
#include "dialup/call_cost.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;

namespace {

VoceRAS tariff(const QString& punta, const QString& ridotta) {
    VoceRAS voce;
    voce.Nome = u"Casa"_s;
    voce.CostoRisposta = Currency::fromRaw(62000);      // 6.2
    voce.CostoMinutoPunta = Currency::fromRaw(25000);   // 2.5
    voce.CostoMinutoRidotta = Currency::fromRaw(12000); // 1.2
    voce.OraInizioPunta = punta;
    voce.OraInizioRidotta = ridotta;
    return voce;
}

QDateTime at(const QString& text) {
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace

TEST(CallCost, WorkedExample) {
    const QDateTime start = at(u"2003-03-05 10:00:00"_s);
    const QDateTime end = at(u"2003-03-05 10:12:34"_s);
    const CallCost cost = priceCall(tariff(u"08:00"_s, u"18:30"_s), start, end);
    EXPECT_EQ(cost.seconds, 754);
    // 754 seconds at 2.5 a minute: the per-second rate 25000 / 60 = 416.67 is taken as 417 raw, so
    // 62000 + 754 × 417 = 376418, shown as 37.64.
    EXPECT_EQ(cost.cost.raw(), 376418);
    EXPECT_EQ(cost.costText, u"37.64"_s);
    EXPECT_EQ(costsFileName(end), u"costs0303.csv"_s);
    EXPECT_EQ(costsLine(start, end, u"Casa"_s, cost),
              "05/03/2003 10:00:00,05/03/2003 10:12:34,Casa,754,\"37.64\"\r\n");
}

// A 60-second call: the answer charge plus one minute at the rate of the end's period.
TEST(CallCost, RateOfThePeriodOfTheEnd) {
    const qint64 normal = 62000 + 417 * 60;  // 8.702
    const qint64 reduced = 62000 + 200 * 60; // 7.4
    struct Case {
        QString punta, ridotta, end;
        qint64 cost;
    };
    // The cases fit a text comparison of the end's time with the two starts: normal from punta up
    // to, but not including, ridotta. So an unpadded hour, or a ridotta earlier than punta,
    // changes the outcome.
    const Case cases[] = {
        {u"08:00"_s, u"18:30"_s, u"08:00:30"_s, normal},  // at the normal start: normal
        {u"08:00"_s, u"18:30"_s, u"07:59:59"_s, reduced}, // just before it
        {u"08:00"_s, u"18:30"_s, u"18:29:59"_s, normal},  // just before the reduced start
        {u"08:00"_s, u"18:30"_s, u"18:30:00"_s, reduced}, // at the reduced start: reduced
        {u"08:00"_s, u"18:30"_s, u"23:00:00"_s, reduced},
        {u"18:00"_s, u"08:00"_s, u"20:00:00"_s, reduced}, // inverted periods: never normal
        {u"18:00"_s, u"08:00"_s, u"07:00:00"_s, reduced},
        {u"8:00"_s, u"18:30"_s, u"10:00:00"_s, reduced}, // "10:00" < "8:00" as text
        {u"07:00"_s, u"8:00"_s, u"10:00:00"_s, normal},  // and before "8:00" as text
    };
    for (const Case& c : cases) {
        const QDateTime end = at(u"2003-03-05 "_s + c.end);
        const CallCost cost = priceCall(tariff(c.punta, c.ridotta), end.addSecs(-60), end);
        EXPECT_EQ(cost.cost.raw(), c.cost) << c.punta.toStdString() << "-"
                                           << c.ridotta.toStdString() << " " << c.end.toStdString();
    }
}

TEST(CallCost, CostsLineKeepsFiveFields) {
    const QDateTime start = at(u"2003-03-31 23:59:00"_s);
    const QDateTime end = at(u"2003-04-01 00:01:00"_s);
    CallCost cost;
    cost.seconds = 120;
    cost.costText = u"1.00"_s;
    EXPECT_EQ(costsFileName(end), u"costs0304.csv"_s); // the month of the end
    // A name holding a comma or a quote is put in quotes, with its own quotes doubled, while Casa
    // and Città stay bare; the cost is quoted in every case shown.
    EXPECT_EQ(costsLine(start, end, u"Casa, ufficio"_s, cost),
              "31/03/2003 23:59:00,01/04/2003 00:01:00,\"Casa, ufficio\",120,\"1.00\"\r\n");
    EXPECT_EQ(costsLine(start, end, u"Il \"mio\" ISP"_s, cost),
              "31/03/2003 23:59:00,01/04/2003 00:01:00,\"Il \"\"mio\"\" ISP\",120,\"1.00\"\r\n");
    EXPECT_EQ(
        costsLine(start, end, u"Città"_s, cost),
        QString(u"31/03/2003 23:59:00,01/04/2003 00:01:00,Città,120,\"1.00\"\r\n"_s).toUtf8());
}

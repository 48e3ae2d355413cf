/*
 * Checks how a dial-up entry's settings travel as one stored text. entryFromValue splits the text
 * at "|" into server, three amounts and two start times, reading amounts with the given decimal
 * point as well as ".". entryValue writes the fields back in the same order, with amounts in plain
 * "." form. Missing trailing fields read as empty text or zero.
 */
#include "dialup/ras_entry.h"

#include <gtest/gtest.h>

using namespace nettoria;
using namespace Qt::StringLiterals;

// A field that does not parse becomes 0 without spoiling the rest: "abc" and "" give 0, while the
// fourth field, 1.5, still reads as 15000.
TEST(RasEntry, ReadsTheSixFieldValue) {
    struct Case {
        QString value;
        QString smtp;
        qint64 risposta, punta, ridotta;
        QString oraRidotta, oraPunta;
    };
    const Case cases[] = {
        {u"|5|2|1|18:30|08:00"_s, u""_s, 50000, 20000, 10000, u"18:30"_s, u"08:00"_s},
        {u"mail.example.org"_s, u"mail.example.org"_s, 0, 0, 0, u""_s, u""_s},
        {u"smtp.x|6.2|2.5|1.2|18:30|8:00"_s, u"smtp.x"_s, 62000, 25000, 12000, u"18:30"_s,
         u"8:00"_s},
        {u"smtp.x|abc||1.5"_s, u"smtp.x"_s, 0, 0, 15000, u""_s, u""_s}, // malformed: zeros
        {u""_s, u""_s, 0, 0, 0, u""_s, u""_s},
    };
    for (const Case& c : cases) {
        const VoceRAS voce = entryFromValue(u"Casa"_s, c.value);
        EXPECT_EQ(voce.Nome, u"Casa"_s);
        EXPECT_EQ(voce.SMTP, c.smtp) << c.value.toStdString();
        EXPECT_EQ(voce.CostoRisposta.raw(), c.risposta) << c.value.toStdString();
        EXPECT_EQ(voce.CostoMinutoPunta.raw(), c.punta) << c.value.toStdString();
        EXPECT_EQ(voce.CostoMinutoRidotta.raw(), c.ridotta) << c.value.toStdString();
        EXPECT_EQ(voce.OraInizioRidotta, c.oraRidotta) << c.value.toStdString();
        EXPECT_EQ(voce.OraInizioPunta, c.oraPunta) << c.value.toStdString();
    }
}

// The reduced start is written before the peak start, and 0.0417 keeps its four decimals, so
// reading back with either decimal point gives the identical text.
TEST(RasEntry, WritesReducedStartFirstAndReadsBackUnchanged) {
    VoceRAS voce;
    voce.Nome = u"Casa"_s;
    voce.SMTP = u"smtp.example.org:587"_s;
    voce.CostoRisposta = Currency::fromRaw(62000);
    voce.CostoMinutoPunta = Currency::fromRaw(25000);
    voce.CostoMinutoRidotta = Currency::fromRaw(417);
    voce.OraInizioPunta = u"08:00"_s;
    voce.OraInizioRidotta = u"18:30"_s;
    const QString value = entryValue(voce);
    EXPECT_EQ(value, u"smtp.example.org:587|6.2|2.5|0.0417|18:30|08:00"_s);

    // Whatever the user's decimal point, the stored "." form reads back the same.
    for (const QString& decimalPoint : {u"."_s, u","_s}) {
        const VoceRAS back = entryFromValue(u"Casa"_s, value, decimalPoint);
        EXPECT_EQ(entryValue(back), value);
    }
    // A value written with a decimal comma by an older version still reads.
    EXPECT_EQ(entryFromValue(u"Casa"_s, u"|6,2"_s, u","_s).CostoRisposta.raw(), 62000);
}

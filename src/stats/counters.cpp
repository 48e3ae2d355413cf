/*
 * Keeps the message counters and the ratios derived from them. Each counter grows through
 * Incrementa, which stops at the 32-bit limit. All counters are read from and written to one
 * settings section through the key table kChiavi, so reading and writing share one order. Derived
 * figures fall back to fixed values when their divisor is zero or less.
 */
#include "stats/counters.h"

#include "core/ini_file.h"
#include "core/text.h"

#include <QDate>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

constexpr qint32 kMassimo = std::numeric_limits<qint32>::max();

const QString kSezione = u"Contatori"_s;

// The stored keys, in the order they are written; "Messaggi " ends in a blank.
struct Chiave {
    QString nome;
    // A pointer to the member, so LeggiContatori and ScriviContatori loop over one table instead
    // of naming each field twice.
    qint32 TipoContatori::*campo;
};

const Chiave kChiavi[] = {
    {u"Sessioni"_s, &TipoContatori::Sessioni},
    {u"Messaggi "_s, &TipoContatori::Messaggi},
    {u"Spam"_s, &TipoContatori::Spam},
    {u"Missed"_s, &TipoContatori::Missed},
    {u"Mittente"_s, &TipoContatori::Mittente},
    {u"Dominio"_s, &TipoContatori::Dominio},
    {u"TLD"_s, &TipoContatori::TLD},
    {u"Testo"_s, &TipoContatori::Testo},
    {u"Oggetto"_s, &TipoContatori::Oggetto},
    {u"Amici"_s, &TipoContatori::Amici},
    {u"MittVuoto"_s, &TipoContatori::MittVuoto},
    {u"DestVuoto"_s, &TipoContatori::DestVuoto},
    {u"DestMitt"_s, &TipoContatori::DestMitt},
    {u"OggVuoto"_s, &TipoContatori::OggVuoto},
    {u"Statistico"_s, &TipoContatori::Statistico},
    {u"Tenuti"_s, &TipoContatori::Tenuti},
};

QString oggi() {
    return QDate::currentDate().toString(u"dd/MM/yyyy"_s);
}

// A counter never goes negative and never leaves 32 bits, whatever the file holds.
qint32 counterFromText(const QString& text) {
    // LeadingNumber's result is clamped in 64 bits before narrowing, so a stored 3000000000
    // becomes 2147483647 and a negative value becomes 0.
    return qint32(std::clamp<qint64>(LeadingNumber(text), 0, kMassimo));
}

// The ratio on 64-bit figures, for totals that may exceed 32 bits (sums of counters).
double rapporto64(qint64 parte, qint64 totale) {
    return totale <= 0 ? 1.0 : double(parte) / double(totale);
}

} // namespace

qint64 TipoContatori::sommaMotivi() const {
    // The first term is widened to 64 bits so the whole sum is computed in 64 bits, since nine
    // counters near their limit would overflow 32 bits.
    return qint64(Mittente) + MittVuoto + DestVuoto + DestMitt + Oggetto + OggVuoto + Dominio +
           TLD + Testo;
}

void Incrementa(qint32& counter) {
    if (counter < kMassimo)
        ++counter;
}

void LeggiContatori(TipoContatori& c, const QString& iniFile) {
    c.UltimoReset = LeggiIni(kSezione, u"UltimoReset"_s, oggi(), iniFile);
    for (const Chiave& chiave : kChiavi)
        c.*chiave.campo = counterFromText(LeggiIni(kSezione, chiave.nome, u"0"_s, iniFile));
}

void ScriviContatori(const TipoContatori& c, const QString& iniFile) {
    ScriviIni(kSezione, u"UltimoReset"_s, c.UltimoReset, iniFile);
    for (const Chiave& chiave : kChiavi)
        ScriviIni(kSezione, chiave.nome, QString::number(c.*chiave.campo), iniFile);
}

void resetCounters(TipoContatori& c) {
    // Default construction zeroes every counter and empties the date before today's date is set.
    c = TipoContatori();
    c.UltimoReset = oggi();
}

float Rapporto(qint32 parte, qint32 totale) {
    return totale <= 0 ? 1.0f : float(parte) / float(totale);
}

double messagesPerSession(const TipoContatori& c) {
    return c.Sessioni <= 0 ? 0.0 : double(c.Messaggi) / c.Sessioni;
}

double spamShare(const TipoContatori& c) {
    return c.Messaggi <= 0 ? 0.0 : double(c.Spam) / c.Messaggi;
}

double Efficienza(const TipoContatori& c) {
    // With 90 spam and 10 missed this is 1 - 10/100 = 0.9. With both at 0 the ratio falls back to
    // 1, so efficiency reads 0.
    return 1.0 - rapporto64(c.Missed, qint64(c.Spam) + c.Missed);
}

double QuotaMotivo(const TipoContatori& c, qint32 motivo) {
    return rapporto64(motivo, c.sommaMotivi());
}

} // namespace nettoria

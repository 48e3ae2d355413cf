#pragma once

#include <QString>

namespace nettoria {

// The message counters, stored in section "Contatori" of the settings file.
struct TipoContatori {
    QString UltimoReset; // "dd/mm/yyyy"
    qint32 Sessioni = 0;
    qint32 Messaggi = 0;
    qint32 Spam = 0;
    qint32 Missed = 0;
    qint32 Mittente = 0;
    qint32 Dominio = 0;
    qint32 TLD = 0;
    qint32 Oggetto = 0;
    qint32 Amici = 0;
    qint32 MittVuoto = 0;
    qint32 DestVuoto = 0;
    qint32 DestMitt = 0;
    qint32 OggVuoto = 0;
    qint32 Testo = 0;
    // Messages deleted by the learned filter (not one of the nine reason counters).
    qint32 Statistico = 0;
    // Messages that only the built-in heuristics would have deleted, kept because the
    // learned filter judged them legitimate (not a reason counter either).
    qint32 Tenuti = 0;

    // Sum of the nine reason counters (Amici is not one of them).
    qint64 sommaMotivi() const;
};

// Adds one, staying at 2,147,483,647 once there.
void Incrementa(qint32& counter);

// Reads the 17 keys; a counter that is not a number reads as 0, a missing date as today.
void LeggiContatori(TipoContatori& c, const QString& iniFile);
// Writes the 17 keys in their fixed order ("Messaggi " keeps its trailing blank).
void ScriviContatori(const TipoContatori& c, const QString& iniFile);
// UltimoReset today, every counter 0 (not written).
void resetCounters(TipoContatori& c);

// 1 when `totale` is 0 or less, otherwise parte / totale.
float Rapporto(qint32 parte, qint32 totale);

// Derived figures.
double messagesPerSession(const TipoContatori& c);
double spamShare(const TipoContatori& c);
double Efficienza(const TipoContatori& c);
double QuotaMotivo(const TipoContatori& c, qint32 motivo);

} // namespace nettoria

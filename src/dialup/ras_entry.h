#pragma once

#include "dialup/currency.h"

#include <QString>

namespace nettoria {

// One phone-book entry with its outgoing mail server and its call tariff (amounts in euro
// cents; times "hh:mm", empty when the entry has no tariff).
struct VoceRAS {
    QString Nome;
    QString SMTP;
    Currency CostoRisposta;
    Currency CostoMinutoPunta;
    Currency CostoMinutoRidotta;
    QString OraInizioPunta;
    QString OraInizioRidotta;
};

// The entry `nome` filled from its stored value "SMTP|answer|normal|reduced|reduced start|
// normal start". Missing fields stay empty; an amount that is empty or not a number stays 0.
// Amounts are read with "." as the decimal point, or `decimalPoint` (older files wrote the
// user's own).
VoceRAS entryFromValue(const QString& nome, QString value,
                       const QString& decimalPoint = QStringLiteral("."));

// The settings key of the entry `nome`: "=" is stored as "{u}", so it is looked up so too.
QString rasKey(const QString& nome);

// The stored value of `voce`, the inverse of entryFromValue: amounts always with ".".
QString entryValue(const VoceRAS& voce);

} // namespace nettoria

#pragma once

#include "dialup/currency.h"
#include "dialup/ras_entry.h"

#include <QDateTime>
#include <QString>

namespace nettoria {

// The estimate of one call.
struct CallCost {
    qint64 seconds = 0; // whole seconds from start to end
    Currency cost;
    QString costText; // two decimals with "."
};

// Prices a call of `voce` from `start` to `end`: the answer charge plus the per-second
// rate, rounded to four decimals, of the period in which the call ended, times the
// duration. The normal period runs from OraInizioPunta (included) to OraInizioRidotta
// (excluded), the end's "hh:mm" compared with both as text; any other time is reduced.
CallCost priceCall(const VoceRAS& voce, const QDateTime& start, const QDateTime& end);

// "costsYYMM.csv" for the month of `when`.
QString costsFileName(const QDateTime& when);

// One line of the costs file, CR LF included: start, end, entry name, seconds and the cost
// text in double quotes. A name holding a comma, a double quote or a line break is quoted
// (inner quotes doubled) so the line keeps its five fields.
QByteArray costsLine(const QDateTime& start, const QDateTime& end, const QString& nome,
                     const CallCost& cost);

} // namespace nettoria

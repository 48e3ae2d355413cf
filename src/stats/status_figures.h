#pragma once

#include "core/italian_locale.h"
#include "stats/statistics_report.h"

#include <QLocale>
#include <QMap>
#include <QString>

namespace nettoria {

struct TipoContatori;

// The figure formats of the statistics, with the locale's decimal separator and no digit
// grouping; halves round up.
// "##0.00": at least one integer digit and exactly two decimals.
QString FormatTwoDecimals(double value, const QLocale& locale = ItalianLocale());
// "##0.0%": the ratio times 100 with one decimal, then "%".
QString FormatPercent(double ratio, const QLocale& locale = ItalianLocale());
// "##0": a whole number.
QString FormatWhole(double value, const QLocale& locale = ItalianLocale());

// The text of every value label of the status panel's "Statistiche" tab, keyed by the
// label's name (lblUltimoReset, lblSessioni, ..., lblRuleDomain).
QMap<QString, QString> StatusFigures(const TipoContatori& c, const ReportRules& rules,
                                     const QLocale& locale = ItalianLocale());

} // namespace nettoria

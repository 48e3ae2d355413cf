#pragma once

#include <QDate>
#include <QString>

namespace nettoria {

struct TipoContatori;

// What the report shows besides the counters.
struct ReportRules {
    QString versione; // the system rules' version
    int mittenti = 0; // entries in lstFrom
    int oggetti = 0;  // entries in lstSubj
    int dominii = 0;  // entries in lstDomain
};

// Appends (or, with `sovrascrivi`, rewrites) the text report (`formato` 0, sFile + ".txt")
// or the CSV line with its header when due (`formato` 1, sFile + ".csv"). Dates and
// numbers follow the user's locale; `oggi` is the end of the period. False when the file
// could not be written or `formato` is neither 0 nor 1; the program goes on either way.
bool SalvaStatistiche(const QString& sFile, int formato, bool sovrascrivi, const TipoContatori& c,
                      const ReportRules& rules, const QDate& oggi = QDate::currentDate());

// The 29 lines of the text report (the 28 of the statistics, then the learned filter's
// count), each ended by CR LF.
QString statisticsText(const TipoContatori& c, const ReportRules& rules, const QDate& oggi);
// The CSV header and data lines, each ended by CR LF.
QString IntestazioneCsv();
QString csvLine(const TipoContatori& c, const QDate& oggi);

} // namespace nettoria

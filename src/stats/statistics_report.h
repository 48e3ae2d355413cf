#pragma once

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
// or the CSV line with its header when due (`formato` 1, sFile + ".csv"). False when the
// file could not be written.
bool SalvaStatistiche(const QString& sFile, int formato, bool sovrascrivi, const TipoContatori& c,
                      const ReportRules& rules);

} // namespace nettoria

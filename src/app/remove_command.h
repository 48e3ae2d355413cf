#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// "-remove": removes the autostart entry and ends, before any file or log line exists.
// Returns the exit status.
int RunRemove(const QString& folder, const QStringList& args);

} // namespace nettoria

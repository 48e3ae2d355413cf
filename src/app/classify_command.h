#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// `--classify [--lines N] PATH...`: judges saved message files with the folder's options
// and rules, writing nothing to the folder. Returns the exit status.
int RunClassify(const QString& folder, const QStringList& args);

} // namespace nettoria

#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// nettoriad --wizard: the setup wizard's questions asked on the terminal, or with
// "--level N [--smtp HOST[:PORT]]" applied without questions, through the wizard's model.
// `args` are the command line's arguments without "--folder DIR". Returns the exit status:
// 0 applied, 1 interrupted or refused by the wizard, 2 bad arguments or no terminal to ask
// on (nothing written then).
int RunTerminalWizard(const QString& folder, const QStringList& args);

} // namespace nettoria

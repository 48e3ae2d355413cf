/*
 * Builds a hub with a screenless UI port and starts it with the "-remove" argument; the exit
 * status is 0 whatever the start returns.
 */
#include "app/remove_command.h"

#include "core/ui_port.h"
#include "dialup/dialup_factory.h"
#include "hub/nettoria.h"

using namespace Qt::StringLiterals;

namespace nettoria {

int RunRemove(const QString& folder, const QStringList&) {
    HeadlessUiPort ui;
    Nettoria hub(folder, ui, createDialupBackend());
    hub.start(u"-remove"_s);
    return 0;
}

} // namespace nettoria

#pragma once

namespace nettoria {

class Nettoria;

// SIGINT and SIGTERM are the system ending the user's session. They are caught from the
// very start (catchTerminationSignals, false when that failed) and handled on the program's
// own thread from the moment the hub is given (before its start-up, so also while a first
// start's windows are open): the close path for the end of a session runs.
bool catchTerminationSignals();
void handleTerminationSignals(Nettoria& hub);

} // namespace nettoria

#pragma once

namespace nettoria {

class Nettoria;

// SIGINT and SIGTERM are the system ending the user's session. They are caught from the
// very start (catchTerminationSignals, false when that failed) and handled on the program's
// own thread once start-up is over: the close path for the end of a session runs.
bool catchTerminationSignals();
void handleTerminationSignals(Nettoria& hub);

} // namespace nettoria

#pragma once

#include <QLocale>

namespace nettoria {

// The format of the numbers the user reads beside the program's Italian texts: the user's
// own (the system's locale), or Italian where the system names none (the C locale), as
// every text of the program is Italian. One format for every number shown or logged.
QLocale UserLocale();

} // namespace nettoria

#pragma once

namespace nettoria {

// Installs Qt's own Italian translations (standard buttons, dialogs) in the running
// application, whatever the system language. False when they are not installed.
bool LoadItalianTranslations();

} // namespace nettoria

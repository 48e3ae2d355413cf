#pragma once

namespace nettoria {

// Installs Qt's own Italian translations (standard buttons, dialogs) in the running
// application, whatever the system language, and the few texts they lack. False when Qt's
// are not installed.
bool LoadItalianTranslations();

} // namespace nettoria

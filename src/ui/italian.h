#pragma once

class QFileDialog;

namespace nettoria {

// Installs Qt's own Italian translations (standard buttons, dialogs) in the running
// application, whatever the system language, and the few texts they lack. False when Qt's
// are not installed.
bool LoadItalianTranslations();

// Makes `dialog` Qt's own file dialog (its texts in Italian, where a desktop's own dialog
// speaks the system's language) with its sizes and dates in Italian forms.
void MakeItalian(QFileDialog& dialog);

} // namespace nettoria

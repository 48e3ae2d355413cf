#pragma once

#include <QLocale>

namespace nettoria {

// The forms of every number and date a person reads (decimal comma, Italian dates). The
// program speaks Italian whatever the system's language: the system's own forms when it is
// set to Italian (those of Switzerland keep theirs), Italy's otherwise. Both programs make
// it the default locale, so QLocale() gives it too.
QLocale ItalianLocale(const QLocale& system = QLocale::system());

} // namespace nettoria

/*
 * Returns the system locale, or Italian for Italy when the system reports the C locale.
 */
#include "core/user_locale.h"

namespace nettoria {

QLocale UserLocale() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::Italian, QLocale::Italy) : system;
}

} // namespace nettoria

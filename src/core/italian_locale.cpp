/*
 * The system locale when it is Italian, otherwise Italian as in Italy.
 */
#include "core/italian_locale.h"

namespace nettoria {

QLocale ItalianLocale(const QLocale& system) {
    if (system.language() == QLocale::Italian)
        return system;
    return QLocale(QLocale::Italian, QLocale::Italy);
}

} // namespace nettoria

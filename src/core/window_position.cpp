/*
 * Converts window geometry between pixels and the twips kept in the ini file, reads and writes a
 * section's four position keys, and fits a frame onto a screen's available area. CaricaPosizione
 * reads each key on its own, so a missing or unreadable key falls back only for that one
 * coordinate.
 */
#include "core/window_position.h"

#include "core/ini_file.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nettoria {

int twipsToPixels(int twips) {
    // Rounds to the nearest pixel: 22 twips is 1.47 pixels and gives 1, while 23 twips is 1.53 and
    // gives 2.
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

namespace {

// One stored value in pixels; `fallback` (in pixels) when the key is missing or unreadable.
// Stored values may carry decimals, as single-precision numbers are written.
int readTwips(const QString& section, const QString& key, int fallback, const QString& iniFile) {
    const QString text = LeggiIni(section, key, QString(), iniFile).trimmed();
    bool ok = false;
    const double twips = text.toDouble(&ok);
    // Text that is not a number, is infinite or NaN, or lies outside the int range returns the
    // fallback, so the int cast below cannot overflow.
    if (!ok || !std::isfinite(twips) || std::abs(twips) > 2147483647.0)
        return fallback;
    return twipsToPixels(static_cast<int>(std::lround(twips)));
}

} // namespace

QRect CaricaPosizione(const QString& section, const QRect& current, const QString& iniFile) {
    return QRect(readTwips(section, u"Left"_s, current.x(), iniFile),
                 readTwips(section, u"Top"_s, current.y(), iniFile),
                 readTwips(section, u"Width"_s, current.width(), iniFile),
                 readTwips(section, u"Height"_s, current.height(), iniFile));
}

void SalvaPosizione(const QString& section, const QRect& geometry, const QString& iniFile) {
    const auto twips = [](int pixels) { return QString::number(pixelsToTwips(pixels)); };
    ScriviIni(section, u"Top"_s, twips(geometry.y()), iniFile);
    ScriviIni(section, u"Left"_s, twips(geometry.x()), iniFile);
    ScriviIni(section, u"Width"_s, twips(geometry.width()), iniFile);
    ScriviIni(section, u"Height"_s, twips(geometry.height()), iniFile);
}

QRect KeptOnScreen(const QRect& frame, const QRect& available) {
    QRect kept(frame.topLeft(), frame.size().boundedTo(available.size()));
    // The upper bound keeps the right edge inside: with an available area from 0 to 1919 and a
    // width of 800, left can be at most 1120. The size was bounded first, so this bound is never
    // below available.left().
    kept.moveLeft(std::clamp(kept.left(), available.left(), available.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), available.top(), available.bottom() - kept.height() + 1));
    return kept;
}

} // namespace nettoria

#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace nettoria {

// Window positions and sizes are stored in twips, 15 to a pixel (1440 per inch at 96 dpi),
// so stored values keep their meaning.
inline constexpr int kTwipsPerPixel = 15;

// Whole pixels for a length in twips, rounded to the nearest pixel.
int twipsToPixels(int twips);
int pixelsToTwips(int pixels);

// CaricaPosizione: the window's place read from `section` ("Left", "Top", "Width", "Height",
// in twips). A key that is missing or not a number keeps that part of `current`.
QRect CaricaPosizione(const QString& section, const QRect& current, const QString& iniFile);
// SalvaPosizione: writes `geometry` (in pixels) to `section` as twips.
void SalvaPosizione(const QString& section, const QRect& geometry, const QString& iniFile);

// A window's frame brought onto the `available` part of a screen: no larger than it, and
// moved in as little as it takes (a place stored on a larger or another screen comes back).
QRect KeptOnScreen(const QRect& frame, const QRect& available);

} // namespace nettoria

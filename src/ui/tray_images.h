#pragma once

#include "core/tray_activity.h"

#include <QIcon>

namespace nettoria {

// The picture of each tray image, from the program's compiled-in SVG icons.
QIcon TrayImageIcon(TrayImage image);

// The program's emblem (icoDefault), also the application icon.
QIcon ProgramIcon();

} // namespace nettoria

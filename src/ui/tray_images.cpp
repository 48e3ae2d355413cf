/*
 * Maps each TrayImage to an icon from the compiled-in resources. The six Checking frames fall
 * through the switch to one shared file pattern.
 */
#include "ui/tray_images.h"

using namespace Qt::StringLiterals;

namespace nettoria {

QIcon TrayImageIcon(TrayImage image) {
    switch (image) {
    case TrayImage::Default:
        return ProgramIcon();
    case TrayImage::Startup:
        return QIcon(u":/icons/startup.svg"_s);
    case TrayImage::SpamReceived:
        return QIcon(u":/icons/spam.svg"_s);
    case TrayImage::Checking0:
    case TrayImage::Checking1:
    case TrayImage::Checking2:
    case TrayImage::Checking3:
    case TrayImage::Checking4:
    case TrayImage::Checking5:
        break;
    }
    // Relies on Checking0 to Checking5 being consecutive: Checking3 gives frame 3 and
    // ":/icons/checking3.svg".
    const int frame = static_cast<int>(image) - static_cast<int>(TrayImage::Checking0);
    return QIcon(u":/icons/checking%1.svg"_s.arg(frame));
}

QIcon ProgramIcon() {
    return QIcon(u":/icons/nettoria.svg"_s);
}

} // namespace nettoria

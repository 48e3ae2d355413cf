/*
 * Creates a push button under `parent` with the given objectName, caption and tool tip, and
 * auto-default turned off.
 */
#include "ui/named_button.h"

#include <QPushButton>

namespace nettoria {

QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption,
                         const QString& tip) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

} // namespace nettoria

#pragma once

class QWidget;

namespace nettoria {

// Moves a top-level window to the centre of the screen it is on.
void CentreOnScreen(QWidget& window);

} // namespace nettoria

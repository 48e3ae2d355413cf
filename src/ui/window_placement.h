#pragma once

class QWidget;

namespace nettoria {

// Moves a top-level window to the centre of the screen it is on.
void CentreOnScreen(QWidget& window);

// Keeps a top-level window, frame and all, on the free part of its screen: no larger than
// it, moved in where it pokes out. Each time the window is shown, and once more when the
// window manager has framed it (a guess of the frame stands in before).
void KeepOnScreen(QWidget& window);

// A question or a message to a person: above every window of the program (the status panel
// that a check holds on top among them) and with the keyboard. A modal box shown after this
// takes the focus as it opens.
void StayAboveProgram(QWidget& box);

} // namespace nettoria

#pragma once

class QWidget;

namespace nettoria {

// Keeps a top-level window out of the desktop's task bar and pager (on X11 the window
// manager's _NET_WM_STATE_SKIP_TASKBAR, set before the window is first shown; elsewhere
// the window's type decides). Call once, before showing it.
void KeepOutOfTaskBar(QWidget& window);

} // namespace nettoria

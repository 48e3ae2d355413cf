/*
 * Marks a top-level window so an X11 window manager leaves it out of the task bar and pager. It
 * does this by appending the two skip states to the window's _NET_WM_STATE property over the
 * application's XCB connection. Without an X11 native interface or connection it returns at once.
 */
#include "ui/task_bar.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace nettoria {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // A failed request leaves the reply null and yields XCB_ATOM_NONE. The reply is released with
    // free because XCB allocates it with malloc.
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

} // namespace

void KeepOutOfTaskBar(QWidget& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // Qt keeps the states already there when it adds its own at the mapping.
    const xcb_atom_t states[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(window.winId()),
                        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

} // namespace nettoria

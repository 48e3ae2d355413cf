"""What the desktop tests ask of an X server and of the program from outside: checks that are
counted, the program's folder and log, its windows by caption with their places, stacking and
focus, the window manager, and its menu over D-Bus."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def log_texts(folder):
    """The log's lines without their date, time and level."""
    try:
        with open(os.path.join(folder, "Nettoria.log"), encoding="utf-8") as f:
            return [line.rstrip("\r\n")[20:] for line in f if line.strip()]
    except FileNotFoundError:
        return []


def write_settings(folder, settings):
    """nettoria.ini with free ports, no loading panel, every log line, and `settings`."""
    with open(os.path.join(folder, "nettoria.ini"), "w", newline="\r\n") as ini:
        ini.write("[Nettoria]\nPop3=%d\nSmtp=%d\nStatoCaricamento=0\nLog=2\n%s"
                  % (free_port(), free_port(), settings))


# The folders new_folder made, for remove_folders().
_folders = []


def new_folder(settings, prefix="nettoria-"):
    folder = tempfile.mkdtemp(prefix=prefix)
    _folders.append(folder)
    write_settings(folder, settings)
    return folder


def remove_folders():
    while _folders:
        shutil.rmtree(_folders.pop(), ignore_errors=True)


def setting(folder, key):
    with open(os.path.join(folder, "nettoria.ini"), encoding="utf-8") as ini:
        for line in ini:
            name, _, value = line.strip().partition("=")
            if name.strip().lower() == key.lower():
                return value.strip()
    return None


# --- Windows, as the X server and the window manager see them ----------------------------

def _run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def windows_named(title):
    """The client windows with exactly this caption that are on the screen."""
    found = []
    tree = _run("xwininfo", "-root", "-tree")
    for window, name in re.findall(r'^\s*(0x[0-9a-f]+) "(.*)": \(', tree, re.M):
        if name == title and "Map State: IsViewable" in _run("xwininfo", "-id", window):
            found.append(int(window, 16))
    return found


def viewable_window(title):
    """Whether a window with exactly this caption is on the screen."""
    return bool(windows_named(title))


def window_named(title, seconds=20):
    """The one window with this caption once it is on the screen; None when none came."""
    found = wait_for(lambda: windows_named(title), seconds)
    return found[0] if found else None


def windows_named_prefix(prefix):
    """The windows on the screen whose caption begins with `prefix`."""
    out = _run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(prefix))
    return [int(w) for w in out.split()]


def pid_of(window):
    match = re.search(r"= (\d+)", _run("xprop", "-id", str(window), "_NET_WM_PID"))
    return int(match.group(1)) if match else None


def focused_window():
    """The client window that has the keyboard (0 for none)."""
    out = _run("xdotool", "getwindowfocus").strip()
    return int(out) if out.isdigit() else 0


def stacking():
    """The managed windows from the bottom to the top."""
    out = _run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def net_wm_state(window):
    out = _run("xprop", "-id", str(window), "_NET_WM_STATE")
    return set(re.findall(r"_NET_WM_STATE_\w+", out))


def client_of(window):
    """The window without its frame: (x, y, width, height) on the screen."""
    info = _run("xwininfo", "-id", str(window))

    def value(key):
        return int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"))


def frame_of(window):
    """The window with the window manager's frame: (x, y, width, height) on the screen."""
    x, y, width, height = client_of(window)
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                        _run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(n) for n in extents.groups()) if extents else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


def work_area():
    """The free part of the screen (x, y, width, height), as the window manager gives it."""
    numbers = re.findall(r"\d+", _run("xprop", "-root", "_NET_WORKAREA").partition("=")[2])
    return tuple(int(n) for n in numbers[:4])


def inside(frame, area):
    x, y, w, h = frame
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def centred(frame, area, tolerance=40):
    x, y, w, h = frame
    ax, ay, aw, ah = area
    return (abs((x + w / 2) - (ax + aw / 2)) <= tolerance
            and abs((y + h / 2) - (ay + ah / 2)) <= tolerance)


def start_window_manager(folder):
    """icewm with its task bar and tray, on its own settings; returns the process once it
    manages the screen."""
    settings = os.path.join(folder, "icewm")
    os.makedirs(settings, exist_ok=True)
    process = subprocess.Popen(["icewm"], env=dict(os.environ, ICEWM_PRIVCFG=settings),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    managed = wait_for(lambda: "window id" in _run("xprop", "-root",
                                                   "_NET_SUPPORTING_WM_CHECK"), 20)
    check(bool(managed), "the window manager (icewm) runs")
    return process


# --- The program's menu over D-Bus ----------------------------------------------------

class TrayMenu:
    """mnuPop as the stand-in StatusNotifierWatcher reaches it: its items by label."""

    def __init__(self, service):
        bus = dbus.SessionBus()
        item = bus.get_object(service, "/StatusNotifierItem")
        self.properties = dbus.Interface(item, PROPERTIES)
        path = self.properties.Get(ITEM, "Menu")
        self.menu = dbus.Interface(bus.get_object(service, path), "com.canonical.dbusmenu")

    def layout(self):
        _, root = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        return root

    def ids(self, node=None):
        """Every item's label (without "_" and "&") and id, submenus included."""
        node = node if node is not None else self.layout()
        found = {}
        for child in node[2]:
            child_id, props, _ = child
            label = str(props.get("label", "")).replace("_", "")
            if label:
                found[label] = int(child_id)
            found.update(self.ids(child))
        return found

    def click(self, label):
        """Chooses the item, as the desktop's host does when the person clicks it."""
        self.menu.Event(self.ids()[label], "clicked", dbus.Int32(0, variant_level=1),
                        dbus.UInt32(0))


class Watcher:
    """The stand-in StatusNotifierWatcher; `service()` gives the next item registered."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_watcher.py")],
                                        stdout=subprocess.PIPE, text=True)
        check(self.process.stdout.readline().strip() == "ready", "the stand-in watcher runs")

    def service(self):
        return self.process.stdout.readline().strip()

    def stop(self):
        self.process.kill()
        self.process.wait()


def stop(process, seconds=10):
    """SIGTERM, then SIGKILL; the exit status (None when it had to be killed)."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None

#!/usr/bin/python3
"""The desktop program in a real X server (run under xvfb-run and dbus-run-session): it
registers its notification-area item with a StatusNotifierWatcher, the item carries the
program's title and tip and exports mnuPop's labels; a second copy logs one line and ends;
SIGTERM closes the first through the close path.

usage: desktop_session_test.py BIN_DIR"""
import os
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

TOP_LABELS = ["Accesso remoto", "Inserisci", "Analizza nuovo spam", "Visualizza attività",
              "Configurazione guidata...", "Opzioni...", "Risorse su web",
              "Disattiva Nettoria"]
SUBMENUS = {
    "Accesso remoto": ["Disconnetti", "Nessun profilo di accesso", "Configura..."],
    "Inserisci": ["Mittente indesiderato", "Amico", "Dominio indesiderato",
                  "Oggetto indesiderato", "Testo indesiderato"],
    "Risorse su web": ["Home page", "Forum di supporto", "Manuale on-line", "Download"],
}

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def log_texts(folder):
    try:
        with open(os.path.join(folder, "Nettoria.log"), encoding="utf-8") as f:
            return [line.rstrip("\r\n")[20:] for line in f if line.strip()]
    except FileNotFoundError:
        return []


def layout_labels(node):
    """(label, children's labels) of a dbusmenu layout node; separators left out."""
    _, props, children = node
    entries = []
    for child in children:
        child_id, child_props, grandchildren = child
        if child_props.get("type") == "separator":
            continue
        entries.append((str(child_props.get("label", "")).replace("_", ""),
                        layout_labels(child)))
    return entries


def main():
    bin_dir = sys.argv[1]
    program = os.path.join(bin_dir, "nettoria")
    folder = tempfile.mkdtemp(prefix="nettoria-desktop-")
    with open(os.path.join(folder, "nettoria.ini"), "w", newline="\r\n") as ini:
        ini.write("[Nettoria]\nPop3=%d\nSmtp=%d\nSplash=0\nAbout=0\nWizard=1\n"
                  "StatoCaricamento=0\nLog=2\n" % (free_port(), free_port()))
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"), LANG="en_US.UTF-8")

    watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_watcher.py")],
                               stdout=subprocess.PIPE, text=True)
    check(watcher.stdout.readline().strip() == "ready", "the stand-in watcher runs")

    first = subprocess.Popen([program, "--folder", folder], env=env)
    try:
        service = watcher.stdout.readline().strip()
        # Qt registers the item under its connection's unique name.
        check(service.startswith(":") or service.startswith("org.kde.StatusNotifierItem-"),
              "nettoria registers its item (%s)" % service)

        bus = dbus.SessionBus()
        item = bus.get_object(service, "/StatusNotifierItem")
        props = dbus.Interface(item, PROPERTIES)
        check(str(props.Get(ITEM, "Title")) == "Nettoria", "the item's title is Nettoria")
        tip = wait_for(lambda: str(props.Get(ITEM, "ToolTip")[2]) == "Nettoria" and "Nettoria",
                       20)
        check(tip == "Nettoria", "the tip is the idle text once start-up has ended")

        menu_path = props.Get(ITEM, "Menu")
        menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        entries = layout_labels(layout)
        check([label for label, _ in entries] == TOP_LABELS,
              "the exported menu's items: %s" % [label for label, _ in entries])
        for label, children in entries:
            if label in SUBMENUS:
                names = [child for child, _ in children]
                check(names == SUBMENUS[label], "submenu %s: %s" % (label, names))

        second = subprocess.run([program, "--folder", folder], env=env, timeout=60)
        check(second.returncode == 0, "a second copy ends by itself")
        check("Nettoria e' gia' in esecuzione." in log_texts(folder),
              "the second copy logs that one runs already")
        check(first.poll() is None, "the first copy keeps running")

        first.send_signal(signal.SIGTERM)
        check(first.wait(timeout=30) == 0, "SIGTERM ends the program")
        check(log_texts(folder)[-1] == "Programma disattivato", "through the close path")
    finally:
        if first.poll() is None:
            first.kill()
        watcher.kill()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

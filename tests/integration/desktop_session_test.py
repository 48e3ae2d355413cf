#!/usr/bin/python3
"""The desktop program in a real X server (run under xvfb-run and dbus-run-session): it
registers its notification-area item with a StatusNotifierWatcher, the item carries the
program's title and tip and exports mnuPop's labels; a second copy logs one line and ends;
SIGTERM closes the first through the close path, also while the splash, the about box or the
wizard of a first start is open; those windows' captions are exactly the program's own; and
every Qt plug-in the program loads comes from a package it depends on.

usage: desktop_session_test.py BIN_DIR PLUGIN_PACKAGE...
(PLUGIN_PACKAGE: the packages the desktop package names for the plug-ins that no library the
program links brings)"""
import os
import re
import signal
import subprocess
import sys
import tempfile

import dbus

from x_desktop import (ITEM, PROPERTIES, Watcher, check, failures, log_texts, viewable_window,
                       wait_for, write_settings)

TOP_LABELS = ["Accesso remoto", "Inserisci", "Analizza nuovo spam", "Posta eliminata...",
              "Visualizza attività", "Configurazione guidata...", "Opzioni...", "Risorse su web",
              "Disattiva Nettoria"]
SUBMENUS = {
    "Accesso remoto": ["Disconnetti", "Nessun profilo di accesso", "Configura..."],
    "Inserisci": ["Mittente indesiderato", "Amico", "Dominio indesiderato",
                  "Oggetto indesiderato", "Testo indesiderato"],
    "Risorse su web": ["Home page", "Forum di supporto", "Manuale on-line", "Download"],
}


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


def loaded_plugins(debug_output):
    """The Qt plug-in files that QT_DEBUG_PLUGINS reports as loaded."""
    with open(debug_output, encoding="utf-8", errors="replace") as f:
        return set(re.findall(r'"([^"]*/qt6/plugins/[^"]*\.so)" loaded library', f.read()))


def owning_packages(paths):
    """The Debian packages that hold these files, by file name (the dynamic linker's paths
    and the packages' own may differ by /usr)."""
    packages = set()
    for path in paths:
        name = os.path.basename(path)
        out = subprocess.run(["dpkg", "-S", "*/" + name], capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            owners, _, owned = line.partition(": ")
            if owned.endswith("/" + name) and os.path.realpath(owned) == \
                    os.path.realpath(path):
                packages.update(p.split(":")[0] for p in owners.split(", "))
    return packages


def linked_libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return re.findall(r"=> (/\S+)", out)


def first_start_window(program, env, settings, caption, debug_output):
    """A first start held at one of its windows: the window shows with exactly `caption`,
    and SIGTERM ends the program at once through the close path, which logs its line (at
    the splash too, before the options are read)."""
    folder = tempfile.mkdtemp(prefix="nettoria-first-")
    write_settings(folder, settings)
    with open(debug_output, "a") as err:
        process = subprocess.Popen([program, "--folder", folder], stderr=err,
                                   env=dict(env, QT_DEBUG_PLUGINS="1"))
    try:
        shown = wait_for(lambda: viewable_window(caption), 30)
        check(shown, "a first start shows the window '%s'" % caption)
        if not shown:
            print("the program's status: %s" % process.poll())
            print(subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                 text=True).stdout)
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "SIGTERM ends the program at once at '%s'" % caption)
        check(log_texts(folder)[-1:] == ["Programma disattivato"],
              "through the close path: %s" % log_texts(folder)[-1:])
    finally:
        if process.poll() is None:
            process.kill()


def main():
    bin_dir = sys.argv[1]
    declared_plugin_packages = set(sys.argv[2:])
    program = os.path.join(bin_dir, "nettoria")
    folder = tempfile.mkdtemp(prefix="nettoria-desktop-")
    write_settings(folder, "Splash=0\nAbout=0\nWizard=1\n")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"), LANG="en_US.UTF-8")

    watcher = Watcher()

    first = subprocess.Popen([program, "--folder", folder], env=env)
    try:
        service = watcher.service()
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
        watcher.stop()

    # The modal windows of a first start, one at a time.
    debug_output = os.path.join(tempfile.mkdtemp(prefix="nettoria-plugins-"), "stderr")
    first_start_window(program, env, "Splash=1\nAbout=0\nWizard=1\n", "Nettoria",
                       debug_output)
    first_start_window(program, env, "Splash=0\n", "Informazioni su Nettoria 2.3.71c",
                       debug_output)
    first_start_window(program, env, "Splash=0\nAbout=0\n", "Configurazione guidata Nettoria",
                       debug_output)

    plugins = loaded_plugins(debug_output)
    for kind in ("platforms", "iconengines"):
        check(any("/plugins/%s/" % kind in plugin for plugin in plugins),
              "a %s plug-in was loaded" % kind)
    dependencies = owning_packages(linked_libraries(program)) | declared_plugin_packages
    for plugin in sorted(plugins):
        owners = owning_packages([plugin])
        check(owners and owners <= dependencies,
              "%s comes from a dependency (%s)" % (plugin, ", ".join(sorted(owners))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The desktop program under a real window manager (icewm, with its task bar and tray) in a
virtual X server of 1280 x 800 with a private session bus (run under xvfb-run and
dbus-run-session), as a person uses it:

- a terminal keeps every key typed while four mail checks (through a slow dovecot) bring the
  status panel up, and the keyboard never goes to the panel; the panel's buttons still work
  with the mouse;
- the close questions asked during a check, and a question asked from the panel, come up
  above the panel, centred, with the keyboard;
- at a scale of 1.5 every window fits the free part of the screen, also one whose stored
  place is off it; the about box stays out of the task bar.

usage: desktop_window_manager_test.py BIN_DIR"""
import os
import poplib
import random
import shutil
import string
import subprocess
import sys
import tempfile
import threading
import time

from dovecot import Dovecot
from x_desktop import (HERE, TrayMenu, Watcher, centred, check, client_of, failures,
                       focused_window, frame_of, free_port, inside, log_texts, net_wm_state,
                       new_folder, pid_of, remove_folders, setting, stacking,
                       start_window_manager, stop, wait_for, window_named, windows_named,
                       windows_named_prefix, work_area)

TITLE = "Nettoria 2.3.71c"
TYPED = 1500
CHECKS = 4


def message(n):
    return ("From: persona%d@example.org\r\nTo: mario@example.org\r\nSubject: Notizie %d\r\n"
            "\r\nCiao, ecco le notizie della settimana numero %d.\r\n" % (n, n, n)).encode()


class SlowServer:
    """dovecot behind a relay that hands every byte on 150 ms late: a check takes seconds."""

    def __init__(self):
        self.dovecot = Dovecot()
        self.dovecot.add_user("mario", "segreta", [message(n) for n in range(8)])
        check(self.dovecot.start(), "dovecot runs")
        self.port = free_port()
        self.relay = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "capa_filter.py"), str(self.port),
             str(self.dovecot.port), "--delay-ms", "150"], stdout=subprocess.PIPE, text=True)
        check(self.relay.stdout.readline().strip() == "ready", "the slow relay runs")

    def stop(self):
        self.relay.kill()
        self.relay.wait()
        self.dovecot.stop()


def mail_check(pop3_port, server_port, results):
    """A mail program's check through nettoria: the message count, or the error."""
    try:
        session = poplib.POP3("127.0.0.1", pop3_port, timeout=120)
        session.user("mario#127.0.0.1:%d" % server_port)
        session.pass_("segreta")
        count, _ = session.stat()
        session.quit()
        results.append(count)
    except (poplib.error_proto, OSError) as error:
        results.append(error)


class Program:
    """nettoria on its folder, with the stand-in watcher so that its menu is reachable."""

    def __init__(self, bin_dir, folder, watcher, env=None):
        self.folder = folder
        # The autostart entry and the address books are the folder's own, not the user's.
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "nettoria"), "--folder", folder],
            env=dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=folder,
                     XDG_CONFIG_HOME=os.path.join(folder, "config"), **(env or {})))
        self.menu = TrayMenu(watcher.service())
        self.pop3_port = int(setting(folder, "Pop3"))

    def stop(self):
        return stop(self.process)


def start_terminal(typed_file):
    """A terminal that writes every key it gets to `typed_file`, focused."""
    reader = ("import sys, tty; tty.setraw(0)\n"
              "with open(%r, 'ab', buffering=0) as out:\n"
              "    while True:\n"
              "        out.write(sys.stdin.buffer.raw.read(1))\n" % typed_file)
    terminal = subprocess.Popen(["xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-title",
                                 "terminale", "-e", sys.executable, "-c", reader])
    window = window_named("terminale")
    check(window is not None, "the terminal is on screen")
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)])
    check(wait_for(lambda: focused_window() == window, 10), "the terminal has the keyboard")
    return terminal


def panel_window():
    """The status panel while a check shows it (its caption says what the check does)."""
    found = windows_named_prefix(TITLE + " - ")
    return found[0] if found else None


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def typing_during_checks(program, server):
    """Four checks bring the panel up while a person types in a terminal: every key reaches
    the terminal, and the keyboard is never the program's."""
    typed_file = os.path.join(program.folder, "typed")
    terminal = start_terminal(typed_file)
    text = "".join(random.Random(28).choice(string.ascii_lowercase + string.digits)
                   for _ in range(TYPED))

    focus_seen = set()
    panel_seen = []
    done = threading.Event()

    def watch():
        while not done.is_set():
            # The program's windows by their process, asked at once: a window made anew
            # is gone afterwards.
            focus = focused_window()
            focus_seen.add((focus, pid_of(focus) if focus else None))
            if panel_window():
                panel_seen.append(time.monotonic())
            time.sleep(0.05)

    results = []

    def checks():
        for _ in range(CHECKS):
            mail_check(program.pop3_port, server.port, results)
            time.sleep(0.5)

    watcher = threading.Thread(target=watch)
    checker = threading.Thread(target=checks)
    watcher.start()
    checker.start()
    time.sleep(0.5)
    typist = subprocess.Popen(["xdotool", "type", "--delay", "12", text])
    typist.wait()
    checker.join()
    done.set()
    watcher.join()

    check(results == [8] * CHECKS, "four checks through nettoria: %s" % results)
    check(len(panel_seen) > 0, "the checks brought the status panel up")
    ours = sorted(w for w, pid in focus_seen if pid == program.process.pid)
    check(not ours, "the keyboard never went to the program's windows (%s)" % ours)
    wait_for(lambda: len(read_text(typed_file)) >= TYPED, 10)
    received = read_text(typed_file)
    check(received == text, "the terminal got every key: %d of %d" % (len(received), TYPED))
    terminal.kill()
    terminal.wait()


def question_above_panel(caption, what):
    """The question window with `caption` is above the panel, centred and has the keyboard;
    returns it."""
    box = window_named(caption, 20)
    if not check(box is not None, "%s: the question shows" % what):
        return None
    panel = panel_window()
    order = stacking()
    check(panel is not None and panel in order and box in order and
          order.index(box) > order.index(panel), "%s: above the status panel" % what)
    check(centred(frame_of(box), work_area()), "%s: centred %s in %s"
          % (what, frame_of(box), work_area()))
    check(wait_for(lambda: focused_window() == box, 5), "%s: it has the keyboard" % what)
    return box


def answer(box, key, caption, what):
    """Presses `key` (the keyboard is the question's) and checks that the question closes."""
    subprocess.run(["xdotool", "key", key])
    check(wait_for(lambda: box not in windows_named(caption), 10), "%s: answered" % what)


def slow_check_in_background(program, server):
    results = []
    thread = threading.Thread(target=mail_check, args=(program.pop3_port, server.port, results))
    thread.start()
    check(wait_for(panel_window, 20) is not None, "a check shows the status panel")
    return thread, results


def close_questions_during_a_check(program, server):
    thread, results = slow_check_in_background(program, server)
    program.menu.click("Disattiva Nettoria")
    what = "'Se Nettoria viene chiuso...'"
    box = question_above_panel("Attenzione!", what)
    if box:
        answer(box, "s", "Attenzione!", what)  # "Sì"
        what = "'Una sessione è attualmente attiva'"
        box = question_above_panel("Attenzione!", what)
        if box:
            answer(box, "n", "Attenzione!", what)  # "No"
    thread.join()
    check(program.process.poll() is None, "answering No keeps the program running")
    check(results == [8], "the check ended well: %s" % results)


def panel_buttons_with_the_mouse(program, server):
    """During a check: a click on the "Statistiche" tab and on its "Azzera" asks its question,
    above the panel, with the keyboard."""
    thread, _ = slow_check_in_background(program, server)
    x, y, width, height = client_of(panel_window())
    # The tab bar is at the top left of the panel, "Azzera" at the bottom right of its tab.
    subprocess.run(["xdotool", "mousemove", str(x + 120), str(y + 22), "click", "1"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "mousemove", str(x + width - 45), str(y + height - 30), "click",
                    "1"])
    what = "'Vuoi veramente azzerare le statistiche?'"
    box = question_above_panel("Nettoria", what)
    if box:
        answer(box, "n", "Nettoria", what)
    thread.join()


def windows_fit_at_scale(bin_dir, watcher):
    """At a scale of 1.5 on 1280 x 800 every window fits the free part of the screen, also
    the ones whose stored place (in twips) is off it."""
    folder = new_folder("Splash=0\nAbout=0\nWizard=1\nRAS=0\n"
                        "[LogEventi]\nLeft=30000\nTop=20000\nWidth=9000\nHeight=7500\n"
                        "[Eliminati]\nLeft=-9000\nTop=15000\nWidth=16000\nHeight=10000\n",
                        prefix="nettoria-scale-")
    program = Program(bin_dir, folder, watcher, {"QT_SCALE_FACTOR": "1.5"})
    area = work_area()
    try:
        for item, caption in [("Opzioni...", TITLE + " Opzioni"),
                              ("Visualizza attività", None),
                              ("Posta eliminata...", "Posta eliminata"),
                              ("Analizza nuovo spam", "Analisi messaggi spam non riconosciuti"),
                              ("Configurazione guidata...", "Configurazione guidata Nettoria")]:
            program.menu.click(item)
            # The status panel's caption is the last status text.
            window = window_named(caption, 20) if caption else wait_for(panel_window, 20)
            caption = caption or "the status panel"
            if not check(window is not None, "'%s' opens '%s'" % (item, caption)):
                continue
            time.sleep(0.5)  # the window manager has framed it
            check(inside(frame_of(window), area), "'%s' fits the screen: %s in %s"
                  % (caption, frame_of(window), area))
    finally:
        program.stop()

    # The about box of a first start, which stays out of the task bar too.
    folder = new_folder("Splash=0\nWizard=1\nRAS=0\n", prefix="nettoria-about-")
    program = Program(bin_dir, folder, watcher, {"QT_SCALE_FACTOR": "1.5"})
    try:
        about = window_named("Informazioni su " + TITLE, 20)
        if check(about is not None, "a first start shows the about box"):
            time.sleep(0.5)
            check(inside(frame_of(about), area), "the about box fits the screen")
            check("_NET_WM_STATE_SKIP_TASKBAR" in net_wm_state(about),
                  "the about box stays out of the task bar: %s" % net_wm_state(about))
    finally:
        program.stop()


def main():
    bin_dir = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="nettoria-wm-")
    window_manager = start_window_manager(scratch)
    watcher = Watcher()
    server = SlowServer()
    try:
        folder = new_folder("Splash=0\nAbout=0\nWizard=1\nRAS=0\nEventi=1\n",
                            prefix="nettoria-wm-")
        program = Program(bin_dir, folder, watcher)
        try:
            check(wait_for(lambda: any(line.endswith(": attivato") for line in log_texts(folder)),
                           30), "nettoria serves")
            typing_during_checks(program, server)
            close_questions_during_a_check(program, server)
            panel_buttons_with_the_mouse(program, server)
        finally:
            program.stop()
        windows_fit_at_scale(bin_dir, watcher)
    finally:
        server.stop()
        watcher.stop()
        stop(window_manager)
        remove_folders()
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""What adding the recipients of sent mail as friends costs nettoriad's SMTP relay.

usage: sent_friends_figures.py BUILD_DIR [--messages N]

N messages (default 3000), each to a new recipient, go through the relay to aiosmtpd on
loopback, first all in one SMTP session, then each in a session of its own (a fresh
folder each time). For every block of 500 messages the script prints the wall time and
nettoriad's CPU time, then the number of friends in user.ini and how often user.ini was
rewritten.
"""
import ctypes
import os
import smtplib
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "tests", "integration", "smtp_sink.py")
BLOCK = 500


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_line(stream, text, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        line = stream.readline()
        if not line:
            break
        if text in line:
            return
    raise RuntimeError("no line with %r" % text)


class RenameWatch(threading.Thread):
    """Counts the files renamed onto user.ini (each atomic rewrite is one), through inotify."""

    IN_MOVED_TO = 0x80

    def __init__(self, folder):
        super().__init__(daemon=True)
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init()
        libc.inotify_add_watch(self.fd, folder.encode(), self.IN_MOVED_TO)
        self.rewrites = 0

    def run(self):
        while True:
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                if mask & self.IN_MOVED_TO and name == b"user.ini":
                    self.rewrites += 1
                offset += 16 + length


def friends(path):
    count, inside = 0, False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                inside = line.lower() == "[friends]"
            elif inside and "=" in line:
                count += 1
    return count


def run(build, messages, one_session):
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as saved:
        sink_port, smtp_port = free_port(), free_port()
        with open(os.path.join(folder, "nettoria.ini"), "w") as f:
            f.write("[Nettoria]\r\nPop3=%d\r\nSmtp=%d\r\nWizard=1\r\nSplash=0\r\nAbout=0\r\n"
                    "RAS=0\r\nDefaultSMTP=127.0.0.1:%d\r\n" % (free_port(), smtp_port, sink_port))
        sink = subprocess.Popen(["/usr/bin/python3", SINK, str(sink_port), saved],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        wait_line(sink.stdout, "ready")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")
        daemon = subprocess.Popen([os.path.join(build, "bin", "nettoriad"), "--folder", folder],
                                  stdout=subprocess.PIPE, text=True, env=env)
        wait_line(daemon.stdout, "attivato")
        threading.Thread(target=lambda: [None for _ in daemon.stdout], daemon=True).start()
        user_ini = os.path.join(folder, "user.ini")
        watch = RenameWatch(folder)
        watch.start()
        body = "From: <me@home.example>\r\nSubject: ciao\r\n\r\nciao\r\n"
        print("%s:" % ("one session" if one_session else "one session per message"))
        print("  messages   wall s   nettoriad CPU s")
        client = None
        start, cpu = time.time(), cpu_seconds(daemon.pid)
        for n in range(messages):
            while client is None:
                try:
                    client = smtplib.SMTP("127.0.0.1", smtp_port)
                except ConnectionRefusedError:
                    time.sleep(0.001)  # the listener reopens after each session
            client.sendmail("me@home.example", ["amico%d@posta%d.example" % (n, n)], body)
            if not one_session:
                client.quit()
                client = None
            if (n + 1) % BLOCK == 0:
                now, used = time.time(), cpu_seconds(daemon.pid)
                print("  %5d-%-5d %7.2f   %7.2f" % (n + 2 - BLOCK, n + 1, now - start, used - cpu))
                start, cpu = now, used
        if client is not None:
            client.quit()
        time.sleep(3)  # the relay's last write
        print("  friends in user.ini: %d; user.ini written %d times"
              % (friends(user_ini), watch.rewrites))
        daemon.terminate()
        daemon.wait(10)
        sink.stdin.close()
        sink.wait(10)


def main():
    build = sys.argv[1]
    messages = int(sys.argv[sys.argv.index("--messages") + 1]) if "--messages" in sys.argv else 3000
    run(build, messages, True)
    run(build, messages, False)


if __name__ == "__main__":
    main()

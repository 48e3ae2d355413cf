#!/usr/bin/python3
"""Whole-process figures of the POP3 filter: nettoriad between a client and dovecot.

usage: pop3_figures.py BUILD_DIR [scan|relay|wait|soak|latency|sessions|budget|smtp|all]
                      [--messages N]
                      [--sessions N] [--rounds N] [--delay-ms N] [--spam-every N]
                      [--spam-lines N] [--keep-deleted 0|1] [--trained]

  scan   a mailbox of N messages (default 5000) scanned with "ReadLines" 0 and 50: the
         proxy's own scan time against a plain client sending the same STAT and TOP
         sequence straight to dovecot, and the fixed pauses around the scan
  relay  a 100 MB message retrieved directly and through the proxy, --rounds rounds
         (default 5): throughput ratio, the proxy's CPU time and its peak resident memory
  wait   the proxy's CPU use while it waits 60 s for a server that never greets
  soak   N consecutive sessions (default 1000): resident memory and open descriptors of
         nettoriad after the 10th and after the last
  latency
         dovecot behind a relay of this script's own that holds every byte for a fixed time
         each way (--delay-ms, default 25: a 50 ms round trip), a mailbox of N messages
         (default 500) at "ReadLines" 0 and 50, --rounds rounds (default 5): a sequential
         and a pipelined direct client against the proxy's scan with and without the
         server's PIPELINING (the relay can hide it from the CAPA reply), each of the proxy's
         scans on a mailbox of its own (it remembers what it judged legitimate in an
         account); with --spam-every N every Nth message is spam, which the proxy confirms
         and deletes (--spam-lines N gives each spam N body lines, and
         --keep-deleted sets the option "KeepDeleted", on by default: each spam is then
         fetched whole and kept before its DELE); with --trained the proxy's learned filter
         has first learned 300 spam and 300 legitimate made-up messages, so that it judges
         every message; not part of "all"
  sessions
         eight mailboxes of N messages (default 500, every 10th spam) over the delayed link
         (--delay-ms), checked by eight clients at once and then one after another, with and
         without the server's PIPELINING: wall time, nettoriad's CPU time and peak resident
         memory; not part of "all"
  budget a mailbox of N messages (default 500, every 10th spam) behind a server without
         PIPELINING 100 ms away each way (--delay-ms 100), checked again and again until a
         check judges the rest within its time: each check's time from PASS to +OK, what it
         judged and deleted; not part of "all"
  smtp   a 100 MB message sent through the SMTP relay to a sink of this script's own,
         --rounds rounds (default 5): time, nettoriad's CPU time and peak resident memory

Run as root (dovecot's processes then drop to its own users) or as a plain user.
"""
import asyncio
import os
import pwd
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ham(n, body_lines):
    body = "".join("riga %d del messaggio %d\r\n" % (k, n) for k in range(body_lines))
    return ("From: Mittente %d <m%d@example.it>\r\nTo: alice@example.it\r\n"
            "Subject: messaggio %d\r\nMessage-ID: <%d@example.it>\r\n\r\n" % (n, n, n, n)
            + body).encode()


def spam(n, body_lines=0):
    body = "".join("offerta %d, riga %d da comprare subito\r\n" % (n, k) for k in range(body_lines))
    return ("To: alice@example.it\r\nSubject: offerta %d\r\n\r\ncompra ora\r\n" % n
            + body).encode()


class Dovecot:
    def __init__(self, root):
        self.root = root
        self.port = free_port()
        self.users = []
        os.chmod(root, 0o755)
        for d in ("run", "state"):
            os.makedirs(os.path.join(root, d), exist_ok=True)

    def add_user(self, name, password, messages):
        cur = os.path.join(self.root, "home", name, "Maildir", "cur")
        for d in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.root, "home", name, "Maildir", d), exist_ok=True)
        for n, m in enumerate(messages):
            with open(os.path.join(cur, "%d.fixture:2," % (n + 1000000)), "wb") as f:
                f.write(m)
        self.users.append("%s:{PLAIN}%s::::::" % (name, password))

    def start(self):
        as_root = os.geteuid() == 0
        me = pwd.getpwuid(os.geteuid()).pw_name
        internal = "dovecot" if as_root else me
        login = "dovenull" if as_root else me
        r = self.root
        conf = f"""base_dir = {r}/run
state_dir = {r}/state
log_path = {r}/dovecot.log
instance_name = nettoria-bench-{self.port}
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = 1
default_internal_user = {internal}
default_login_user = {login}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {r}/passwd
}}
userdb {{
  driver = static
  args = uid={internal} gid={internal} home={r}/home/%u
}}
mail_location = maildir:~/Maildir
service pop3-login {{
  inet_listener pop3 {{
    port = {self.port}
  }}
  inet_listener pop3s {{
    port = 0
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
"""
        if not as_root:
            conf += ("service anvil {\n  user = $default_internal_user\n  chroot =\n}\n"
                     "service auth {\n  user = $default_internal_user\n}\n")
        with open(os.path.join(r, "dovecot.conf"), "w") as f:
            f.write(conf)
        with open(os.path.join(r, "passwd"), "w") as f:
            f.write("\n".join(self.users) + "\n")
        if as_root:
            subprocess.run(["chown", "-R", "dovecot:dovecot", os.path.join(r, "home")], check=True)
        self.process = subprocess.Popen(["dovecot", "-F", "-c", os.path.join(r, "dovecot.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_greeting(self.port)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Nettoriad:
    def __init__(self, build, folder, options):
        self.folder = folder
        self.port = free_port()
        settings = {"Pop3": self.port, "Smtp": 0, "RAS": 0, "Wizard": 1, "Splash": 0,
                    "About": 0, "Log": 1, "Eventi": 0, "Timeout": 60}
        settings.update(options)
        with open(os.path.join(folder, "nettoria.ini"), "wb") as f:
            f.write(b"[Nettoria]\r\n" + b"".join(b"%s=%s\r\n" % (k.encode(), str(v).encode())
                                                 for k, v in settings.items()))
        self.process = subprocess.Popen([os.path.join(build, "bin", "nettoriad"), "--folder",
                                         folder], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        for line in self.process.stdout:
            if b"attivato" in line:
                break
        # Keep reading its standard output so that it never blocks on it.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def status(self, field):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def page_faults(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[7])

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def log(self):
        with open(os.path.join(self.folder, "Nettoria.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")


def wait_greeting(port, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.recv(100).startswith(b"+OK"):
                    return
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("no greeting on port %d" % port)


class Client:
    """A minimal POP3 client over a raw socket."""

    def __init__(self, port, attempts=200):
        for _ in range(attempts):
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=300)
                # Each command leaves at once, even behind commands still unanswered.
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                break
            except ConnectionRefusedError:
                time.sleep(0.02)  # the proxy listens again once the last session has ended
        self.buffer = b""
        self.line()

    def line(self):
        while b"\r\n" not in self.buffer:
            data = self.sock.recv(1 << 20)
            if not data:
                raise RuntimeError("connection closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def command(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.line()

    def multiline_size(self):
        """Reads a multi-line reply to its end; returns its size without keeping it."""
        size = len(self.buffer)
        tail = self.buffer
        self.buffer = b""
        while not tail.endswith(b"\r\n.\r\n"):
            data = self.sock.recv(1 << 20)
            if not data:
                raise RuntimeError("connection closed")
            size += len(data)
            tail = (tail + data)[-5:]
        return size

    def multiline(self):
        """Reads one multi-line reply, its status line included, and keeps what follows it."""
        status_end = -1
        searched = 0
        while True:
            if status_end < 0:
                status_end = self.buffer.find(b"\r\n")
            if status_end >= 0:
                # An empty reply ends right after its status line: the two share a CR LF.
                end = self.buffer.find(b"\r\n.\r\n", max(searched, status_end))
                if end >= 0:
                    reply, self.buffer = self.buffer[:end + 5], self.buffer[end + 5:]
                    return reply
                searched = max(len(self.buffer) - 4, 0)
            data = self.sock.recv(1 << 16)
            if not data:
                raise RuntimeError("connection closed")
            self.buffer += data

    def close(self):
        try:
            self.command("QUIT")
        except (OSError, RuntimeError):
            pass
        self.sock.close()


def summary_seconds(log, count):
    rates = re.findall(r"%d msg, \d+ spam, ([\d.,]+) msg/sec" % count, log)
    return count / float(rates[-1].replace(",", ".")) if rates else float("nan")


def direct_scan(port, read_lines):
    """The exchange the scan makes, from a plain client: STAT, then TOP of each message."""
    client = Client(port)
    client.command("USER alice")
    client.command("PASS secret")
    start = time.monotonic()
    count = int(client.command("STAT").split()[1])
    for j in range(1, count + 1):
        client.command("TOP %d %d" % (j, read_lines))
        client.multiline_size()
    seconds = time.monotonic() - start
    client.close()
    return count, seconds


def pipelined_scan(port, read_lines, window=32):
    """The same exchange from a client that keeps up to `window` TOP commands in flight."""
    client = Client(port)
    client.command("USER alice")
    client.command("PASS secret")
    start = time.monotonic()
    count = int(client.command("STAT").split()[1])
    sent = done = 0
    while done < count:
        batch = []
        while sent < count and sent - done < window:
            sent += 1
            batch.append(b"TOP %d %d\r\n" % (sent, read_lines))
        if batch:
            client.sock.sendall(b"".join(batch))
        if not client.multiline().startswith(b"+OK"):
            raise RuntimeError("TOP %d refused" % (done + 1))
        done += 1
    seconds = time.monotonic() - start
    client.close()
    return count, seconds


class CapaFilter:
    """Hides PIPELINING from the server's CAPA replies, as a server without it would answer.

    The reply that follows a CAPA command is taken to be its reply: true for a client that
    waits for the replies before it, as the proxy does before its scan."""

    def __init__(self):
        self.pending = 0
        self.command = b""
        self.reply = b""

    def commands(self, data):
        lines = (self.command + data).split(b"\r\n")
        self.command = lines.pop()
        self.pending += sum(1 for line in lines if line.strip().upper() == b"CAPA")
        return data

    def replies(self, data):
        out = b""
        while self.pending and data:
            self.reply += data
            data = b""
            status_end = self.reply.find(b"\r\n")
            if status_end < 0:
                break
            if not self.reply.startswith(b"+OK"):
                end = status_end + 2
            else:
                end = self.reply.find(b"\r\n.\r\n", status_end)
                if end < 0:
                    break
                end += 5
            lines = self.reply[:end].split(b"\r\n")
            out += b"\r\n".join(line for line in lines if line.upper() != b"PIPELINING")
            data, self.reply = self.reply[end:], b""
            self.pending -= 1
        return out + data


class DelayingRelay:
    """A TCP relay in front of a server that hands on every byte `delay` seconds after it
    came, in order, each way: a link with that one-way latency and no bandwidth limit."""

    def __init__(self, target_port, delay, hide_pipelining=False):
        self.target_port = target_port
        self.delay = delay
        self.hide_pipelining = hide_pipelining
        self.loop = asyncio.new_event_loop()
        self.server = self.loop.run_until_complete(
            asyncio.start_server(self.serve, "127.0.0.1", 0))
        self.port = self.server.sockets[0].getsockname()[1]
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    async def serve(self, client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(
                "127.0.0.1", self.target_port)
        except OSError:
            client_writer.close()
            return
        capa = CapaFilter() if self.hide_pipelining else None
        try:
            await asyncio.gather(
                self.pipe(client_reader, server_writer, capa.commands if capa else None),
                self.pipe(server_reader, client_writer, capa.replies if capa else None))
        except asyncio.CancelledError:
            pass  # the relay is stopping
        finally:
            client_writer.close()
            server_writer.close()

    async def pipe(self, reader, writer, transform):
        queue = asyncio.Queue()

        async def send():
            while True:
                due, data = await queue.get()
                await asyncio.sleep(max(due - self.loop.time(), 0))
                if not data:
                    writer.close()
                    return
                writer.write(data)
                await writer.drain()

        sender = asyncio.create_task(send())
        while True:
            try:
                data = await reader.read(1 << 16)
            except ConnectionError:
                data = b""
            due = self.loop.time() + self.delay
            if data and transform:
                data = transform(data)
                if not data:
                    continue  # held back until the rest of a CAPA reply comes
            queue.put_nowait((due, data))
            if not data:
                break
        try:
            await sender
        except ConnectionError:
            writer.close()

    def stop(self):
        async def shutdown():
            self.server.close()
            tasks = asyncio.all_tasks() - {asyncio.current_task()}
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)

        asyncio.run_coroutine_threadsafe(shutdown(), self.loop).result(10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        self.loop.close()


def proxy_scan(proxy, dovecot_port, count, user="alice"):
    """One session through the proxy: the scan's own time and the time from PASS to +OK."""
    client = Client(proxy.port)
    client.command("USER %s#127.0.0.1:%d" % (user, dovecot_port))
    start = time.monotonic()
    client.command("PASS secret")
    total = time.monotonic() - start
    client.close()
    return summary_seconds(proxy.log(), count), total


def scan(build, messages, rounds=3):
    print("## Scan: %d messages\n" % messages)
    print("Best of %d alternating rounds (the machine is shared).\n" % rounds)
    print("| ReadLines | proxy scan (s) | direct STAT+TOP (s) | ratio | PASS to +OK (s) |")
    print("|---|---|---|---|---|")
    for read_lines in (0, 50):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
            dovecot = Dovecot(root)
            dovecot.add_user("alice", "secret", [ham(n, 60) for n in range(messages)])
            dovecot.start()
            proxy = Nettoriad(build, folder, {"ReadLines": read_lines, "KeepDeleted": keep})
            try:
                direct_scan(dovecot.port, read_lines)  # warms dovecot's index and cache
                best_direct = best_proxy = best_total = float("inf")
                for _ in range(rounds):
                    count, direct = direct_scan(dovecot.port, read_lines)
                    time.sleep(1)
                    own, total = proxy_scan(proxy, dovecot.port, count)
                    time.sleep(1)
                    best_direct = min(best_direct, direct)
                    best_proxy = min(best_proxy, own)
                    best_total = min(best_total, total)
                print("| %d | %.2f | %.2f | %.2f | %.2f |" % (
                    read_lines, best_proxy, best_direct, best_proxy / best_direct, best_total))
            finally:
                proxy.stop()
                dovecot.stop()

    # The fixed pauses: 1 s after a scan without spam (ends at the next whole second), 3 s
    # before the re-login after one with spam.
    print("\n| Mailbox | scan (s) | PASS to +OK (s) | pause and re-login (s) |")
    print("|---|---|---|---|")
    for with_spam in (False, True):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
            dovecot = Dovecot(root)
            dovecot.add_user("alice", "secret", [spam(n) if with_spam and n % 100 == 0
                                                 else ham(n, 60) for n in range(messages)])
            dovecot.start()
            proxy = Nettoriad(build, folder, {"ReadLines": 0})
            try:
                direct_scan(dovecot.port, 0)
                own, total = proxy_scan(proxy, dovecot.port, messages)
                print("| %s | %.2f | %.2f | %.2f |" % (
                    "%d spam" % (messages // 100) if with_spam else "no spam", own, total,
                    total - own))
            finally:
                proxy.stop()
                dovecot.stop()
    print()


def spread(values):
    return "%.2f (%.2f–%.2f)" % (statistics.median(values), min(values), max(values))


def learn(build, folder, count):
    """The folder's learned filter learns `count` spam and `count` legitimate made-up
    messages, none of them the mailbox's."""
    with tempfile.TemporaryDirectory() as mail:
        for kind, make in (("spam", lambda n: spam(n, 20)), ("ham", lambda n: ham(n, 60))):
            os.makedirs(os.path.join(mail, kind))
            for n in range(1000000, 1000000 + count):
                with open(os.path.join(mail, kind, "%d.eml" % n), "wb") as f:
                    f.write(make(n))
        subprocess.run([os.path.join(build, "bin", "nettoriad"), "--folder", folder,
                        "--learn-spam", os.path.join(mail, "spam"),
                        "--learn-ham", os.path.join(mail, "ham")],
                       check=True, stdout=subprocess.DEVNULL)


def latency(build, messages, rounds, delay, spam_every=0, spam_lines=0, keep=1, trained=False):
    print("## Scan over a %d ms round trip: %d messages%s, KeepDeleted %d%s\n" % (
        2 * delay * 1000, messages, ", every %dth spam (%d bytes)" % (
            spam_every, len(spam(0, spam_lines))) if spam_every else "", keep,
        ", learned filter trained" if trained else ""))
    print("Median (min–max) of %d rounds; in each round the four clients run one after the"
          " other. Ratios are of the medians.\n" % rounds)
    for read_lines in (0, 50):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
            dovecot = Dovecot(root)
            mailbox = [spam(n, spam_lines) if spam_every and n % spam_every == 0 else ham(n, 60)
                       for n in range(messages)]
            dovecot.add_user("alice", "secret", mailbox)
            # A scan deletes the spam, and the proxy remembers the legitimate mail it judged in
            # an account: each scan gets a mailbox of its own.
            for r in range(rounds):
                for key in ("proxy", "proxy_plain"):
                    dovecot.add_user("%s%d" % (key, r), "secret", mailbox)
            dovecot.start()
            link = DelayingRelay(dovecot.port, delay)
            plain_link = DelayingRelay(dovecot.port, delay, hide_pipelining=True)
            if trained:
                learn(build, folder, 300)
            proxy = Nettoriad(build, folder, {"ReadLines": read_lines, "KeepDeleted": keep})
            times = {k: [] for k in ("sequential", "pipelined", "proxy", "proxy_plain")}
            totals = {"proxy": [], "proxy_plain": []}
            try:
                direct_scan(dovecot.port, read_lines)  # warms dovecot's index and cache
                for r in range(rounds):
                    times["sequential"].append(direct_scan(link.port, read_lines)[1])
                    times["pipelined"].append(pipelined_scan(link.port, read_lines)[1])
                    for key, port in (("proxy", link.port), ("proxy_plain", plain_link.port)):
                        time.sleep(1)  # the last session's reset has run
                        user = "%s%d" % (key, r)
                        own, total = proxy_scan(proxy, port, messages, user)
                        times[key].append(own)
                        totals[key].append(total)
            finally:
                proxy.stop()
                link.stop()
                plain_link.stop()
                dovecot.stop()
        sequential = statistics.median(times["sequential"])
        pipelined = statistics.median(times["pipelined"])
        print("ReadLines %d:\n" % read_lines)
        print("| Client | scan (s) | ÷ sequential direct | ÷ pipelined direct | PASS to +OK (s) |")
        print("|---|---|---|---|---|")
        for key, name in (("sequential", "direct, sequential"),
                          ("pipelined", "direct, pipelined (32 in flight)"),
                          ("proxy", "proxy, server with PIPELINING"),
                          ("proxy_plain", "proxy, server without PIPELINING")):
            median = statistics.median(times[key])
            print("| %s | %s | %.3f | %.2f | %s |" % (
                name, spread(times[key]), median / sequential, median / pipelined,
                spread(totals[key]) if key in totals else ""))
        print()


def relay(build, rounds):
    size_mb = 100
    line = b"x" * 76 + b"\r\n"
    big = (b"From: Grande Messaggio <grande@example.it>\r\nTo: alice@example.it\r\nSubject: grande\r\n\r\n"
           + line * (size_mb * 1024 * 1024 // len(line)))
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
        dovecot = Dovecot(root)
        dovecot.add_user("alice", "secret", [big])
        dovecot.start()
        proxy = Nettoriad(build, folder, {})
        try:
            def retrieve(port, user):
                c = Client(port)
                c.command("USER " + user)
                c.command("PASS secret")
                start = time.monotonic()
                reply = c.command("RETR 1")
                if not reply.startswith(b"+OK"):
                    raise RuntimeError("RETR: %r" % reply)
                size = c.multiline_size()
                seconds = time.monotonic() - start
                c.close()
                return size, seconds

            retrieve(dovecot.port, "alice")  # warms dovecot's index and the page cache
            before = proxy.status("VmHWM")
            direct, through, ratios, cpu = [], [], [], []
            for _ in range(rounds):
                size, seconds = retrieve(dovecot.port, "alice")
                direct.append(seconds)
                time.sleep(1)  # the proxy listens again
                used = proxy.cpu_seconds()
                size2, seconds = retrieve(proxy.port, "alice#127.0.0.1:%d" % dovecot.port)
                cpu.append(proxy.cpu_seconds() - used)
                through.append(seconds)
                ratios.append(direct[-1] / seconds)
                if size2 != size:
                    raise RuntimeError("%d bytes through the proxy, %d directly" % (size2, size))
            peak = proxy.status("VmHWM")
            print("## Relay: one %d MB message\n" % size_mb)
            print("Median (min–max) of %d rounds, each a direct download then one through the"
                  " proxy.\n" % rounds)
            print("| Measure | Value |\n|---|---|")
            print("| bytes received, both ways alike | %d |" % size)
            print("| direct (s) | %s |" % spread(direct))
            print("| through the proxy (s) | %s |" % spread(through))
            print("| direct throughput (MB/s) | %.0f |" % (size / statistics.median(direct) / 1e6))
            print("| throughput through the proxy (MB/s) | %.0f |"
                  % (size / statistics.median(through) / 1e6))
            print("| throughput ratio (proxy / direct), per round | %s |" % spread(ratios))
            print("| nettoriad CPU time per transfer (s) | %s |" % spread(cpu))
            print("| nettoriad peak resident memory before / after | %d / %d KiB |\n"
                  % (before, peak))
        finally:
            proxy.stop()
            dovecot.stop()


def wait(build):
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    with tempfile.TemporaryDirectory() as folder:
        proxy = Nettoriad(build, folder, {"Timeout": 60})
        try:
            c = Client(proxy.port)
            c.sock.sendall(b"USER alice#127.0.0.1:%d\r\n" % silent.getsockname()[1])
            time.sleep(1)
            cpu = proxy.cpu_seconds()
            start = time.monotonic()
            reply = c.line()
            seconds = time.monotonic() - start
            used = proxy.cpu_seconds() - cpu
            print("## A 60 s wait for a silent server\n")
            print("| Measure | Value |\n|---|---|")
            print("| reply | %s |" % reply.decode())
            print("| waited | %.1f s |" % (seconds + 1))
            print("| CPU used by nettoriad meanwhile | %.3f s (%.3f%% of a core) |\n"
                  % (used, 100 * used / seconds))
            c.sock.close()
        finally:
            proxy.stop()
            silent.close()


def soak(build, sessions):
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
        dovecot = Dovecot(root)
        dovecot.add_user("alice", "secret", [ham(n, 10) for n in range(3)])
        dovecot.start()
        proxy = Nettoriad(build, folder, {})
        figures = {}
        try:
            start = time.monotonic()
            for n in range(1, sessions + 1):
                c = Client(proxy.port)
                c.command("USER alice#127.0.0.1:%d" % dovecot.port)
                assert c.command("PASS secret").startswith(b"+OK")
                assert c.command("STAT").startswith(b"+OK 3 ")
                c.command("RETR 1")
                c.multiline_size()
                c.close()
                if n in (10, sessions // 4, sessions // 2, 3 * sessions // 4, sessions):
                    time.sleep(1.5)  # the session's reset has run
                    figures[n] = (proxy.status("VmRSS"), proxy.descriptors())
            seconds = time.monotonic() - start
            print("## Soak: %d consecutive sessions\n" % sessions)
            print("| After session | resident memory (KiB) | open descriptors |\n|---|---|---|")
            for n in sorted(figures):
                print("| %d | %d | %d |" % (n, figures[n][0], figures[n][1]))
            print("\n%d sessions in %.0f s.\n" % (sessions, seconds))
        finally:
            proxy.stop()
            dovecot.stop()


def check(proxy, server_port, user):
    """One mail check through the proxy: the login, the scan, STAT and QUIT. The time from
    PASS to +OK and the count STAT gave."""
    client = Client(proxy.port)
    client.command("USER %s#127.0.0.1:%d" % (user, server_port))
    start = time.monotonic()
    reply = client.command("PASS secret")
    total = time.monotonic() - start
    if not reply.startswith(b"+OK"):
        raise RuntimeError("PASS: %r" % reply)
    count = int(client.command("STAT").split()[1])
    client.close()
    return total, count


def sessions_at_once(build, messages, delay, count=8):
    print("## %d mailboxes of %d messages over a %d ms round trip, at once and one after"
          " another\n" % (count, messages, 2 * delay * 1000))
    print("Every 10th message spam. A fresh nettoriad for each row (peak memory is its own)."
          " PASS to +OK: median (min–max) of the %d checks.\n" % count)
    print("| Server | checks | wall (s) | PASS to +OK (s) | nettoriad CPU (s) |"
          " peak resident (KiB) |")
    print("|---|---|---|---|---|---|")
    mailbox = [spam(n) if n % 10 == 0 else ham(n, 60) for n in range(messages)]
    with tempfile.TemporaryDirectory() as root:
        dovecot = Dovecot(root)
        for plain in ("p", "n"):
            for mode in ("c", "s"):
                for i in range(count):
                    dovecot.add_user("%s%s%d" % (plain, mode, i), "secret", mailbox)
        dovecot.start()
        link = DelayingRelay(dovecot.port, delay)
        plain_link = DelayingRelay(dovecot.port, delay, hide_pipelining=True)
        try:
            for plain, port, server in (("p", link.port, "with PIPELINING"),
                                        ("n", plain_link.port, "without PIPELINING")):
                for mode, name in (("c", "at once"), ("s", "one after another")):
                    with tempfile.TemporaryDirectory() as folder:
                        proxy = Nettoriad(build, folder, {"ReadLines": 0})
                        try:
                            users = ["%s%s%d" % (plain, mode, i) for i in range(count)]
                            results = {}
                            cpu = proxy.cpu_seconds()
                            start = time.monotonic()
                            if mode == "s":
                                for user in users:
                                    results[user] = check(proxy, port, user)
                            else:
                                def run(user):
                                    results[user] = check(proxy, port, user)
                                threads = [threading.Thread(target=run, args=(u,))
                                           for u in users]
                                for t in threads:
                                    t.start()
                                for t in threads:
                                    t.join()
                            wall = time.monotonic() - start
                            used = proxy.cpu_seconds() - cpu
                            kept = {results[u][1] for u in users}
                            if len(results) != count or kept != {messages - messages // 10}:
                                raise RuntimeError("checks: %r" % results)
                            print("| %s | %s | %.2f | %s | %.2f | %d |" % (
                                server, name, wall, spread([results[u][0] for u in users]),
                                used, proxy.status("VmHWM")))
                        finally:
                            proxy.stop()
        finally:
            link.stop()
            plain_link.stop()
            dovecot.stop()
    print()


def budget(build, messages, delay):
    print("## A mailbox of %d messages %d ms away each way, without PIPELINING\n"
          % (messages, delay * 1000))
    print("Every 10th message spam; each check logs in, waits for +OK to PASS, sends STAT and"
          " QUIT.\n")
    print("| Check | PASS to +OK (s) | messages listed | judged up to | spam deleted |"
          " left on the server | shown to the mail program |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as folder:
        dovecot = Dovecot(root)
        dovecot.add_user("alice", "secret",
                         [spam(n) if n % 10 == 0 else ham(n, 60) for n in range(messages)])
        dovecot.start()
        link = DelayingRelay(dovecot.port, delay, hide_pipelining=True)
        proxy = Nettoriad(build, folder, {"ReadLines": 0})
        try:
            for n in range(1, 10):
                before = len(proxy.log())
                total, shown = check(proxy, link.port, "alice")
                time.sleep(1)  # the session's last lines are written
                log = proxy.log()[before:]
                listed, deleted = re.findall(r"(\d+) msg, (\d+) spam, ", log)[-1]
                stopped = re.findall(r"Tempo del controllo esaurito: i messaggi dal (\d+)", log)
                print("| %d | %.2f | %s | %s | %s | %d | %d |" % (
                    n, total, listed, int(stopped[0]) - 1 if stopped else "all", deleted,
                    int(listed) - int(deleted), shown))
                if not stopped:
                    break
        finally:
            proxy.stop()
            link.stop()
            dovecot.stop()
    print()


class SmtpSink:
    """An SMTP server that takes any message and keeps only its size."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        self.sizes = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.session, args=(peer,), daemon=True).start()

    def session(self, peer):
        with peer:
            peer.sendall(b"220 sink ready\r\n")
            buffer = b""
            while True:
                while b"\r\n" not in buffer:
                    data = peer.recv(1 << 16)
                    if not data:
                        return
                    buffer += data
                line, buffer = buffer.split(b"\r\n", 1)
                verb = line[:4].upper()
                if verb == b"DATA":
                    peer.sendall(b"354 go on\r\n")
                    size, tail = len(buffer), buffer[-5:]
                    while not (b"\r\n" + tail).endswith(b"\r\n.\r\n"):
                        data = peer.recv(1 << 20)
                        if not data:
                            return
                        size += len(data)
                        tail = (tail + data)[-5:]
                    buffer = b""
                    self.sizes.append(size)
                    peer.sendall(b"250 queued\r\n")
                elif verb == b"QUIT":
                    peer.sendall(b"221 bye\r\n")
                    return
                else:
                    peer.sendall(b"250 ok\r\n")

    def stop(self):
        self.listener.close()


def smtp(build, rounds):
    size_mb = 100
    line = b"x" * 76 + b"\r\n"
    body = (b"From: Mario <mario@example.it>\r\nTo: anna@example.it\r\nSubject: grande\r\n\r\n"
            + line * (size_mb * 1024 * 1024 // len(line)) + b".\r\n")
    sink = SmtpSink()
    smtp_port = free_port()
    with tempfile.TemporaryDirectory() as folder:
        proxy = Nettoriad(build, folder, {"Smtp": smtp_port,
                                          "DefaultSMTP": "127.0.0.1:%d" % sink.port})
        try:
            def send():
                with socket.create_connection(("127.0.0.1", smtp_port), timeout=120) as c:
                    replies = c.makefile("rb")

                    def command(text):
                        if text:
                            c.sendall(text)
                        reply = replies.readline()
                        while reply[3:4] == b"-":
                            reply = replies.readline()
                        return reply

                    command(None)
                    for text in (b"EHLO bench\r\n", b"MAIL FROM:<mario@example.it>\r\n",
                                 b"RCPT TO:<anna@example.it>\r\n", b"DATA\r\n"):
                        command(text)
                    start = time.monotonic()
                    if not command(body).startswith(b"250"):
                        raise RuntimeError("the message was refused")
                    seconds = time.monotonic() - start
                    command(b"QUIT\r\n")
                    return seconds

            send()  # warms up
            time.sleep(1)
            before = proxy.status("VmHWM")
            times, cpu, faults = [], [], []
            for _ in range(rounds):
                used, faulted = proxy.cpu_seconds(), proxy.page_faults()
                times.append(send())
                cpu.append(proxy.cpu_seconds() - used)
                faults.append(proxy.page_faults() - faulted)
                time.sleep(1)
            if len(set(sink.sizes)) != 1 or sink.sizes[0] != len(body):
                raise RuntimeError("sizes: %r, sent %d" % (sink.sizes, len(body)))
            print("## SMTP relay: one %d MB message\n" % size_mb)
            print("| Measure | Value |\n|---|---|")
            print("| DATA to 250 (s) | %s |" % spread(times))
            print("| throughput (MB/s) | %.0f |" % (len(body) / statistics.median(times) / 1e6))
            print("| nettoriad CPU time per message (s) | %s |" % spread(cpu))
            print("| nettoriad page faults per message | %d (%d–%d) |" % (
                statistics.median(faults), min(faults), max(faults)))
            print("| nettoriad peak resident memory before / after | %d / %d KiB |\n"
                  % (before, proxy.status("VmHWM")))
        finally:
            proxy.stop()
            sink.stop()


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    build = os.path.abspath(args[0])
    what = args[1] if len(args) > 1 else "all"
    messages = int(args[args.index("--messages") + 1]) if "--messages" in args else 5000
    sessions = int(args[args.index("--sessions") + 1]) if "--sessions" in args else 1000
    rounds = int(args[args.index("--rounds") + 1]) if "--rounds" in args else 5
    delay_ms = int(args[args.index("--delay-ms") + 1]) if "--delay-ms" in args else 25
    spam_every = int(args[args.index("--spam-every") + 1]) if "--spam-every" in args else 0
    spam_lines = int(args[args.index("--spam-lines") + 1]) if "--spam-lines" in args else 0
    keep = int(args[args.index("--keep-deleted") + 1]) if "--keep-deleted" in args else 1
    if what in ("scan", "all"):
        scan(build, messages)
    if what in ("relay", "all"):
        relay(build, rounds if "--rounds" in args else 5)
    if what in ("wait", "all"):
        wait(build)
    if what in ("soak", "all"):
        soak(build, sessions)
    if what == "latency":
        latency(build, messages if "--messages" in args else 500, rounds, delay_ms / 1000,
                spam_every, spam_lines, keep, "--trained" in args)
    if what == "sessions":
        sessions_at_once(build, messages if "--messages" in args else 500, delay_ms / 1000)
    if what == "budget":
        budget(build, messages if "--messages" in args else 500,
               (delay_ms if "--delay-ms" in args else 100) / 1000)
    if what == "smtp":
        smtp(build, rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())

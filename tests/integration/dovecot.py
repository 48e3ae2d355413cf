"""A private dovecot POP3 server on loopback for the Python tests, as DovecotServer is for the
C++ ones: its own config, runtime folder and log in a temporary folder, passwd-file users with
maildirs. Works as root (mail and login processes drop to dovecot's own users) and as a plain
user."""
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dovecot:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="nettoria-dovecot-")
        os.chmod(self.folder, 0o755)
        for sub in ("run", "state", "home"):
            os.makedirs(os.path.join(self.folder, sub))
        self.port = _free_port()
        self._users = []
        self._process = None

    def add_user(self, name, password, messages):
        """A user with these messages (bytes, CR LF lines), numbered in this order."""
        maildir = os.path.join(self.folder, "home", name, "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        for n, message in enumerate(messages):
            with open(os.path.join(maildir, "cur", "%d.fixture:2," % (1000000 + n)), "wb") as f:
                f.write(message)
        self._users.append("%s:{PLAIN}%s::::::" % (name, password))

    def _config(self):
        as_root = os.geteuid() == 0
        me = pwd.getpwuid(os.geteuid()).pw_name
        internal = "dovecot" if as_root else me
        login = "dovenull" if as_root else me
        text = ("base_dir = {d}/run\nstate_dir = {d}/state\nlog_path = {d}/dovecot.log\n"
                "instance_name = nettoria-test-{port}\nprotocols = pop3\nlisten = 127.0.0.1\n"
                "disable_plaintext_auth = no\nauth_mechanisms = plain\nfirst_valid_uid = 1\n"
                "default_internal_user = {internal}\ndefault_login_user = {login}\n"
                "passdb {{\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u "
                "{d}/passwd\n}}\nuserdb {{\n  driver = static\n  args = uid={internal} "
                "gid={internal} home={d}/home/%u\n}}\nmail_location = maildir:~/Maildir\n"
                "ssl = no\nservice pop3-login {{\n  inet_listener pop3 {{\n    port = {port}\n"
                "  }}\n  inet_listener pop3s {{\n    port = 0\n  }}\n}}\n"
                "service imap-login {{\n  inet_listener imap {{\n    port = 0\n  }}\n"
                "  inet_listener imaps {{\n    port = 0\n  }}\n}}\n").format(
                    d=self.folder, port=self.port, internal=internal, login=login)
        if not as_root:
            text += ("service anvil {\n  user = $default_internal_user\n  chroot =\n}\n"
                     "service auth {\n  user = $default_internal_user\n}\n")
        return text

    def start(self):
        """Starts dovecot; True once it greets."""
        with open(os.path.join(self.folder, "passwd"), "w") as f:
            f.write("\n".join(self._users) + "\n")
        config = os.path.join(self.folder, "dovecot.conf")
        with open(config, "w") as f:
            f.write(self._config())
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", "dovecot:dovecot", os.path.join(self.folder, "home")],
                           check=True)
        self._process = subprocess.Popen(["dovecot", "-F", "-c", config],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self._process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as probe:
                    if probe.recv(64).startswith(b"+OK"):
                        return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

"""A mail program's session through poplib: STAT, RETR of every message, QUIT.

usage: pop3_client.py HOST PORT USER PASSWORD OUTDIR
Writes each message as OUTDIR/N.eml (CR LF lines, dots unstuffed) and prints "count N".
A refused login prints "error <server reply>" and exits 1.
"""
import os
import poplib
import sys


def main():
    host, port, user, password, outdir = sys.argv[1:6]
    try:
        session = poplib.POP3(host, int(port), timeout=120)
        session.user(user)
        session.pass_(password)
        count, _ = session.stat()
        for n in range(1, count + 1):
            _, lines, _ = session.retr(n)
            with open(os.path.join(outdir, "%d.eml" % n), "wb") as out:
                out.write(b"".join(line + b"\r\n" for line in lines))
        session.quit()
    except (poplib.error_proto, OSError) as error:
        print("error", error)
        return 1
    print("count", count)
    return 0


if __name__ == "__main__":
    sys.exit(main())

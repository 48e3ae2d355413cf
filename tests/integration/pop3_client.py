"""A mail program's session through poplib: STAT, UIDL, RETR of every message, QUIT.

usage: pop3_client.py HOST PORT USER PASSWORD OUTDIR [--delete | --delete-then-rset]
Writes each message as OUTDIR/N.eml (CR LF lines, dots unstuffed), the unique ids as
OUTDIR/uidl.txt (one "N id" a line) and prints "count N". With --delete it deletes every
message after fetching it (a mail program that does not leave mail on the server); with
--delete-then-rset it deletes them and takes the deletions back with RSET before QUIT.
A refused login prints "error <server reply>" and exits 1.
"""
import os
import poplib
import sys


def main():
    host, port, user, password, outdir = sys.argv[1:6]
    mode = sys.argv[6] if len(sys.argv) > 6 else ""
    try:
        session = poplib.POP3(host, int(port), timeout=120)
        session.user(user)
        session.pass_(password)
        count, _ = session.stat()
        _, ids, _ = session.uidl()
        with open(os.path.join(outdir, "uidl.txt"), "wb") as out:
            out.write(b"".join(line + b"\n" for line in ids))
        for n in range(1, count + 1):
            _, lines, _ = session.retr(n)
            with open(os.path.join(outdir, "%d.eml" % n), "wb") as out:
                out.write(b"".join(line + b"\r\n" for line in lines))
            if mode:
                session.dele(n)
        if mode == "--delete-then-rset":
            session.rset()
        session.quit()
    except (poplib.error_proto, OSError) as error:
        print("error", error)
        return 1
    print("count", count)
    return 0


if __name__ == "__main__":
    sys.exit(main())

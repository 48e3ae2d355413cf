"""An SMTP server for the tests: aiosmtpd on loopback, saving each message's bytes.

usage: smtp_sink.py PORT FOLDER
Each message is written unchanged to FOLDER/N.eml (N from 1); "ready" is printed once
the server listens. A recipient whose local part begins with "sconosciuto" is refused, and
so is a message with a recipient whose local part begins with "rifiuta" (after its data).
"""
import asyncio
import os
import sys

from aiosmtpd.controller import Controller


class SaveMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("sconosciuto"):
            return "550 5.1.1 Destinatario sconosciuto"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(rcpt.startswith("rifiuta") for rcpt in envelope.rcpt_tos):
            return "554 5.7.1 Messaggio rifiutato"
        self.count += 1
        path = os.path.join(self.folder, f"{self.count}.eml")
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 Message accepted for delivery"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    controller = Controller(SaveMessages(folder), hostname="127.0.0.1", port=port,
                            decode_data=False, data_size_limit=64 * 1024 * 1024,
                            server_hostname="sink.test")
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()  # runs until the test closes our input or ends us
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

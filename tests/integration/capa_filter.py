#!/usr/bin/python3
"""A POP3 server that takes no commands ahead of their replies, made from one that does: a
TCP relay on loopback that drops the PIPELINING line from everything the server sends.

usage: capa_filter.py LISTEN_PORT SERVER_PORT   (prints "ready" once it listens)
"""
import socket
import sys
import threading


def pump(source, target, drop_pipelining):
    pending = b""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if not drop_pipelining:
                target.sendall(data)
                continue
            lines = (pending + data).split(b"\r\n")
            pending = lines.pop()
            out = b"".join(line + b"\r\n" for line in lines if line != b"PIPELINING")
            if out:
                target.sendall(out)
        if pending:
            target.sendall(pending)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, server_port):
    with client, socket.create_connection(("127.0.0.1", server_port)) as server:
        threading.Thread(target=pump, args=(client, server, False), daemon=True).start()
        pump(server, client, True)


def main():
    listen_port, server_port = int(sys.argv[1]), int(sys.argv[2])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen()
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, server_port), daemon=True).start()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A POP3 server that takes no commands ahead of their replies, made from one that does: a
TCP relay on loopback that drops the PIPELINING line from everything the server sends. With
--delay-ms, every byte is handed on that long after it came, in order, in each direction: a
server far away. With --keep-pipelining the capability list passes unchanged.

usage: capa_filter.py LISTEN_PORT SERVER_PORT [--delay-ms N] [--keep-pipelining]
(prints "ready" once it listens)
"""
import argparse
import queue
import socket
import threading
import time


def shut(*ends):
    for end in ends:
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def sender(chunks, target, delay, source):
    """Hands on each chunk `delay` seconds after it came; None ends the direction."""
    try:
        while True:
            came, data = chunks.get()
            wait = came + delay - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if data is None:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        shut(source, target)


def pump(source, target, drop_pipelining, delay):
    chunks = queue.Queue()
    threading.Thread(target=sender, args=(chunks, target, delay, source), daemon=True).start()
    pending = b""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if drop_pipelining:
                lines = (pending + data).split(b"\r\n")
                pending = lines.pop()
                data = b"".join(line + b"\r\n" for line in lines if line != b"PIPELINING")
            if data:
                chunks.put((time.monotonic(), data))
        if pending:
            chunks.put((time.monotonic(), pending))
    except OSError:
        pass
    chunks.put((time.monotonic(), None))


def serve(client, server_port, drop_pipelining, delay):
    try:
        server = socket.create_connection(("127.0.0.1", server_port))
    except OSError:
        client.close()
        return
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=pump, args=(client, server, False, delay), daemon=True).start()
    pump(server, client, drop_pipelining, delay)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("listen_port", type=int)
    parser.add_argument("server_port", type=int)
    parser.add_argument("--delay-ms", type=float, default=0)
    parser.add_argument("--keep-pipelining", action="store_true")
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.listen_port))
    listener.listen(64)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(client, args.server_port, not args.keep_pipelining,
                                             args.delay_ms / 1000.0), daemon=True).start()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A relay in front of a daemon for the console's account tests, on the frame
protocol of qvwire.py: every frame passes unchanged except the replies to the
commands named, which arrive one byte short of what the daemon sent. Prints
"ready <port>" once it listens on 127.0.0.1 and runs until it is killed.

  acct_fakes.py short TARGET_PORT COMMAND...
"""
import os
import socket
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from qvwire import HEADER  # noqa: E402


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(min(n - len(data), 1 << 20))
        if not chunk:
            raise qvwire.Closed()
        data += chunk
    return data


def pump(source, sink, shorten):
    """Frames from source to sink; a frame whose command is in shorten loses its last byte."""
    try:
        while True:
            token, command, raw, compressed = HEADER.unpack(recv_exact(source, HEADER.size))
            body = recv_exact(source, compressed or raw)
            if command in shorten:
                if compressed:
                    body = zlib.decompress(body)
                body = body[:-1]
                sink.sendall(HEADER.pack(token, command, len(body), 0) + body)
            else:
                sink.sendall(HEADER.pack(token, command, raw, compressed) + body)
    except (OSError, qvwire.Closed):
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main(argv):
    if argv[1:2] != ["short"]:
        sys.exit(__doc__)
    target, shorten = int(argv[2]), {int(c) for c in argv[3:]}
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("ready %d" % server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        upstream = socket.create_connection(("127.0.0.1", target))
        threading.Thread(target=pump, args=(client, upstream, set()), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, shorten), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv)

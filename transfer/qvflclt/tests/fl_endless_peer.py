#!/usr/bin/python3
"""A peer daemon whose file service never ends a file: every 3225 piece is
as long as asked and none is marked the last. Prints "ready <port>", writes a
line "read OFFSET LENGTH" per piece to the log, and stops answering (closes
the connection) once it has sent 8 MiB.

  fl_endless_peer.py LOG
"""
import os
import struct
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../daemon/qvdaemon/tests/python"))
import fl_fakes  # noqa: E402
import qvwire  # noqa: E402
from qvwire import HEADER  # noqa: E402

LOG = sys.argv[1]
MOST = 8 << 20
lock = threading.Lock()


def serve(conn):
    sent = 0
    try:
        while sent < MOST:
            token, command, raw, compressed = HEADER.unpack(fl_fakes.recv_exact(conn, HEADER.size))
            body = fl_fakes.recv_exact(conn, compressed or raw)
            if compressed:
                import zlib
                body = zlib.decompress(body)
            if command == 3225:
                _, offset, length = fl_fakes.READ_REQUEST.unpack_from(body)
                with lock, open(LOG, "a") as f:
                    f.write("read %d %d\n" % (offset, length))
                reply = struct.pack("<IIQII", 0, length, 0, 0, 0) + b"\0" * 64 + b"x" * length + b"\0"
                sent += length
            else:
                reply = fl_fakes.hostile_reply(command, body)
            conn.sendall(HEADER.pack(token, command, len(reply), 0) + reply)
    except (OSError, qvwire.Closed):
        pass
    conn.close()


server = fl_fakes.listening()
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()

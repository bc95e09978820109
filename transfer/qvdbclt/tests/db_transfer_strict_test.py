"""A database server that refuses the strict mode the client asks each
connection for is still served: the daemon's connection stays open, the
table is carried, and the refusal is written to the sqlerror folder. The
server's refusal comes from a relay in front of it that answers the
sql_mode statement with an error packet and passes everything else on.

  db_transfer_strict_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import glob
import os
import socket
import struct
import sys
import threading
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import DB, fill_items

REFUSAL = b"sql_mode refused by this relay"


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


class RefusingRelay:
    """Relays MySQL connections to the test server; a query that sets sql_mode gets error 1227 instead."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.refused = 0
        self.sockets = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", int(DB["PORT"])))
            self.sockets += [client, server]
            threading.Thread(target=self.pipe, args=(server, client), daemon=True).start()
            threading.Thread(target=self.requests, args=(client, server), daemon=True).start()

    @staticmethod
    def pipe(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def requests(self, client, server):
        try:
            while True:
                head = read_exact(client, 4)
                length, seq = struct.unpack("<I", head[:3] + b"\0")[0], head[3]
                body = read_exact(client, length)
                if seq == 0 and body[:1] == b"\x03" and b"sql_mode" in body:
                    self.refused += 1
                    err = b"\xff" + struct.pack("<H", 1227) + b"#42000" + REFUSAL
                    client.sendall(struct.pack("<I", len(err))[:3] + b"\x01" + err)
                    continue
                server.sendall(head + body)
        except (OSError, EOFError):
            pass
        for s in (client, server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.listener.close()
        for s in self.sockets:
            s.close()


class StrictRefusedTest(e2e.PairCase):
    def test_a_refused_strict_mode_is_logged_and_the_connection_kept(self):
        relay = RefusingRelay()
        self.addCleanup(relay.close)
        p = self.pair(["items"], local_server="127.0.0.1:%d" % relay.port)
        fill_items(p.peer_db, 200)
        tables = p.run()
        self.assertEqual((tables[0].state, tables[0].result, tables[0].inserted), (0, 0, 200), tables)
        self.assertGreater(relay.refused, 0)
        self.assertConverged(p)
        logged = ""
        for name in glob.glob(os.path.join(p.local.home, "sqlerror", "*.txt")):
            with open(name, "rb") as f:
                logged += f.read().decode("latin-1")
        self.assertIn("sql_mode", logged)
        self.assertIn(REFUSAL.decode(), logged)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

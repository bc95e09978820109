"""A download account whose peer lies: a relay that speaks the frame protocol
sits between the local daemon and a real peer daemon and rewrites the peer's
replies table by table (names that climb out of folders or carry quotes,
counts beyond the reply, a record-set length past the reply, cache pieces
never marked last, chunks and stamp ranges that do not move on). The local
rows stay as they were, no file lands outside the folders the worker owns,
each lying table ends failed, and the daemon survives under the sanitizers.

  db_transfer_hostile_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import os
import struct
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import checksum, digest, fill_items, sql
import frame_relay  # noqa: E402
from frame_relay import CLOSE, Answer

MARK = "hx%d" % os.getpid()  # part of every name that must never reach the file system
CLIMBING = ["../../" + MARK, "..", "a/" + MARK]
QUOTED = ['q"' + MARK, "b`" + MARK, "s'" + MARK]  # served as h_plain's rows under these names
PIECE = 30000


def put(fmt, offset, *values):
    """A rewrite that packs values into the reply at offset."""
    def rewrite(request, reply):
        out = bytearray(reply)
        struct.pack_into(fmt, out, offset, *values)
        return bytes(out)
    return rewrite


def chunk_stuck(request, reply):
    """A chunk fingerprint (3525 with a row limit) that ends before the asked start."""
    if struct.unpack_from("<I", request, 132)[0] == 0:
        return None
    out = bytearray(reply)
    struct.pack_into("<q", out, 8, struct.unpack_from("<q", request, 136)[0] - 1)
    return bytes(out)


def ranges_stuck(request, reply):
    """Stamp ranges (3544) that end before the asked start."""
    before = struct.unpack_from("<q", request, 136)[0] - 1
    out = bytearray(reply)
    struct.pack_into("<I", out, 4, 1)
    struct.pack_into("<q", out, 8, before)
    struct.pack_into("<q", out, 2056, before)
    return bytes(out)


def stream_past_reply(request, reply):
    """A record-set head (3541) whose stream, by the head and by its own first word, runs on past the reply."""
    length = len(reply) - 80 + 1000
    return put("<I", 80, length)(request, put("<I", 4, length)(request, reply))


# table: (command, rewrite of the peer's reply, or "close": the relay drops the link instead of answering,
#         2042 piece the relay answers with, whether the local table starts empty)
CASES = {
    "h_columns": (3551, put("<I", 4 + 68, 5000), None, False),
    "h_indexes": (3551, put("<I", 4 + 72, 9), None, False),
    "h_stamps": (3526, lambda q, r: put("<I", 4, struct.unpack_from("<I", r, 4)[0] + 1000)(q, r), None, False),
    "h_chunk": (3525, chunk_stuck, None, False),
    "h_ranges": (3544, ranges_stuck, None, True),
    "h_blocks": (3544, put("<I", 4, 257), None, True),
    "h_stream": (3541, stream_past_reply, None, False),
    "h_pieces": (3541, "close", struct.pack("<III", 0, PIECE, 0) + b"\0" * PIECE, False),
    "h_empty": (3541, "close", struct.pack("<III", 0, 0, 0), False),
    "h_held": (3541, stream_past_reply, None, False),
}
# The peer reads h_held through this condition, so the local deletes wait for the end of the fetching; its local
# rows of the condition beyond the peer's range are what a delete pass after a failed fetch would take.
HELD_CONDITION = ("h_held", "region=1")


class HostilePeer:
    """Rewrites the real peer's replies by the table each request names."""

    def __init__(self):
        self.failed_over = set()

    def request(self, command, body):
        table = e2e.dbw.requested_table(command, body)
        if table in QUOTED:
            return "h_plain".encode().ljust(64, b"\0") + body[64:]
        case = CASES.get(table)
        if not case:
            return None
        if command == 2042 and table in self.failed_over:
            return Answer(case[2])
        if command == case[0] and case[1] == "close":
            self.failed_over.add(table)
            return CLOSE
        return None

    def reply(self, command, request, body):
        if command == 3522:
            names = [body[1 + 64 * i:65 + 64 * i] for i in range(2048)]
            used = names.index(b"\0" * 64)
            extra = [n.encode("latin-1").ljust(64, b"\0") for n in CLIMBING + QUOTED]
            return body[:1] + b"".join(names[:used] + extra + names[used + len(extra):])
        case = CASES.get(e2e.dbw.requested_table(command, request))
        if case and command == case[0] and body[:4] == b"\0\0\0\0":
            return case[1](request, body)
        return None


def tree(folder):
    out = set()
    for root, _, files in os.walk(folder):
        out.update(os.path.relpath(os.path.join(root, f), folder) for f in files)
    return out


class HostilePeerTest(e2e.PairCase):
    def test_a_lying_peer_changes_no_local_row_and_its_tables_end_failed(self):
        names = sorted(CASES) + ["h_plain"]
        hostile = HostilePeer()
        # A small frame cap keeps a cache that never ends short.
        p = self.pair(names, alltables=True, threads=1, relay=lambda port: frame_relay.FrameRelay(port, hostile),
                      settings="[network]\nmax_frame_bytes=2000000\n", rules=[HELD_CONDITION],
                      service_flags=e2e.dbw.DB_FLAG_SHOW_CONDITION)
        # The peer holds five rows more, with higher stamps: nothing local is outside its range, so only
        # what the lies make of its replies could change a local row.
        for name in names:
            fill_items(p.peer_db, 45, name)
            if not CASES.get(name, (0, 0, 0, False))[3]:
                fill_items(p.local_db, 40, name)
            else:  # no local row in the peer's stamps: the rest goes by the peer's ranges
                sql(p.local_db, e2e.ITEMS.replace("items", name))
        sql(p.local_db, "INSERT INTO %s %s SELECT seq + 1000, 'local', NULL, NULL, 0, NULL, 0, 1, seq + 1000"
                        " FROM seq_1_to_30" % (HELD_CONDITION[0], e2e.FILLED))
        before = {name: checksum(p.local_db, name) for name in CASES}
        files = tree(p.local.home)
        tables = {t.name: t for t in p.run(timeout=150)}

        self.assertEqual(sorted(tables), sorted(names + QUOTED), "names that climb out of a folder are skipped")
        self.assertEqual((tables["h_plain"].state, tables["h_plain"].result), (0, 0), tables["h_plain"])
        for name in QUOTED:  # quoted names reach the local SQL only quoted
            self.assertEqual((tables[name].state, tables[name].result), (0, 0), tables[name])
            self.assertEqual(digest(p.local_db, name.replace("`", "``")), digest(p.peer_db, "h_plain"))
        self.assertEqual(digest(p.local_db, "h_plain"), digest(p.peer_db, "h_plain"))
        for name in CASES:
            with self.subTest(table=name):
                self.assertEqual(tables[name].state, 5, tables[name])
                self.assertNotEqual(tables[name].result, 0, tables[name])
                self.assertEqual(checksum(p.local_db, name), before[name], "local rows unchanged")
        p.local.stop_all()
        new = tree(p.local.home) - files
        owned = ("clterror/", "cltcache/", "loginfo/")
        self.assertEqual([f for f in new if not f.startswith(owned) and MARK in f], [])
        self.assertEqual([f for f in new if f.startswith("cltcache/")], [], "the cache files are gone")
        self.assertFalse([f for f in os.listdir("/tmp") if MARK in f])
        self.assertFalse([f for f in os.listdir(os.path.dirname(p.local.home.rstrip("/"))) if MARK in f])


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

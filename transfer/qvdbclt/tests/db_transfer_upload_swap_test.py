"""An upload pass changes the peer's table grow-first: while it runs, a reader
of the peer's table never counts fewer rows than the local table holds, also
when stamps shared by thousands of rows lose or gain one, and a row that moved
to a new stamp of a keyed table is sent alone. A peer that says an older
protocol word gets a delete before each insert, and no flags.

  db_transfer_upload_swap_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import struct
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import checksum, frame_relay, sql
from db_transfer_text_test import Reader

ROWS = 100000 if e2e.FULL else 20000
HALF = ROWS // 2


def fill(db, key):
    # Two stamps shared by thousands of rows, as a stamp of the day would be, and two of a row each.
    sql(db, "CREATE TABLE items (id INT NOT NULL, stock INT, name VARCHAR(40), st BIGINT, %s(id), KEY(st))"
            " ENGINE=InnoDB DEFAULT CHARSET=latin1;"
            " INSERT INTO items SELECT seq, seq MOD 50, CONCAT('n', seq),"
            " CASE WHEN seq <= %d THEN 10 WHEN seq <= %d THEN 20 WHEN seq = %d THEN 30 ELSE 40 END"
            " FROM seq_1_to_%d" % (key, HALF, ROWS - 2, ROWS - 1, ROWS))


# (what, the local change, rows the local table then holds, most rows a keyed table's pass may send). Each
# change starts from the tables the case before left equal. Stamp 10 holds ids 1 to HALF, 20 the rest but the
# last two, which stamps 30 and 40 hold alone.
CASES = [
    ("one row moved to a new stamp", "UPDATE items SET st = 50, stock = 1000 WHERE id = 5", ROWS, 1),
    # The stamp that gains the row is sent whole: its rows are all the pass knows of it.
    ("one row moved between two big stamps", "UPDATE items SET st = 20, stock = 1001 WHERE id = 6", ROWS,
     ROWS - 2 - HALF + 1),
    ("the only row of a stamp moved away", "UPDATE items SET st = 60, stock = 1002 WHERE id = %d" % (ROWS - 1), ROWS,
     1),
    # The stamp that lost a row is stored again whole, in one step.
    ("a row deleted locally", "DELETE FROM items WHERE id = 7", ROWS - 1, HALF - 3),
    # Stored over by key, the big stamp still holds the row it lost: it is stored again after the pass.
    ("two rows moved into a big stamp that lost one",
     "DELETE FROM items WHERE id = %d; UPDATE items SET st = 20 WHERE id IN (8, 9)" % (HALF + 5), ROWS - 2,
     2 * (ROWS - HALF)),
]


class UploadSwapTest(e2e.PairCase):
    def test_a_reader_of_the_peer_never_sees_fewer_rows_while_shared_stamps_change(self):
        for key in ("PRIMARY KEY", "KEY"):
            p = self.pair(["items"], direction=1)
            for db in (p.peer_db, p.local_db):
                fill(db, key)
            tables = p.run()
            self.assertEqual((tables[0].state, tables[0].result, tables[0].inserted), (0, 0, 0), tables)
            for what, change, rows, most in CASES:
                with self.subTest(key=key, case=what):
                    sql(p.local_db, change)
                    reader = Reader(p.peer_db, "items")
                    reader.start()
                    try:
                        tables = p.run()
                    finally:
                        fewest, polls = reader.finish()
                    t = tables[0]
                    self.assertEqual((t.state, t.result), (0, 0), t)
                    self.assertEqual(checksum(p.local_db, "items"), checksum(p.peer_db, "items"))
                    self.assertEqual(sql(p.peer_db, "SELECT COUNT(*) FROM items").strip(), str(rows).encode())
                    self.assertGreater(polls, 1)
                    self.assertGreaterEqual(fewest, rows, "a reader of the peer saw rows missing")
                    if key == "PRIMARY KEY":
                        self.assertLessEqual(t.inserted, most, t)
                        self.assertLessEqual(t.bytes, 200 * most + 200, t)

    def test_a_peer_of_an_older_protocol_word_gets_deletes_and_plain_inserts(self):
        class OlderPeer:
            """Says the protocol word of a peer before the insert's flags, and notes the flags of each 3542."""

            def __init__(self):
                self.flags = []

            def request(self, command, body):
                if command == 3542:
                    self.flags.append(body[108:111])
                return None

            def reply(self, command, request, body):
                if command == 2041 and len(body) >= 28:
                    return body[:24] + struct.pack("<I", 0x00010003) + body[28:]
                return None

        older = OlderPeer()
        p = self.pair(["items"], direction=1, relay=lambda port: frame_relay.FrameRelay(port, older))
        for db in (p.peer_db, p.local_db):
            fill(db, "PRIMARY KEY")
        sql(p.local_db, CASES[0][1])
        tables = p.run()
        t = tables[0]
        self.assertEqual((t.state, t.result), (0, 0), t)
        self.assertEqual(checksum(p.local_db, "items"), checksum(p.peer_db, "items"))
        # The changed stamp was deleted on the peer and sent again whole, as such a peer expects.
        self.assertEqual(t.deleted, HALF, t)
        self.assertEqual(t.inserted, HALF, t)
        self.assertTrue(older.flags)
        self.assertEqual(set(older.flags), {b"\0\0\0"})


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

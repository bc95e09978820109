"""An upload pass changes the peer's table grow-first: while it runs, a reader
of the peer's table never counts fewer rows than the local table holds, also
when stamps shared by thousands of rows lose or gain one, and a row that moved
to a new stamp of a keyed table is sent alone. Stamps only the peer holds go
after the shrinking stamps are settled, and what one table's pass leaves to
settle or delete never reaches the next table of its worker. A peer that says
an older protocol word gets a delete before each insert, and no flags.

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


def fill(db, key, table="items", rows=ROWS):
    # Two stamps shared by thousands of rows, as a stamp of the day would be, and two of a row each.
    sql(db, "CREATE TABLE %s (id INT NOT NULL, stock INT, name VARCHAR(40), st BIGINT, %s(id), KEY(st))"
            " ENGINE=InnoDB DEFAULT CHARSET=latin1;"
            " INSERT INTO %s SELECT seq, seq MOD 50, CONCAT('n', seq),"
            " CASE WHEN seq <= %d THEN 10 WHEN seq <= %d THEN 20 WHEN seq = %d THEN 30 ELSE 40 END"
            " FROM seq_1_to_%d" % (table, key, table, rows // 2, rows - 2, rows - 1, rows))


class Journal:
    """A frame relay's tamper that notes each change the client asks of the peer (3542, 3543) as
    (command, table, from, to, flags of a 3542, rows the peer's table holds once it is done), and can
    answer the next 3542 of one table with a failure in place of the peer's reply."""

    def __init__(self):
        self.db = None  # the peer's database, once the pair names it
        self.steps = []
        self.fail_table = None

    def request(self, command, body):
        return None

    def reply(self, command, request, body):
        if command not in (3542, 3543):
            return None
        table = request[:64].split(b"\0")[0].decode()
        if command == 3542:
            lo, hi = struct.unpack_from("<qq", request, 72)
            flags = request[108]
        else:
            lo, hi = struct.unpack_from("<qq", request, 132)
            flags = None
        rows = int(sql(self.db, "SELECT COUNT(*) FROM `%s`" % table))
        self.steps.append((command, table, lo, hi, flags, rows))
        if command == 3542 and table == self.fail_table:
            self.fail_table = None
            return struct.pack("<II", 402, 0)  # what the peer did is not what its reply says
        return None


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

    def test_a_stamp_only_the_peer_holds_is_deleted_after_the_stamp_its_row_moved_to_is_settled(self):
        rows = 400
        # The only row of stamp 30 moves into stamp 20, which loses two rows to new stamps, one between the
        # peer's stamps and one above them: 30 is then the peer's alone, 20 shrinks.
        change = ("UPDATE items SET st = 20, stock = 2000 WHERE id = %d; UPDATE items SET st = 25 WHERE id = %d;"
                  " UPDATE items SET st = 50 WHERE id = %d" % (rows - 1, rows // 2 + 1, rows // 2 + 2))
        for key in ("PRIMARY KEY", "KEY"):
            with self.subTest(key=key):
                journal = Journal()
                p = self.pair(["items"], direction=1, relay=lambda port: frame_relay.FrameRelay(port, journal))
                journal.db = p.peer_db
                for db in (p.peer_db, p.local_db):
                    fill(db, key, rows=rows)
                sql(p.local_db, change)
                t = p.run()[0]
                self.assertEqual((t.state, t.result), (0, 0), t)
                self.assertEqual(checksum(p.local_db, "items"), checksum(p.peer_db, "items"))
                steps = journal.steps
                # After each change the peer's table holds at least the rows the local table holds.
                self.assertGreaterEqual(min(step[5] for step in steps), rows, steps)
                replaced = [i for i, step in enumerate(steps) if step[0] == 3542 and step[4] & 1]
                removed = [i for i, step in enumerate(steps) if step[0] == 3543 and step[2] <= 30 <= step[3]]
                self.assertTrue(replaced and removed, steps)
                self.assertGreater(removed[0], replaced[-1], "the peer's own stamp went before the settling: %s"
                                   % steps)
                p.close()
                self.pairs.remove(p)

    def test_one_tables_pass_leaves_nothing_to_the_next_table_of_the_worker(self):
        rows = 400
        # The first table: the only row of stamp 30 deleted (the peer's alone then), a row of stamp 10 moved
        # to a new one (10 shrinks); the second holds the same stamps, equal on both sides, and one new row.
        first = "DELETE FROM t_first WHERE id = %d; UPDATE t_first SET st = 50 WHERE id = 5" % (rows - 1)
        second = "INSERT INTO t_second VALUES (%d, 1, 'new', 60)" % (rows + 1)
        for failing in (False, True):
            with self.subTest(first_pass_fails=failing):
                journal = Journal()
                p = self.pair(["t_first", "t_second"], direction=1, threads=1,
                              relay=lambda port: frame_relay.FrameRelay(port, journal))
                journal.db = p.peer_db
                for db in (p.peer_db, p.local_db):
                    for table in ("t_first", "t_second"):
                        fill(db, "PRIMARY KEY", table, rows)
                sql(p.local_db, first + "; " + second)
                # The first table's stamp 50 fails on the peer: its pass ends there, before its settling.
                journal.fail_table = "t_first" if failing else None
                tables = {t.name: t for t in p.run()}
                if failing:
                    self.assertIsNone(journal.fail_table, "the failure was not asked for")
                    if tables["t_first"].result != 0:  # taken again by the next run
                        tables = {t.name: t for t in p.run()}
                for table in ("t_first", "t_second"):
                    self.assertEqual((tables[table].state, tables[table].result), (0, 0), tables)
                    self.assertEqual(checksum(p.local_db, table), checksum(p.peer_db, table), table)
                names = [step[1] for step in journal.steps]
                self.assertEqual(names[0], "t_first", journal.steps)
                # The second table's stamps other than the new one were neither deleted nor stored again.
                self.assertEqual([step[2:4] for step in journal.steps if step[1] == "t_second"], [(60, 60)],
                                 journal.steps)
                p.close()
                self.pairs.remove(p)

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

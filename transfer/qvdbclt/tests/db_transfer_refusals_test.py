"""Rows an upload's peer refuses as lying outside its account's rows.

The peer's account holds the table under a rule condition (region < 2); the local table has rows inside and
a few outside it. A pass leaves the peer with exactly the rows inside; the client's log names the refused
rows by count and key, the table's figures count them as not stored, and the table and the account end idle
with the refusal's words, not failed. Each new run offers them again (a frame relay between the daemons reads
every batch), so that rows refused before arrive once the peer's operator widens the condition. Against a peer of an older protocol word (the
relay says 0x00010003 and keeps the client's logon from saying what it reads, so the peer answers in the older
form) the table ends failed, as before.

  db_transfer_refusals_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import re
import struct
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import dbtransfer_log, dbw, fill_items, frame_relay, qvwire, sql

LOGON_BITS = 182       # the logon block's byte of a database client's bits
REFUSED_RESULT = 209   # a table that ended idle with refused rows
DB_WRITE = 403
OUTSIDE = "rows lie outside this account's rows on the peer"


def stream_ids(stream):
    """The id values of a record-set stream's rows, in stream order."""
    total, fields, rows = struct.unpack_from("<Iii", stream, 0)
    names = [stream[12 + 86 * f:12 + 86 * f + 64].split(b"\0")[0].decode() for f in range(fields)]
    column = names.index("id")
    at, ids = 12 + 86 * fields, []
    for _ in range(rows):
        length = struct.unpack_from("<I", stream, at)[0]
        pos = at + 4
        for f in range(fields):
            n = struct.unpack_from("<I", stream, pos)[0]
            if f == column:
                ids.append(struct.unpack("<i" if n == 4 else "<q", stream[pos + 4:pos + 4 + n])[0])
            pos += 4 + n + 1
        at += 4 + length
    return ids


class Batches:
    """Reads every 3542 between the daemons: the ids each batch sent, and the reply's length. With older
    set, plays a peer of an older protocol word: the client's logon bits are taken out, the peer's word is
    0x00010003."""

    def __init__(self, older=False):
        self.older = older
        self.sent = []     # ids of every batch, in order
        self.replies = []  # (result, length) of every reply
        self.stored = []   # the rows stored of every reply

    def request(self, command, body):
        if command == 2041 and self.older and len(body) >= 184:
            block = bytearray(qvwire.unscramble(body[:184]))
            block[LOGON_BITS] = 0
            return qvwire.scramble(bytes(block)) + body[184:]
        if command == 3542:
            n = struct.unpack_from("<I", body, 64)[0]
            self.sent.append(stream_ids(body[152:152 + n]))
        return None

    def reply(self, command, request, body):
        if command == 2041 and self.older and len(body) >= 28:
            return body[:24] + struct.pack("<I", 0x00010003) + body[28:]
        if command == 3542:
            self.replies.append((struct.unpack_from("<I", body, 0)[0], len(body)))
            self.stored.append(struct.unpack_from("<I", body, 4)[0])
        return None

    def ids(self):
        return {i for batch in self.sent for i in batch}

    def clear(self):
        self.sent, self.replies, self.stored = [], [], []


def refusal_lines(inst, table):
    return re.findall(r"\[%s\]:Refused\((?:r|l)\):\[\d+\] [^\r\n]*" % table, dbtransfer_log(inst))


class RefusalsTest(e2e.PairCase):
    ROWS = 300
    OUT = [7, 150, 299]  # the rows outside the peer's condition
    # Each table and what names its rows: its key, or the stamp of a table without one (where each row's
    # stamp is its id). Rows sent over the key, or replacing their stamp's rows.
    TABLES = {"items": "id", "plain": "st"}

    def refusing_pair(self, batches, tables=("items",)):
        p = self.pair(list(tables), direction=1, rules=[(t, "region < 2") for t in tables],
                      relay=lambda port: frame_relay.FrameRelay(port, batches))
        for t in tables:
            fill_items(p.local_db, self.ROWS, t)
            if t == "plain":
                sql(p.local_db, "ALTER TABLE plain DROP PRIMARY KEY, ADD KEY (id)")
            sql(p.local_db, "UPDATE {t} SET region = 1; UPDATE {t} SET region = 5 WHERE id IN ({out})".format(
                t=t, out=",".join(map(str, self.OUT))))
        return p

    def assertPeerHoldsTheRowsInside(self, p, table):
        rows = "SELECT * FROM %s %%s ORDER BY id" % table
        self.assertEqual(sql(p.peer_db, rows % ""), sql(p.local_db, rows % "WHERE region < 2"))

    def words(self, table, refused, ids):
        return "[%s]:%d %s, not stored: %s" % (table, refused, OUTSIDE, self.keys(table, ids))

    def keys(self, table, ids):
        return "; ".join("%s=%d" % (self.TABLES[table], i) for i in ids)

    def assertWarned(self, p, tables, refused, ids):
        for name, t in tables.items():
            with self.subTest(table=name):
                self.assertEqual((t.state, t.result, t.busy), (0, REFUSED_RESULT, 0), t)
                self.assertEqual(t.failure, self.words(name, refused, ids), t)
        # The account: idle, with the first table's words.
        _, status, remark = p.online()
        self.assertEqual((status, remark), (0, "2 tables with refused rows; " + self.words("items", refused, ids)))

    def test_rows_outside_the_peers_condition_are_refused_named_and_not_sent_again(self):
        batches = Batches()
        p = self.refusing_pair(batches, self.TABLES)
        inside = self.ROWS - len(self.OUT)
        run = lambda: {t.name: t for t in p.run()}

        # First pass: every row goes; the peer stores those inside and lists the others.
        tables = run()
        self.assertEqual(batches.ids(), set(range(1, self.ROWS + 1)))
        for name, t in tables.items():
            self.assertPeerHoldsTheRowsInside(p, name)
            self.assertEqual((t.inserted, t.updated, t.peer_rows), (inside, len(self.OUT), inside), t)
        self.assertWarned(p, tables, len(self.OUT), self.OUT)

        # The next run offers them again: the peer may have widened its condition meanwhile. Refused again.
        batches.clear()
        tables = run()
        self.assertEqual(batches.ids() & set(self.OUT), set(self.OUT), batches.sent)
        for name, t in tables.items():
            self.assertPeerHoldsTheRowsInside(p, name)
            self.assertEqual((t.inserted, t.updated), (0, len(self.OUT)), t)
        self.assertWarned(p, tables, len(self.OUT), self.OUT)

        # A refused row that changes into the condition is stored, the others refused again.
        batches.clear()
        for name in self.TABLES:
            sql(p.local_db, "UPDATE {t} SET region = 1, st = st + 1000 WHERE id = 150;"
                            " UPDATE {t} SET note = 'moved', st = st + 1000 WHERE id = 7".format(t=name))
        tables = run()
        self.assertEqual(batches.ids() & set(self.OUT), set(self.OUT), batches.sent)
        for name, t in tables.items():
            self.assertPeerHoldsTheRowsInside(p, name)
            self.assertEqual((t.inserted, t.updated), (1, 2), t)
        moved = {"items": "id=299; id=7", "plain": "st=299; st=1007"}  # in the order sent: row 7's new stamp last
        for name, t in tables.items():
            self.assertEqual(t.failure, "[%s]:2 %s, not stored: %s" % (name, OUTSIDE, moved[name]), t)

        # The peer's operator widens the condition: the next run stores the rows refused before, and the
        # tables end idle without words.
        wider = [(t, "region < 10") for t in self.TABLES]
        self.assertEqual(dbw.set_account(p.peer_conn, 3502, p.service("pw%d" % p.peer.port, wider), account_id=1), 0)
        batches.clear()
        tables = run()
        self.assertEqual(batches.ids() & set(self.OUT), {7, 299}, batches.sent)
        for name, t in tables.items():
            self.assertEqual(sql(p.peer_db, "SELECT * FROM %s ORDER BY id" % name),
                             sql(p.local_db, "SELECT * FROM %s ORDER BY id" % name))
            self.assertEqual((t.state, t.result, t.inserted, t.updated), (0, 0, 2, 0), t)

        # The log names each run's refused rows.
        p.local.stop_all()
        for name in self.TABLES:
            keys = self.keys(name, self.OUT)
            self.assertEqual(refusal_lines(p.local, name), [
                "[%s]:Refused(r):[3] %s: %s" % (name, OUTSIDE, keys),
                "[%s]:Refused(r):[3] %s: %s" % (name, OUTSIDE, keys),
                "[%s]:Refused(r):[2] %s: %s" % (name, OUTSIDE, moved[name]),
            ])

    def test_a_peer_of_an_older_word_answers_in_the_older_form_and_the_table_fails_as_before(self):
        batches = Batches(older=True)
        p = self.refusing_pair(batches)
        t = p.run()[0]
        self.assertEqual((t.state, t.result), (5, DB_WRITE), t)
        self.assertIn("rows not stored", t.failure, t)
        self.assertGreaterEqual(t.updated, len(self.OUT), t)
        # Replies of the older form only: a result and a count, and the peer's words.
        self.assertTrue(batches.replies)
        self.assertEqual({length for _, length in batches.replies} - {8, 8 + 256}, set(), batches.replies)
        self.assertEqual(p.online()[1], 5)
        self.assertEqual(sql(p.peer_db, "SELECT COUNT(*) FROM items WHERE region >= 2").strip(), b"0")
        p.local.stop_all()
        self.assertEqual(refusal_lines(p.local, "items"), [])

    def test_an_uploader_without_the_list_goes_on_past_a_range_whose_rows_all_lie_outside(self):
        # The peer answers as to a client of the older form, which ends the table at a failed batch:
        # (0, rows stored) and the words, also when no row of the batch was stored.
        batches = Batches(older=True)
        p = self.pair(["items"], direction=1, rules=[("items", "region < 2")],
                      relay=lambda port: frame_relay.FrameRelay(port, batches))
        fill_items(p.local_db, self.ROWS)
        # The first range the client sends (one row, which it measures the rows by) lies outside, the later
        # ones inside.
        sql(p.local_db, "UPDATE items SET region = 1; UPDATE items SET region = 5 WHERE id = 1")
        t = p.run()[0]
        self.assertGreater(len(batches.sent), 1, batches.sent)
        self.assertEqual(batches.sent[0], [1], batches.sent)
        self.assertEqual((batches.replies[0][0], batches.stored[0]), (0, 0), batches.replies)
        self.assertEqual(sql(p.peer_db, "SELECT * FROM items ORDER BY id"),
                         sql(p.local_db, "SELECT * FROM items WHERE region < 2 ORDER BY id"))
        # Rows not stored end the table failed, as a client of that form ends it; its log names the range.
        self.assertEqual((t.state, t.result, t.updated), (5, DB_WRITE, 1), t)
        p.local.stop_all()
        self.assertRegex(dbtransfer_log(p.local), r"\[items\]:Upload\(r\):\[[^\]\r\n]+\] 1 rows not stored: 1 rows"
                                                  r" lie outside the rows this account may write")


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

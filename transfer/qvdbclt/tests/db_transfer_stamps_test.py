"""Download runs judged by what reaches the peer: a relay that speaks the frame
protocol passes every request on and counts them by table. A table stamped by
the server's own timestamp column (thousands of rows share a stamp) converges,
and a table already equal costs one structure request and no stamp list.

  db_transfer_stamps_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import collections
import datetime
import struct
import sys
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import dbw, fill_items, host, sql
import frame_relay  # noqa: E402



class Counter:
    """Passes everything on; counts the requests by (table, command)."""

    def __init__(self):
        self.seen = collections.Counter()

    def request(self, command, body):
        table = dbw.requested_table(command, body)
        if table:
            self.seen[(table, command)] += 1
        return None

    def reply(self, command, request, body):
        return None

    def of(self, table):
        return {command: n for (name, command), n in self.seen.items() if name == table}


DAY = struct.Struct("<IIIQQQQ")  # date, logons, online seconds, bytes down and up, rows up and down (44)


def today(p):
    """The local transfer account's figures of today (2021 over the account list of 2031)."""
    listing = p.local_conn.call(2031, struct.pack("<II", dbw.KIND_DBCLIENT, 0))
    ids = {dbw.text_of(listing[4 + 441 * i + 52:4 + 441 * i + 116]): struct.unpack_from("<I", listing, 4 + 441 * i)[0]
           for i in range(struct.unpack_from("<I", listing)[0])}
    days = p.local_conn.call(2021, struct.pack("<3I", dbw.KIND_DBCLIENT, 0, ids[p.account]))
    date = int(datetime.date.today().strftime("%Y%m%d"))
    return ids[p.account], next((DAY.unpack_from(days, 44 * i) for i in range(30)
                                 if DAY.unpack_from(days, 44 * i)[0] == date), None)


class StampsTest(e2e.PairCase):
    def test_server_timestamps_converge_and_an_equal_table_costs_one_structure_request(self):
        counter = Counter()
        p = self.pair(["ts", "same"], relay=lambda port: frame_relay.FrameRelay(port, counter))
        sql(p.peer_db, "CREATE TABLE ts (id INT NOT NULL PRIMARY KEY, v VARCHAR(20), st TIMESTAMP NOT NULL"
                       " DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, KEY(st)) DEFAULT CHARSET=latin1;"
                       " INSERT INTO ts (id, v) SELECT seq, CONCAT('v', seq) FROM seq_1_to_3000")
        fill_items(p.peer_db, 500, "same")
        tables = p.run()
        self.assertEqual([(t.name, t.result) for t in tables], [("ts", 0), ("same", 0)], tables)
        self.assertConverged(p, "ts")
        self.assertConverged(p, "same")
        # The run's rows reach the account's figures of the day when its worker hands them over: each minute,
        # or when it stops, as it does when the account is stored again.
        account_id, _ = today(p)
        self.assertEqual(dbw.set_account(p.local_conn, 3602, p.account_record, account_id=account_id), 0)
        host.wait_for(lambda: today(p)[1] is not None and today(p)[1][6] > 0, 30, "the figures of the day")
        _, logons, _, down_bytes, up_bytes, up_rows, down_rows = today(p)[1]
        self.assertEqual((down_rows, up_bytes, up_rows), (3500, 0, 0))
        self.assertGreater(down_bytes, 3500 * 10)
        self.assertGreaterEqual(logons, 1)
        host.wait_for(lambda: p.account in dbw.online_ids(p.local_conn), 20, "the account's new worker")
        for seed in (1, 2):
            with self.subTest(seed=seed):
                time.sleep(1.1)  # a new second: the rows written now share a new stamp
                sql(p.peer_db, "UPDATE ts SET v = 'u%d' WHERE id MOD %d = 0; DELETE FROM ts WHERE id MOD 7 = %d;"
                               " INSERT INTO ts (id, v) SELECT seq, 'n' FROM seq_%d_to_%d"
                               % (seed, 9 + seed, seed, 3000 * seed + 1, 3000 * seed + 800))
                counter.seen.clear()
                tables = p.run()
                self.assertEqual([t.result for t in tables], [0, 0], tables)
                self.assertConverged(p, "ts")
                # The equal table: its structure and fingerprint, then the end of the table; no stamp list,
                # no ranges, no rows.
                self.assertEqual(counter.of("same"), {3551: 1, 3553: 1})

    def test_a_peer_delete_and_insert_below_the_local_highest_stamp_are_fetched(self):
        """The local table holds the peer's first stamps; the peer then loses a row and gains
        one in that range (the count stays) and a row above it. The range the local table
        already holds is passed over only when its whole fingerprint agrees."""
        p = self.pair(["pre"])
        sql(p.peer_db, "CREATE TABLE pre (id INT NOT NULL PRIMARY KEY, v VARCHAR(20), st BIGINT, KEY(st))"
                       " DEFAULT CHARSET=latin1; INSERT INTO pre SELECT seq, CONCAT('v', seq), seq FROM seq_1_to_10")
        self.assertEqual([t.result for t in p.run()], [0])
        self.assertConverged(p, "pre")
        sql(p.peer_db, "DELETE FROM pre WHERE id = 5; INSERT INTO pre VALUES (11, 'moved', 7), (12, 'above', 20)")
        tables = p.run()
        self.assertEqual([t.result for t in tables], [0], tables)
        self.assertConverged(p, "pre")


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

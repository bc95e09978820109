"""A row that moves between stamps costs about one row on a download, and a
reader of the local table never sees fewer rows than the table holds after the
pass: stamps that shrink or vanish are settled only after every growing range
of the pass is stored. Keyed and keyless InnoDB tables, one pass over all cases.

  db_transfer_moves_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import sys
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
import frame_relay  # noqa: E402  (on the path db_transfer_e2e_test set)
from db_transfer_e2e_test import checksum, sql
from db_transfer_text_test import Reader

FETCH = 3541


class SlowFetches:
    """Holds each record-set reply a moment: a reader then has time to see the table between two stores."""

    def request(self, command, body):
        return None

    def reply(self, command, request, body):
        if command == FETCH:
            time.sleep(0.3)
        return None


class MovesTest(e2e.PairCase):

    def test_a_moved_row_costs_a_row_and_a_reader_never_sees_the_table_short(self):
        rows = 100000 if e2e.FULL else 20000
        half = rows // 2
        # Stamps 10 and 20 are each shared by half of the rows, 15 by the last row alone.
        # (case, the peer's change, the most rows a keyed table may fetch for it, or None)
        cases = [
            ("new", "UPDATE {t} SET stock = 999, st = 40 WHERE id = 500", 5),
            # The growing stamp cannot be told from its count which row came: it is fetched whole, once.
            ("between", "UPDATE {t} SET stock = 999, st = 20 WHERE id = 500", rows - half + 5),
            ("vanished", "UPDATE {t} SET stock = 999, st = 40 WHERE id = %d" % rows, 5),
            # A row gone from a shared stamp: the stamp is fetched again once, never twice.
            ("deleted", "DELETE FROM {t} WHERE id = 500", half),
        ]
        kinds = {"keyed": "PRIMARY KEY", "keyless": "KEY"}
        names = ["m_%s_%s" % (case, kind) for case, _, _ in cases for kind in kinds]
        p = self.pair(names, relay=lambda port: frame_relay.FrameRelay(port, SlowFetches()))
        for case, change, _ in cases:
            for kind, key in kinds.items():
                t = "m_%s_%s" % (case, kind)
                for db in (p.peer_db, p.local_db):
                    sql(db, "CREATE TABLE {t} (id INT NOT NULL, stock INT, name VARCHAR(40), st BIGINT, {key}(id),"
                            " KEY(st)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                            " INSERT INTO {t} SELECT seq, seq MOD 50, CONCAT('n', seq),"
                            " IF(seq = {rows}, 15, IF(seq <= {half}, 10, 20)) FROM seq_1_to_{rows}"
                            .format(t=t, key=key, rows=rows, half=half))
                sql(p.peer_db, change.format(t=t))
        after = {t: int(sql(p.peer_db, "SELECT COUNT(*) FROM %s" % t)) for t in names}
        readers = {t: Reader(p.local_db, t) for t in names}
        for reader in readers.values():
            reader.start()
        try:
            tables = {t.name: t for t in p.run(timeout=300)}
        finally:
            seen = {t: reader.finish() for t, reader in readers.items()}
        for case, _, most in cases:
            for kind in kinds:
                t = "m_%s_%s" % (case, kind)
                with self.subTest(table=t):
                    state = tables[t]
                    self.assertEqual((state.state, state.result), (0, 0), state)
                    self.assertEqual(checksum(p.peer_db, t), checksum(p.local_db, t))
                    self.assertEqual(int(sql(p.local_db, "SELECT COUNT(*) FROM %s" % t)), after[t])
                    self.assertEqual(state.local_rows, after[t], state)
                    fewest, polls = seen[t]
                    self.assertGreater(polls, 1)
                    self.assertGreaterEqual(fewest, after[t], "a reader saw the table short of rows")
                    if kind == "keyed":
                        fetched = state.inserted + state.updated
                        self.assertLessEqual(fetched, most, state)
                        if case != "deleted":  # stored over by key: the moved row leaves its stamp by its update
                            self.assertEqual(state.deleted, 0, state)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

"""Runs that a console starts: outside every window of the account a run takes
the thread count of its first window and runs to its end although no window
holds.

  db_transfer_control_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import sys
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import dbw, fill_blobs, host, sql


class ControlTest(e2e.PairCase):
    def test_a_console_start_outside_every_window_runs_with_the_first_windows_thread_count(self):
        names = ["b%d" % i for i in range(6)]
        p = self.pair(names, threads=3)  # the fixture's one window never holds
        for name in names:
            fill_blobs(p.peer_db, 1500)
            sql(p.peer_db, "RENAME TABLE blobs TO %s" % name)
        online_id = p.online()[0]
        self.assertEqual(dbw.run_control(p.local_conn, 0, online_id), 0)
        most = 0
        host.wait_for(lambda: p.online()[1] in (3, 4), 30, "the run to start")
        end = time.monotonic() + 180
        while p.online()[1] != 0 or any(t.busy for t in p.tables()):
            self.assertLess(time.monotonic(), end, "the run did not end")
            most = max(most, sum(t.busy for t in dbw.table_list(p.local_conn, online_id)))
        self.assertEqual(most, 3)
        tables = p.tables()
        self.assertEqual([(t.state, t.result, t.progress) for t in tables], [(0, 0, 10000)] * 6, tables)
        for name in names:
            self.assertConverged(p, name)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

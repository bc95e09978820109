"""Runs that a console starts: outside every window of the account a run takes
the thread count of its first window and runs to its end although no window
holds; a run whose connection goes through the webquery relay (SOAP) converges;
a peer paused (SIGSTOP) in the middle of a fetch answers once it goes on.

  db_transfer_control_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import dbw, fill_blobs, fill_items, host, sql


class WebQuery:
    """The webquery relay in front of a daemon's port, on a port of its own."""

    def __init__(self, daemon_port):
        self.folder = tempfile.mkdtemp(prefix="wq.", dir="/tmp") + "/"
        with open(self.folder + "system.ini", "w") as f:
            f.write("[system]\nlisten=%d|\n" % daemon_port)
        self.proc = subprocess.Popen([os.path.join(host.BIN, "webquery"), "--port", "0", "--bind", "127.0.0.1",
                                      "--system-ini", self.folder + "system.ini"], stdout=subprocess.PIPE,
                                     env=dict(os.environ, QORSYS_HOME=self.folder))
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == b"ready", ready
        self.port = int(ready[1])

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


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

    def test_a_download_through_the_webquery_relay_converges(self):
        p = self.pair(["items"], relay=WebQuery, soap=True)
        fill_items(p.peer_db, 2000)
        tables = p.run()
        self.assertEqual((tables[0].result, tables[0].inserted), (0, 2000), tables)
        self.assertConverged(p)
        sql(p.peer_db, "UPDATE items SET note = 'soap', st = st + 5000 WHERE id MOD 9 = 0; DELETE FROM items WHERE"
                       " id MOD 11 = 0")
        tables = p.run()
        self.assertEqual(tables[0].result, 0, tables)
        self.assertConverged(p)

    def test_a_peer_paused_in_the_middle_of_a_fetch_answers_when_it_goes_on(self):
        p = self.pair(["blobs"])
        fill_blobs(p.peer_db, 4000)
        dbw.run_control(p.local_conn, 0, p.online()[0])
        host.wait_for(lambda: any(500 <= t.progress < 10000 and t.busy for t in p.tables()), 120, "the fetches")
        paused = p.peer.daemon_pids()
        for pid in paused:
            os.kill(pid, signal.SIGSTOP)
        time.sleep(5)
        for pid in paused:
            os.kill(pid, signal.SIGCONT)
        host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 120, "the run to end")
        tables = p.tables()
        self.assertEqual((tables[0].result, tables[0].inserted), (0, 4000), tables)
        self.assertConverged(p, "blobs")


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

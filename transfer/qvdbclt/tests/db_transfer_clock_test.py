"""What a local daemon does by its clock (libfaketime moves it): after the first
logon of a download account it fetches the signed help package that only the
peer holds, and its main loop installs it at the next minute; a refused
password pauses the account's logons for 30 minutes.

  db_transfer_clock_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import dbw, fill_items, host, sql
import qvpackages  # noqa: E402

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def sanitizer_options():
    """libfaketime comes before a sanitizer's runtime, and its own unsynchronised clock state is no fault of ours."""
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faketime.tsan.supp")
    return {"ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", ""),
            "TSAN_OPTIONS": "suppressions=%s:" % supp + os.environ.get("TSAN_OPTIONS", "")}


def clock_near_a_minute(seconds_before=20):
    """An environment whose clock runs on from some seconds before a whole minute, so that the main loop's
    minute work comes soon (a relative offset: the clock goes on)."""
    if not os.path.exists(FAKETIME):
        return {}
    offset = (60 - seconds_before - time.time() % 60) % 60
    return {"LD_PRELOAD": FAKETIME, "FAKETIME": "%+ds" % int(offset), "FAKETIME_DONT_RESET": "1",
            **sanitizer_options()}


def fast_clock(rate):
    """An environment whose clock, and every sleep, runs rate times faster."""
    return {"LD_PRELOAD": FAKETIME, "FAKETIME": "+0 x%d" % rate, **sanitizer_options()}


class ClockTest(e2e.PairCase):
    def test_the_peers_newer_help_package_is_fetched_after_the_first_logon_and_installed(self):
        p = self.pair(["items"], local_env=clock_near_a_minute())
        keys = tempfile.mkdtemp(prefix="qvk", dir="/tmp")
        self.addCleanup(shutil.rmtree, keys, True)
        signer = qvpackages.Signer(keys, p.local.home)  # the local daemon trusts its key
        help_package = signer.package({"help/index.txt": b"peer help"}, ("hlp", 20090303))
        with open(p.peer.home + "update/hlp20090303.zip", "wb") as f:
            f.write(help_package)
        # The peer tells the versions it found in its update folder when it started.
        p.peer.stop_all()
        p.peer.start()
        host.wait_for(lambda: host.can_logon(("127.0.0.1", p.peer.port)), 30, "the peer again")
        # Stored again, the account starts a new worker, whose first logon finds the peer's newer help.
        self.assertEqual(dbw.set_account(p.local_conn, 3602, p.account_record, account_id=1), 0)
        host.wait_for(lambda: os.path.exists(p.local.home + "help/index.txt"), 100, "the help package installed")
        with open(p.local.home + "help/index.txt", "rb") as f:
            self.assertEqual(f.read(), b"peer help")
        # The package takes its own name once installed, a moment after the help files are in place.
        host.wait_for(lambda: "hlp20090303.zip" in os.listdir(p.local.home + "update"), 30, "the package kept")

    def test_a_refused_password_pauses_the_logons_for_thirty_minutes(self):
        if not os.path.exists(FAKETIME):
            self.skipTest("libfaketime is not installed")
        rate = 60  # half a real minute for the pause
        always = dbw.period(start=0, end=235959, interval=0, threads=1)
        p = self.pair(["items"], password="not-the-one", periods=[always], local_env=fast_clock(rate))
        fill_items(p.peer_db, 100)

        def local_rows():
            try:
                return int(sql(p.local_db, "SELECT COUNT(*) FROM items").strip())
            except subprocess.CalledProcessError:  # not made yet
                return 0

        def look():  # the local clock ends a quiet console's session within seconds: one console a look
            p.local_conn.close()
            p.local_conn = e2e.Pair.console(p.local)
            return p.online(), p.tables()

        host.wait_for(lambda: look()[0][1] == 5, 30, "the refused logon")
        refused = time.monotonic()
        self.assertIn("password", look()[0][2].lower())
        self.assertEqual(dbw.set_account(p.peer_conn, 3502, p.service("pw%d" % p.peer.port), account_id=1), 0)
        time.sleep(600 / rate)  # ten minutes of the local clock: still paused, although the window holds
        online = look()[0]
        self.assertEqual(online[1], 5, online)
        self.assertEqual(local_rows(), 0)
        # The window holds all the time and the local clock runs fast, so once the pause is over the table
        # is taken again and again (each pass counting afresh): the local rows tell that it came.
        # Each of the pause's ticks is a short real sleep, which a loaded machine stretches a lot.
        host.wait_for(lambda: local_rows() == 100, 6 * 1800 / rate + 60, "the run after the pause")
        # A lower bound only: a slow machine makes the pause look longer, never shorter.
        self.assertGreater(time.monotonic() - refused, 1500 / rate)
        self.assertConverged(p)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

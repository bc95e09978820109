#!/usr/bin/python3
"""Mirror runs of a file transfer account through the FTP endpoint against
this project's FTP server (ftp_harness, which offers MODE Z): a stop in the
middle of a 1 GiB file that comes down at full speed.

  mirror_ftp_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "qvftpclt", "tests"))
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import DAY, KIND_FLCLIENT, MirrorDaemons, u32  # noqa: E402
import ftp_servers  # noqa: E402

IDLE = 0
# A stop takes well under a second; a loaded machine is given many times that.
STOP_BOUND = 60.0
STOP_EVERY_RUN, START_EVERY_RUN = 3, 2


class FtpMirror(MirrorDaemons):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = ftp_servers.QvServer(cls.tmp, os.path.join(mirror.BIN, "ftp_harness"))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def runs(self, admin, action):
        self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, action, 0))), 0)

    def test_a_stop_ends_a_full_speed_gigabyte_inside_the_file(self):
        """1002 stops the runs while a sparse 1 GiB file, the folder's last, comes down without
        a speed limit in compressed mode, where a few bytes on the wire stand for many blocks
        of the file: the run is idle again before the file is whole, nothing stands under the
        final name and no part is left, and the pass counts as unfinished (lastaccess, set
        after the passes that follow a whole mirror, is unchanged)."""
        served = self.server.disk + "/huge"
        os.makedirs(served)
        with open(served + "/big.bin", "wb") as f:
            f.truncate(1 << 30)
        old = time.time() - DAY
        os.utime(served + "/big.bin", (old, old))
        home = self.tmp + "/hugehome"
        local = home + "/w/huge"  # the start path names the same folder on both sides
        account_id = self.add_account("huge", 0, home, "/w/huge/", port=self.server.port, ftp=True)
        try:
            with self.console(self.client) as admin:
                before = self.lastaccess(admin, account_id)
                self.runs(admin, START_EVERY_RUN)
                end = time.monotonic() + 60
                while not (os.path.isdir(local) and os.listdir(local)):
                    self.assertLess(time.monotonic(), end, "the download never began")
                    time.sleep(0.002)
                stopped = time.monotonic()
                self.runs(admin, STOP_EVERY_RUN)
            end = stopped + STOP_BOUND
            while (self.status_of("huge") or (IDLE,))[0] != IDLE:
                self.assertLess(time.monotonic(), end, "the run never stopped: %s" % (self.status_of("huge"),))
                time.sleep(0.02)
            print("stopped within %.2f s" % (time.monotonic() - stopped), file=sys.stderr)
            # A pass that waited for the file would end with it whole under its final name.
            self.assertEqual(os.listdir(local), [], "a part or the whole file stayed")
            with self.console(self.client) as admin:
                self.assertEqual(self.lastaccess(admin, account_id), before)
        finally:
            self.disable(account_id)

if __name__ == "__main__":
    unittest.main(verbosity=2)

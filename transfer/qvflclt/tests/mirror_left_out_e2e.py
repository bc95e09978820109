#!/usr/bin/python3
"""A peer folder holding more names it cannot carry than its listing's names
block has room for: the client daemon's account log names those the peer
named, counts the rest in one line, and the account's remark counts them all;
the peer's file service log counts them too.

  mirror_left_out_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import re
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mirror_peer_e2e  # noqa: E402,F401  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import DAY, KIND_FLSERVICE, MirrorDaemons, put  # noqa: E402

IDLE = 0
COUNT = 80
NAMED = "remote name skipped, not valid in the file system's encoding: /many/"
UNNAMED = re.compile(r"^remote names skipped in /many/: (\d+) more the peer did not name$")


class ManyNamesLeftOut(MirrorDaemons):
    def test_the_names_the_peer_did_not_name_are_counted_in_the_log(self):
        home, remote = self.tmp + "/home-many", self.served + "/many"
        for folder in (home, remote):
            shutil.rmtree(folder, ignore_errors=True)
        put(remote + "/kept.txt", b"kept", time.time() - 3 * DAY)
        for i in range(COUNT):
            with open(remote.encode() + b"/unreadable-%02d-\xff.bin" % i, "wb") as f:
                f.write(b"x")
        account_id = self.add_account("many", 0, home, "/many/")
        try:
            self.run_once(account_id)
            with open(home + "/many/kept.txt", "rb") as f:
                self.assertEqual(f.read(), b"kept")
            texts = [t for _, _, t in self.log_events(self.client)]
            named = [t for t in texts if t.startswith(NAMED)]
            unnamed = [int(m.group(1)) for m in map(UNNAMED.match, texts) if m]
            # Some are named, as many as the peer's block held; the rest are one count.
            self.assertTrue(0 < len(named) < COUNT, len(named))
            self.assertEqual(len(set(named)), len(named))
            self.assertEqual(unnamed, [COUNT - len(named)], texts[-5:])
            status, remark = self.status_of("many")
            self.assertEqual(status, IDLE, remark)
            self.assertTrue(remark.startswith("warning: %d names could not be carried: " % COUNT), remark)
            peer = [t for _, _, t in self.log_events(self.peer, KIND_FLSERVICE)]
            self.assertTrue(any("%d names could not be carried" % COUNT in t for t in peer), peer[-5:])
        finally:
            self.disable(account_id)


if __name__ == "__main__":
    unittest.main(verbosity=2)

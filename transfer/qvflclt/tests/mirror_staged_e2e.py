#!/usr/bin/python3
"""Staged files between two daemons of this project: the file service's
upload stage (".qvup-" and 16 hex digits) and the client's download stage
("<target>.qvpart~" and six letters or digits), left behind by a run that was
killed. Neither kind travels as an entry of its folder: a mirror in either
direction neither sends, fetches nor deletes it, and the file service's
listing leaves it out. A stage nobody wrote for a day is removed by its owner:
the file service when it lists the folder, the client when it mirrors the
folder down.

  mirror_staged_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from mirror_peer_e2e import DAY, MirrorDaemons, put, rsync_changes  # noqa: E402
import qvwire  # noqa: E402

UPLOAD_STAGE = ".qvup-0123456789abcdef"
DOWNLOAD_STAGE = "a.txt.qvpart~Ab12Cd"
MODES = {"down": 0, "up": 2}  # both delete extras


class StagedFiles(MirrorDaemons):
    def setUp(self):
        shutil.rmtree(self.served, ignore_errors=True)
        os.makedirs(self.served)

    def folders(self, case):
        """(client side, peer side) of a case's folder, holding the same two files."""
        home = "%s/home-%s" % (self.tmp, case)
        shutil.rmtree(home, ignore_errors=True)
        local, remote = home + "/" + case, self.served + "/" + case
        old = time.time() - 3 * DAY
        for side in (local, remote):
            put(side + "/a.txt", b"first", old)
            put(side + "/sub/b.txt", b"second", old)
        return home, local, remote

    def test_leftovers_stay_where_they_are(self):
        cases = [(stage, side, direction) for stage in (UPLOAD_STAGE, DOWNLOAD_STAGE)
                 for side in ("client", "peer") for direction in MODES]
        for i, (stage, side, direction) in enumerate(cases):
            with self.subTest(stage=stage, side=side, direction=direction):
                case = "case%d" % i
                home, local, remote = self.folders(case)
                here, there = (local, remote) if side == "client" else (remote, local)
                # A fresh leftover, in the folder and below it: a run may still be writing it.
                for folder in ("", "/sub"):
                    put(here + folder + "/" + stage, b"partial", time.time())
                # The files around it differ, so that the folder is listed and compared.
                put(remote + "/sub/c.txt", b"third", time.time() - 3 * DAY)
                account_id = self.add_account("s%d" % i, MODES[direction], home, "/%s/" % case)
                try:
                    self.run_once(account_id)
                    for folder in ("", "/sub"):
                        with open(here + folder + "/" + stage, "rb") as f:
                            self.assertEqual(f.read(), b"partial", "the leftover in %r" % folder)
                        self.assertFalse(os.path.exists(there + folder + "/" + stage), "sent across")
                    src, dst = (remote, local) if direction == "down" else (local, remote)
                    self.assertEqual(rsync_changes(src, dst, "-t", "--delete", "--exclude=" + stage), "")
                finally:
                    self.disable(account_id)

    def listed(self, folder):
        with qvwire.Conn(("127.0.0.1", self.peer.port)) as c:
            reply = c.call(3221, qvwire.logon_block("reader", "pw", kind=qvwire.FILE_CLIENT, logon_type=0))
            self.assertEqual(struct.unpack_from("<I", reply)[0], 0)
            return [e[3].decode() for e in qvwire.parse_listing(c.call(3224, qvwire.file_path(folder)))]

    def test_the_file_service_lists_no_stage_and_keeps_live_uploads(self):
        # An upload about to finish has the source's old time on its staged
        # file; it was written just now all the same, so the listing keeps it.
        # (Dropping stages nothing touched for a day is tested with a set clock
        # in qvfile_test.)
        finishing, fresh = ".qvup-00000000000000aa", ".qvup-00000000000000bb"
        put(self.served + "/f/kept.txt", b"kept", time.time())
        put(self.served + "/f/" + finishing, b"timed two days back", time.time() - 2 * DAY)
        put(self.served + "/f/" + fresh, b"in progress", time.time())
        put(self.served + "/f/" + DOWNLOAD_STAGE, b"a client's", time.time() - 2 * DAY)
        self.assertEqual(self.listed("f"), ["kept.txt"])
        self.assertEqual(sorted(os.listdir(self.served + "/f")),
                         sorted([DOWNLOAD_STAGE, finishing, fresh, "kept.txt"]))

    def test_a_download_drops_its_own_stale_stage(self):
        home, local, remote = self.folders("stale")
        stale, fresh = "a.txt.qvpart~Old001", "a.txt.qvpart~New001"
        put(local + "/sub/" + stale, b"left two days ago", time.time() - 2 * DAY)
        put(local + "/sub/" + fresh, b"in progress", time.time())
        put(local + "/sub/" + UPLOAD_STAGE, b"a service's", time.time() - 2 * DAY)
        put(remote + "/sub/c.txt", b"third", time.time() - 3 * DAY)
        account_id = self.add_account("stale", MODES["down"], home, "/stale/")
        try:
            self.run_once(account_id)
            self.assertEqual(sorted(os.listdir(local + "/sub")),
                             sorted([UPLOAD_STAGE, "b.txt", "c.txt", fresh]))
        finally:
            self.disable(account_id)


if __name__ == "__main__":
    unittest.main(verbosity=2)

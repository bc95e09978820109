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
from mirror_peer_e2e import ALL_ACCESS, DAY, MirrorDaemons, host, put, rsync_changes, u32  # noqa: E402
import qvwire  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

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
        # in qvfile_test, and by a file service whose clock runs ahead below.)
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

    def test_a_file_service_two_days_ahead_drops_the_stage_it_lists(self):
        """The file service's own clock says what nothing touched for a day: one that runs
        two days ahead finds a stage written just now stale, removes it as it lists the
        folder and logs that; the client's kind of stage is the client's to remove."""
        if not os.path.exists(LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        # libfaketime comes before the sanitizer runtime of a sanitized build.
        asan = "verify_asan_link_order=0:detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", "")
        env = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "+2d", "TZ": "UTC", "FAKETIME_DONT_RESET": "1",
               "ASAN_OPTIONS": asan}
        ahead = host.Install(port=host.free_port(), env=env)
        self.addCleanup(ahead.cleanup)
        ahead.start()
        host.wait_for(lambda: host.can_logon(("127.0.0.1", ahead.port)), 30, "a daemon logon")
        folder = self.tmp + "/ahead"
        for name in ("kept.txt", UPLOAD_STAGE, DOWNLOAD_STAGE):
            put(folder + "/" + name, b"written just now", time.time())
        with self.console(ahead) as admin:
            record = qvwire.file_service_account("reader", "pw", folder, ALL_ACCESS, 0)
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
            # Deletions are logged from log level 1 on (byte 150 of the file service's settings).
            settings = bytearray(admin.call(3002, struct.pack("<I", 0)))
            settings[4 + 150] = 1
            self.assertEqual(u32(admin.call(3003, bytes(settings))), 0)
        with qvwire.Conn(("127.0.0.1", ahead.port)) as c:
            reply = c.call(3221, qvwire.logon_block("reader", "pw", kind=qvwire.FILE_CLIENT, logon_type=0))
            self.assertEqual(u32(reply), 0)
            self.assertEqual([e[3] for e in qvwire.parse_listing(c.call(3224, qvwire.file_path("")))],
                             [b"kept.txt"])
        self.assertEqual(sorted(os.listdir(folder)), sorted([DOWNLOAD_STAGE, "kept.txt"]))

        def logged():
            with self.console(ahead) as admin:
                data = admin.call(2011, struct.pack("<6I", 3, 0, 0, 500, 0, 99991231))
            texts = [qvwire.text_of(data[4 + 342 * i + 78:4 + 342 * i + 330]) for i in range(u32(data))]
            return any(t.endswith("stale staged upload %s removed" % UPLOAD_STAGE) for t in texts)
        host.wait_for(logged, 10, "the removal in the file service's log")


if __name__ == "__main__":
    unittest.main(verbosity=2)

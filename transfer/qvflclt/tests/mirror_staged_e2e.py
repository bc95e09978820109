#!/usr/bin/python3
"""Staged files between two daemons of this project. The system writes a file
under a staged name beside its target (the file service's ".qvup-" and 16 hex
digits, the file client's "<target>.qvpart~" and six letters or digits, the
FTP client's "<target>.qvftp-part~" and six) and knows each by record, never
by its name: a user's file of any such name is listed, mirrored both ways and
kept, also by a file service whose clock runs two days ahead, and no rename
leads to a deletion. What a killed daemon left staged is removed when it
starts again.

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

# Users' files whose names look like the system's stages.
STAGED_LOOKING = [".qvup-0123456789abcdef", "sub/.qvup-00000000000000aa", "report.txt.qvpart~Draft1",
                  "x.qvpart~abc123", "y.qvftp-part~Ab12Cd", "photo.jpg.qvpart~backup"]
ACCESS_NO_DELETE = ALL_ACCESS & ~0x40  # every right but deleting files


class StagedFiles(MirrorDaemons):
    def setUp(self):
        shutil.rmtree(self.served, ignore_errors=True)
        os.makedirs(self.served)

    def folders(self, case):
        """(home, client side, peer side) of a case's folder, holding the same two files."""
        home = "%s/home-%s" % (self.tmp, case)
        shutil.rmtree(home, ignore_errors=True)
        local, remote = home + "/" + case, self.served + "/" + case
        old = time.time() - 3 * DAY
        for side in (local, remote):
            put(side + "/a.txt", b"first", old)
            put(side + "/sub/b.txt", b"second", old)
        return home, local, remote

    def test_users_files_of_staged_names_are_mirrored_and_kept(self):
        # (where the users' files are, mode, whether they reach the other side)
        cases = [("peer", 0, True),     # download: fetched
                 ("client", 2, True),   # upload: sent
                 ("client", 1, False),  # download keeping local extras: kept here
                 ("peer", 3, False)]    # upload keeping remote extras: kept there
        for i, (side, mode, travels) in enumerate(cases):
            with self.subTest(side=side, mode=mode):
                case = "case%d" % i
                home, local, remote = self.folders(case)
                here, there = (local, remote) if side == "client" else (remote, local)
                for name in STAGED_LOOKING:
                    put(here + "/" + name, name.encode(), time.time() - 2 * DAY)
                account_id = self.add_account("s%d" % i, mode, home, "/%s/" % case)
                try:
                    self.run_once(account_id)
                    for name in STAGED_LOOKING:
                        with open(here + "/" + name, "rb") as f:
                            self.assertEqual(f.read(), name.encode(), "%s kept where it was" % name)
                        self.assertEqual(os.path.exists(there + "/" + name), travels, name)
                    if travels:
                        src, dst = (remote, local) if mode < 2 else (local, remote)
                        self.assertEqual(rsync_changes(src, dst, "-t", "--delete"), "")
                finally:
                    self.disable(account_id)

    def test_a_file_service_two_days_ahead_removes_only_what_it_staged(self):
        """A daemon whose clock runs two days ahead: a read-only client's listing shows
        every user's file of a staged name and removes none; a rename by an account that
        may not delete leads to no deletion; an upload the daemon staged and never
        finished because it was killed is removed when it starts again."""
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
        shutil.rmtree(folder, ignore_errors=True)
        for name in ["kept.txt", "important.doc"] + STAGED_LOOKING:
            put(folder + "/" + name, b"written just now", time.time())
        with self.console(ahead) as admin:
            for name, access, kind in (("reader", ALL_ACCESS, 0), ("mover", ACCESS_NO_DELETE, 1)):
                record = qvwire.file_service_account(name, "pw", folder, access, kind)
                self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)

        def logon(name, kind):
            c = qvwire.Conn(("127.0.0.1", ahead.port))
            reply = c.call(3221, qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT, logon_type=kind))
            self.assertEqual(u32(reply), 0)
            return c

        def listed(c, sub=""):
            return sorted(e[3].decode() for e in qvwire.parse_listing(c.call(3224, qvwire.file_path(sub))))

        renamed = ".qvup-00000000000000ff"
        with self.subTest("a rename by an account that may not delete"):
            with logon("mover", 1) as mover:
                self.assertNotEqual(u32(mover.call(3227, qvwire.file_path("important.doc"))), 0, "may not delete")
                body = qvwire.fixed("important.doc", 260) + qvwire.fixed(renamed, 260) + bytes(24)
                self.assertEqual(u32(mover.call(3229, body)), 0)
                self.assertIn(renamed, listed(mover))
            with logon("reader", 0) as reader:
                self.assertIn(renamed, listed(reader))
            with open(folder + "/" + renamed, "rb") as f:
                self.assertEqual(f.read(), b"written just now")
        everything = sorted(os.listdir(folder))
        with self.subTest("a read-only listing"):
            with logon("reader", 0) as reader:
                self.assertEqual(listed(reader), everything)
                self.assertEqual(listed(reader, "sub"), [".qvup-00000000000000aa"])
            self.assertEqual(sorted(os.listdir(folder)), everything)
            self.assertTrue(os.path.exists(folder + "/sub/.qvup-00000000000000aa"))
        with logon("mover", 1) as mover:
            # An upload the daemon stages, cut short by a kill.
            self.assertEqual(u32(mover.call(3226, qvwire.file_write("late.bin", b"half", total=8))), 0)
        staged = [n for n in os.listdir(folder) if n not in everything]
        self.assertEqual(len(staged), 1, staged)
        ahead.proc.kill()
        ahead.proc.wait(timeout=20)
        ahead.start()
        host.wait_for(lambda: host.can_logon(("127.0.0.1", ahead.port)), 30, "the restarted daemon")
        self.assertEqual(sorted(os.listdir(folder)), everything)
        self.assertTrue(os.path.exists(folder + "/sub/.qvup-00000000000000aa"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

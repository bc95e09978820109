#!/usr/bin/python3
"""Mirrors between two daemons of this project where the peer's account
limits the client: a logon without the sub-folder right, whose refused
folders are left alone while the rest of the tree is mirrored, and a speed
rule on the peer, which the client's pieces fit so that no answer outlasts
the receive time-out.

The client daemon holds socket time-outs down to 1 s ([network]
least_timeout_s), so that a receive time-out of a few seconds stands for the
ten minutes of a real account: a peer at 64 KB/s and a 3 s time-out make the
same proportion as 16 KB/s and 12 s, and a file of 1.25 MiB is more than one
of the largest pieces, at a fifth of the run time a 4 MiB file would take.

  mirror_peer_limits_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import ALL_ACCESS, DAY, MirrorDaemons, put, u32  # noqa: E402
import fl_fakes  # noqa: E402
import qvwire  # noqa: E402

host = mirror.host
SUBFOLDERS = 0x0001
LOCAL_AFTER = 0x10000 | 0x80000
PEER_SPEED_AT = 4147  # the first speed rule of a file-service account record
RATE_KS = 64
RECEIVE_S = 3


class PeerLimits(MirrorDaemons):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Short socket time-outs for this client; it reads its settings once, at its start.
        cls.client.stop_all()
        with open(cls.client.home + "config/settings.ini", "a") as f:
            f.write("[network]\nleast_timeout_s=1\n")
        cls.client.start()
        host.wait_for(lambda: host.can_logon(("127.0.0.1", cls.client.port)), 30, "the client's logon")
        cls.homes = {}
        with cls.console(cls.peer) as admin:
            for name, kind, access, speed in (("flat", 0, ALL_ACCESS & ~SUBFOLDERS, 0),
                                              ("flatw", 1, ALL_ACCESS & ~SUBFOLDERS, 0),
                                              ("slow", 0, ALL_ACCESS, RATE_KS)):
                cls.homes[name] = "%s/%shome" % (cls.tmp, name)
                os.makedirs(cls.homes[name])
                record = bytearray(qvwire.file_service_account(name, "pw", cls.homes[name], access, kind))
                if speed:
                    struct.pack_into("<BBIIII", record, PEER_SPEED_AT, 0, 0, 0, 235959, speed, speed)
                assert u32(admin.call(3202, struct.pack("<I", 0) + bytes(record))) == 0, name

    def tree_of(self, folder):
        return sorted(os.path.relpath(os.path.join(r, n), folder) for r, ds, fs in os.walk(folder) for n in ds + fs)

    def left_alone_lines(self, folder):
        return [t for _, _, t in self.log_events(self.client) if "left alone" in t and folder in t]

    def test_a_refused_sub_folder_is_left_alone_on_both_sides(self):
        """Accounts without the sub-folder right: the top folder is mirrored both ways (a true
        extra goes), the refused folder keeps what each side had, the run ends with the folder
        named in its status and once in the log, and the after-mirror rule does not run."""
        old = time.time() - DAY
        cases = [
            # name, mode, source side, target side
            ("flat", 0, self.homes["flat"], self.tmp + "/flatlocal"),
            ("flatw", 2, self.tmp + "/flatwlocal", self.homes["flatw"]),
        ]
        for user, mode, source, target in cases:
            with self.subTest(user):
                put(source + "/top.txt", b"mirrored", old)
                put(source + "/sub/s.txt", b"below the refused folder", old)
                put(source + "/sub/deeper/d.txt", b"further below", old)
                put(target + "/extra.txt", b"a true extra", old)
                put(target + "/sub/kept.txt", b"the target's own, below the refused folder", old)
                expected = ["sub", "sub/kept.txt", "top.txt"]
                rules = []
                if mode < 2:
                    # Equal on both sides, so only the rule after a whole mirror would delete it.
                    for side in (source, target):
                        put(side + "/old.tmp", b"an after-mirror rule deletes this", old)
                    rules = [(LOCAL_AFTER, "*.tmp")]
                    expected.insert(0, "old.tmp")
                local = target if mode < 2 else source
                account_id = self.add_account("m" + user, mode, local, "/", logon=(user, "pw"), rules=rules)
                lines_before = len(self.left_alone_lines("/sub/"))
                try:
                    self.run_once(account_id, timeout=30)
                    self.assertEqual(self.tree_of(target), expected)
                    with open(target + "/top.txt", "rb") as f:
                        self.assertEqual(f.read(), b"mirrored")
                    host.wait_for(lambda: (self.status_of("m" + user) or (None,))[0] == 5, 10, "the run's end status")
                    self.assertIn("/sub/", self.status_of("m" + user)[1])
                    self.assertEqual(len(self.left_alone_lines("/sub/")) - lines_before, 1,
                                     self.log_events(self.client)[-8:])
                finally:
                    self.disable(account_id)

    def test_pieces_fit_the_peers_speed_rule(self):
        """A peer that sends at 64 KB/s and sleeps after each piece: a download of 1.25 MiB
        with a 3 s receive time-out comes whole over one connection, and takes at least the
        time the peer's rate asks. No piece asked for takes the peer more than a third of the
        time-out: a piece that takes the whole of it times out as soon as the peer is a little
        slower than its last pieces were."""
        size = 1310720
        data = os.urandom(size)
        put(self.homes["slow"] + "/big.bin", data, time.time() - DAY)
        log = self.tmp + "/relay.log"
        relay = subprocess.Popen([sys.executable, fl_fakes.__file__, "relay", str(self.peer.port), "--log", log],
                                 stdout=subprocess.PIPE, text=True)
        port = int(relay.stdout.readline().split()[1])
        local = self.tmp + "/slowlocal"
        account_id = self.add_account("slowdown", 0, local, "/", port=port, logon=("slow", "pw"), receive=RECEIVE_S)
        try:
            began = time.monotonic()
            self.run_once(account_id, timeout=120)
            took = time.monotonic() - began - 2.1  # run_once waits 2.1 s before it starts the run
            with open(local + "/big.bin", "rb") as f:
                self.assertEqual(f.read(), data)
            with open(log) as f:
                lines = f.read().splitlines()
            connects = [line for line in lines if line.startswith("connect")]
            self.assertEqual(len(connects), 1, "the client connected again")
            offsets = [int(line.split()[-1]) for line in lines if " read " in line and "big.bin" in line]
            pieces = [b - a for a, b in zip(offsets, offsets[1:])] + [size - offsets[-1]]
            third = RATE_KS * 1024 * RECEIVE_S // 3
            self.assertLessEqual(max(pieces), third * 3 // 2, "a piece near the whole time-out: %s" % pieces)
            self.assertGreater(took, 0.8 * size / (RATE_KS * 1024 / 1000) / 1000, "the peer's rate was escaped")
        finally:
            self.disable(account_id)
            relay.kill()
            relay.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)

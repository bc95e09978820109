#!/usr/bin/python3
"""File transfer accounts on the clock, with the client daemon under faketime
and a peer daemon of this project on the real clock: a transfer window that
opens starts a run and no connection is made before it; a logon refused as
expired or by a card rule pauses the account for 15 minutes, an operator
start ends the pause at once;
the consoles' statistics (2021, 2022, 2004) show a run's figures and online
minutes. A relay in front of the peer counts the connections.

  mirror_clock_e2e.py BIN_DIR SOURCE_DIR
"""
import calendar
import os
import struct
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import ALL_ACCESS, DAY, KIND_FLCLIENT, MirrorDaemons, fl_fakes, host, put, qvwire, u32  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


class Clock(MirrorDaemons):
    def client_on(self, faketime):
        """A client daemon of this test alone, its clock as FAKETIME says."""
        if not os.path.exists(LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        # libfaketime comes before the sanitizer runtime of a sanitized build.
        asan = "verify_asan_link_order=0:detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", "")
        env = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": faketime, "TZ": "UTC", "FAKETIME_DONT_RESET": "1",
               "ASAN_OPTIONS": asan}
        client = host.Install(port=host.free_port(), settings="[fltransfer]\nreconnect_pause_ms=100\n", env=env)
        self.addCleanup(client.cleanup)
        client.start()
        host.wait_for(lambda: host.can_logon(("127.0.0.1", client.port)), 30, "a daemon logon")
        self.client = client
        type(self).next_id = 1

    @staticmethod
    def morning(speed):
        """A FAKETIME that starts at 08:00 UTC today and runs speed times as fast, so that
        no day ends during the test."""
        today = time.strftime("%Y-%m-%d", time.gmtime())
        eight = calendar.timegm(time.strptime(today + " 08:00:00", "%Y-%m-%d %H:%M:%S"))
        return "%+ds x%d" % (int(eight - time.time()), speed)

    def relay(self, name):
        """A relay to the peer; returns its port and a count of the connections made through it."""
        server = fl_fakes.listening()
        self.addCleanup(server.close)
        log = "%s/%s.log" % (self.tmp, name)
        open(log, "w").close()
        threading.Thread(target=fl_fakes.Relay(self.peer.port, None, log).serve, args=(server,), daemon=True).start()

        def connections():
            with open(log) as f:
                return f.read().count("connect")
        return server.getsockname()[1], connections

    def start_runs(self):
        with self.console(self.client) as admin:
            self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)

    def test_a_window_that_opens_starts_a_run(self):
        today = time.strftime("%Y-%m-%d", time.gmtime())
        opens = calendar.timegm(time.strptime(today + " 10:00:00", "%Y-%m-%d %H:%M:%S"))
        begun = time.monotonic()
        self.client_on("%+ds" % int(opens - 12 - time.time()))
        put(self.served + "/win/f.txt", b"in the window", time.time() - DAY)
        home = self.tmp + "/winhome"
        port, connections = self.relay("win")
        account_id = self.add_account("win", 0, home, "/win/", port=port, window=(100000, 103000))
        # Outside its window the account polls without connecting.
        time.sleep(max(0.0, 9 - (time.monotonic() - begun)))
        self.assertEqual(connections(), 0)
        self.assertFalse(os.path.exists(home + "/win/f.txt"))
        host.wait_for(lambda: os.path.exists(home + "/win/f.txt"), 40, "the run the window starts")
        self.assertGreaterEqual(connections(), 1)
        with self.console(self.client) as admin:
            host.wait_for(lambda: self.lastaccess(admin, account_id) != 0, 20, "the run's end")

    def test_a_refused_logon_pauses_for_fifteen_minutes(self):
        # 50 times as fast: a minute is 1.2 s, the 15-minute pause 18 s.
        self.client_on(self.morning(50))
        record = bytearray(qvwire.file_service_account("old", "pw", self.served, ALL_ACCESS, 0))
        struct.pack_into("<I", record, 12, 20000101)  # expired: the peer answers 206
        carded = bytearray(qvwire.file_service_account("carded", "pw", self.served, ALL_ACCESS, 0))
        carded[410] = 0  # no card rule lets the client's cards in: the peer answers 204
        with self.console(self.peer) as admin:
            for r in (record, carded):
                self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + bytes(r))), 0)
        card_port, card = self.relay("card")
        self.add_account("card", 0, self.tmp + "/cardhome", port=card_port, logon=("carded", "pw"))
        expired_port, expired = self.relay("expired")
        wrong_port, wrong = self.relay("wrong")
        home = self.tmp + "/pausehome"
        self.add_account("expired", 0, home, port=expired_port, logon=("old", "pw"))
        self.add_account("wrong", 0, home, port=wrong_port, logon=("reader", "not the password"))
        self.start_runs()
        # Pauses are counted in ticks: on a busy machine both stretch alike. Three
        # attempts a minute apart fit well inside the 15 minutes.
        host.wait_for(lambda: wrong() >= 3, 120, "a wrong password's attempts a minute apart")
        self.assertEqual(expired(), 1)
        self.assertEqual(card(), 1, "a card rule's refusal pauses as long")
        self.start_runs()
        host.wait_for(lambda: expired() == 2, 10, "the operator start to end the pause")


    def test_the_consoles_show_a_runs_figures(self):
        """2021 holds today's logons, bytes, files and online minutes of an account; 2022
        lists a download account as kind 1 and an upload account as kind 2; 2004 shows the
        access count of each file a run brought."""
        # 50 times as fast: 40 MB at 500 K/s last 80 s on the client's clock.
        self.client_on(self.morning(50))
        old = time.time() - DAY
        files = {"f1.txt": os.urandom(1000), "f2.bin": os.urandom(40 << 20)}
        for name, content in files.items():
            put(self.served + "/stat/" + name, content, old)
        down = self.add_account("statdown", 0, self.tmp + "/stathome", "/stat/", speed=500)
        put(self.tmp + "/statup/up/u.txt", b"up", old)
        os.makedirs(self.served + "/up", exist_ok=True)
        up = self.add_account("statup", 2, self.tmp + "/statup", "/up/")
        self.run_once(down, timeout=120)
        with self.console(self.client) as admin:
            host.wait_for(lambda: self.lastaccess(admin, up) != 0, 30, "the upload run")
            today = int(time.strftime("%Y%m%d", time.gmtime()))
            days = admin.call(2021, struct.pack("<3I", KIND_FLCLIENT, 0, down))
            rows = [struct.unpack_from("<IIIQQQQ", days, at) for at in range(0, len(days) - 43, 44)]
            (_, logons, online, down_bytes, up_bytes, up_count, down_count), = [r for r in rows if r[0] == today]
            self.assertEqual((down_bytes, down_count, up_bytes, up_count),
                             (sum(len(c) for c in files.values()), 2, 0, 0))
            self.assertGreaterEqual(logons, 1)
            self.assertGreaterEqual(online, 60)
            self.assertEqual(online % 60, 0)  # a minute for every minute a run lasts

            totals = admin.call(2022, struct.pack("<5I", KIND_FLCLIENT, 0, 0xFFFFFFFF, today, today))
            kinds = {}
            for at in range(4, 4 + 109 * u32(totals), 109):
                day = struct.unpack_from("<IIIQQQQ", totals, at + 65)
                kinds[qvwire.text_of(totals[at:at + 64])] = (totals[at + 64], day[0], day[5], day[6])
            self.assertEqual(kinds["statdown"], (1, today, 0, 2))
            self.assertEqual(kinds["statup"], (2, today, 1, 0))

            listing = admin.call(2004, struct.pack("<3I", KIND_FLCLIENT, 0, down) + qvwire.fixed("/stat/", 260))
            counts = {name: struct.unpack_from("<I", listing, listing.index(name.encode() + b"\\") - 4)[0]
                      for name in files}
            self.assertEqual(counts, {"f1.txt": 1, "f2.bin": 1})


if __name__ == "__main__":
    unittest.main(verbosity=2)

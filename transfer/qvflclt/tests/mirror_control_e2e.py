#!/usr/bin/python3
"""Mirror runs that are cut, stopped or refused, between two daemons of this
project (and pyftpdlib for the FTP endpoint): a connection cut while
uploading, an account disabled through 3302 while it transfers, a peer or FTP
server that goes away mid-pass, the remote deletion rule after a mirror, and a
removal that fails for another reason than a refusal.

  mirror_control_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import DAY, MirrorDaemons, fl_fakes, host, put, rsync_changes  # noqa: E402

STATUS_FAILED = 5
DOWNLOADING = 3
DELETE_REMOTE, DELETE_BEFORE, DELETE_AFTER = 0x20000, 0x40000, 0x80000
# A stop takes well under a second; a loaded machine is given many times that. Waiting out the
# limited download below instead would take minutes: 16 MiB at SLOW_SPEED K/s.
STOP_BOUND = 60.0
SLOW_SPEED = 64


class RequestCut(fl_fakes.Relay):
    """A relay that ends its first connection after `cut` bytes towards the peer."""

    def __init__(self, target, cut, log):
        super().__init__(target, None, log)
        self.request_cut = cut

    def requests(self, client, upstream):
        cut, self.request_cut = self.request_cut, None
        sent = 0
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                if cut is not None and sent + len(data) >= cut:
                    upstream.sendall(data[:cut - sent])
                    break
                upstream.sendall(data)
                sent += len(data)
        except OSError:
            pass
        finally:
            fl_fakes.shut(client, upstream)


def ftp_server(served, *options):
    # Port 0: the server binds one of the system's choice and names it after "ready".
    server = subprocess.Popen(["/usr/bin/python3", mirror.SRC + "/transfer/qvftpclt/tests/ftp_pyserver.py", served,
                               "0", *options], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready = server.stdout.readline().split()
    assert ready[:1] == [b"ready"], ready
    return server, int(ready[1])


def stop_server(server):
    server.kill()
    server.wait()
    server.stdout.close()


class Control(MirrorDaemons):
    def wait_status(self, name, status, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            shown = self.status_of(name)
            if shown and shown[0] == status:
                return shown[1]
            time.sleep(0.1)
        self.fail("%s never showed status %d: %s" % (name, status, self.online(self.client)))

    def start_runs(self):
        with self.console(self.client) as admin:
            self.assertEqual(mirror.u32(admin.call(1002, mirror.struct.pack("<IIIq", mirror.KIND_FLCLIENT, 0, 2, 0))),
                             0)

    def stored_lastaccess(self, account_id):
        with self.console(self.client) as admin:
            return self.lastaccess(admin, account_id)

    def test_cut_while_uploading(self):
        """The relay ends the first connection in the middle of a file going up: the piece
        is sent again on a new connection and the file is whole at the end of the run."""
        home = self.tmp + "/cutup"
        put(home + "/up/big.bin", os.urandom(3 << 20), time.time() - DAY)
        os.makedirs(self.served + "/up", exist_ok=True)
        server = fl_fakes.listening()
        relay = RequestCut(self.peer.port, 1 << 20, self.tmp + "/cutup.log")
        threading.Thread(target=relay.serve, args=(server,), daemon=True).start()
        account_id = self.add_account("cutup", 2, home, "/up/", port=server.getsockname()[1])
        try:
            self.run_once(account_id)
            self.assertEqual(rsync_changes(home + "/up", self.served + "/up", "-t", "--delete"), "")
            with open(self.tmp + "/cutup.log") as f:
                self.assertGreaterEqual(f.read().count("connect"), 2, "the connection was not cut")
        finally:
            self.disable(account_id)
            server.close()

    def test_disabling_stops_a_transfer(self):
        """3302 disables an account while a limited download runs: its worker is gone long
        before the file could be whole, no partial file stays, and lastaccess is unchanged."""
        put(self.served + "/slow/big.bin", os.urandom(16 << 20), time.time() - DAY)
        home = self.tmp + "/slowhome"
        account_id = self.add_account("slow", 0, home, "/slow/", speed=SLOW_SPEED)
        self.start_runs()
        self.wait_status("slow", DOWNLOADING)
        host.wait_for(lambda: os.listdir(home + "/slow"), 30, "the download to begin")
        before = self.stored_lastaccess(account_id)
        begun = time.monotonic()
        self.disable(account_id)
        self.assertLess(time.monotonic() - begun, STOP_BOUND, "the disable waited for the download")
        self.assertIsNone(self.status_of("slow"))
        self.assertEqual(os.listdir(home + "/slow"), [])
        self.assertEqual(self.stored_lastaccess(account_id), before)

    def test_a_stop_ends_a_full_speed_gigabyte_inside_the_file(self):
        """1002 stops the runs while a 1 GiB file comes down at full speed: the pass ends in the
        middle of the file (nothing under the final name, no staged part left) and lastaccess
        is unchanged. Without a limit only a look at the stop per piece ends it there. The
        file is sparse, so it costs little."""
        os.makedirs(self.served + "/huge")
        with open(self.served + "/huge/big.bin", "wb") as f:
            f.truncate(1 << 30)
        os.utime(self.served + "/huge/big.bin", (time.time() - DAY, time.time() - DAY))
        home = self.tmp + "/hugehome"
        account_id = self.add_account("huge", 0, home, "/huge/")
        try:
            before = self.stored_lastaccess(account_id)
            with self.console(self.client) as admin:
                self.start_runs()
                end = time.monotonic() + 60
                while not (os.path.isdir(home + "/huge") and os.listdir(home + "/huge")):
                    self.assertLess(time.monotonic(), end, "the download never began")
                    time.sleep(0.002)
                self.assertEqual(mirror.u32(admin.call(1002, mirror.struct.pack(
                    "<IIIq", mirror.KIND_FLCLIENT, 0, 3, 0))), 0)  # action 3: stop every run
            # A pass that waited for the file would end with it whole under its final name.
            self.wait_status("huge", 0, timeout=STOP_BOUND)
            self.assertEqual(os.listdir(home + "/huge"), [], "a part or the whole file stayed")
            self.assertEqual(self.stored_lastaccess(account_id), before)
        finally:
            self.disable(account_id)

    def test_a_source_that_goes_away_keeps_the_mirror(self):
        """The peer daemon or the FTP server stops while a file of the first folder comes down:
        the folder listed after it, with an extra a whole pass would delete, is untouched, and
        the run ends in status 5."""
        def peer_source(served):
            peer = host.Install(port=host.free_port())
            peer.start()
            host.wait_for(lambda: host.can_logon(("127.0.0.1", peer.port)), 30, "a daemon logon")
            with self.console(peer) as admin:
                record = mirror.qvwire.file_service_account("reader", "pw", served, mirror.ALL_ACCESS, 0)
                self.assertEqual(mirror.u32(admin.call(3202, mirror.struct.pack("<I", 0) + record)), 0)
            return dict(port=peer.port), lambda: peer.proc.send_signal(signal.SIGTERM), peer.cleanup

        def ftp_source(served):
            server, port = ftp_server(served)
            return dict(port=port, ftp=True), server.kill, lambda: stop_server(server)

        for what, source in (("the peer daemon stopped", peer_source), ("the FTP server stopped", ftp_source)):
            with self.subTest(what):
                name = "gone%d" % len(what)
                served, home = self.tmp + "/" + name + "served", self.tmp + "/" + name + "home"
                put(served + "/a/big.bin", os.urandom(16 << 20), time.time() - DAY)
                put(served + "/z/z.txt", b"listed after a", time.time() - DAY)
                put(home + "/z/extra.txt", b"an extra of a folder never listed", time.time() - DAY)
                options, stop, cleanup = source(served)
                account_id = None
                try:
                    account_id = self.add_account(name, 0, home, speed=1000, **options)
                    self.start_runs()
                    host.wait_for(lambda: os.path.isdir(home + "/a") and os.listdir(home + "/a"), 30,
                                  "the download to begin")
                    stop()
                    self.wait_status(name, STATUS_FAILED)
                    self.assertEqual(sorted(os.listdir(home)), ["a", "z"])
                    self.assertEqual(os.listdir(home + "/z"), ["extra.txt"])
                    self.assertEqual(os.listdir(home + "/a"), [])
                    self.assertEqual(self.stored_lastaccess(account_id), 0)
                finally:
                    if account_id:
                        self.disable(account_id)
                    cleanup()

    def test_a_killed_peer_is_not_logged_as_sent(self):
        """The peer daemon is killed (-9) in the middle of a file going up: the file is not
        logged as sent, the account's log and its online text name the lost peer at once, and
        the run ends in status 5 still naming it."""
        served, home = self.tmp + "/killedserved", self.tmp + "/killedhome"
        os.makedirs(served)
        put(home + "/bigset/big 25.bin", os.urandom(16 << 20), time.time() - DAY)
        peer = host.Install(port=host.free_port())
        account_id = None
        try:
            peer.start()
            host.wait_for(lambda: host.can_logon(("127.0.0.1", peer.port)), 30, "a daemon logon")
            with self.console(peer) as admin:
                record = mirror.qvwire.file_service_account("writer", "pw", served, mirror.ALL_ACCESS, 1)
                self.assertEqual(mirror.u32(admin.call(3202, mirror.struct.pack("<I", 0) + record)), 0)
            account_id = self.add_account("killed", 2, home, port=peer.port, speed=1000)
            self.start_runs()

            def arrived():
                return any(os.path.getsize(os.path.join(r, n)) for r, ds, fs in os.walk(served) for n in fs)

            host.wait_for(arrived, 30, "the upload to begin")
            peer.proc.send_signal(signal.SIGKILL)
            peer.proc.wait()
            where = "127.0.0.1:%d" % peer.port
            # First while the endpoint tries to reach it again, then as the run's failure.
            seen = []

            def named(failed):
                return [t for st, t in seen if where in t and "lost" in t and (st == STATUS_FAILED) == failed]

            end = time.monotonic() + 30
            while time.monotonic() < end and not (named(False) and named(True)):
                shown = self.status_of("killed")
                if shown:
                    seen.append(shown)
                time.sleep(0.02)
            self.assertTrue(named(False) and named(True),
                            "the online text never named the lost peer: %s" % sorted(set(seen)))
            events = self.log_events(self.client)
            self.assertEqual([e for e in events if e[0] == 0 and e[1] == 5 and "big 25.bin" in e[2]], [],
                             "logged as sent")
            self.assertTrue([e for e in events if e[0] == 2 and where in e[2] and "lost" in e[2]],
                            "the account's log never named the lost peer: %s" % events[-5:])
        finally:
            if account_id:
                self.disable(account_id)
            peer.cleanup()

    def test_remote_rule_after_the_mirror(self):
        """An upload that keeps extras, with a remote rule for after the mirror: matching
        folders and files go, in the start folder and below, once the mirror is whole."""
        remote, home = self.served + "/after", self.tmp + "/afterhome"
        old = time.time() - DAY
        for name in ("olddir/x.txt", "sub/oldfile.txt", "keep.txt"):
            put(remote + "/" + name, b"remote extra", old)
        put(home + "/after/a.txt", b"a", old)
        put(home + "/after/sub/b.txt", b"b", old)
        account_id = self.add_account("after", 3, home, "/after/", rules=[(DELETE_REMOTE | DELETE_AFTER, "old*")])
        try:
            self.run_once(account_id)
            found = sorted(os.path.relpath(os.path.join(r, n), remote) for r, ds, fs in os.walk(remote) for n in ds + fs)
            self.assertEqual(found, ["a.txt", "keep.txt", "sub", "sub/b.txt"])
        finally:
            self.disable(account_id)

    def test_a_failed_removal_fails_the_pass(self):
        """A remote rule before the mirror meets an FTP server that may not delete (550): unlike
        a peer's refusal, this fails the pass, and lastaccess stays."""
        served, home = self.tmp + "/nodelserved", self.tmp + "/nodelhome"
        put(served + "/r.tmp", b"the server keeps me", time.time() - DAY)
        put(home + "/a.txt", b"a", time.time() - DAY)
        server, port = ftp_server(served, "--perm", "elrafmwMT")
        account_id = None
        try:
            account_id = self.add_account("nodel", 2, home, port=port, ftp=True,
                                          rules=[(DELETE_REMOTE | DELETE_BEFORE, "*.tmp")])
            self.start_runs()
            self.assertIn("failed", self.wait_status("nodel", STATUS_FAILED))
            self.assertTrue(os.path.exists(served + "/r.tmp"))
            self.assertEqual(self.stored_lastaccess(account_id), 0)
        finally:
            if account_id:
                self.disable(account_id)
            stop_server(server)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""Directory mirrors between two daemons of this project: the peer serves its
file service, the client runs file transfer accounts over the peer endpoint.
Accounts are made through the consoles' commands (3202 on the peer, 3302 on
the client), runs are started with 1002 kind 4 and followed with 3301. rsync
is the oracle; a second pass must replace no file.

  mirror_peer_e2e.py BIN_DIR SOURCE_DIR [--full]
"""
import os
import shutil
import struct
import sys
import signal
import tempfile
import threading
import time
import unittest

BIN, SRC = os.path.abspath(sys.argv[1]), sys.argv[2]
FULL = "--full" in sys.argv or os.environ.get("QV_FULL") == "1"
sys.argv[1:] = [BIN, SRC]
sys.path.insert(0, os.path.join(SRC, "daemon/qordaemon/tests"))
sys.path.insert(0, os.path.join(SRC, "daemon/qvdaemon/tests/python"))
import daemon_e2e_test as host  # noqa: E402
import fl_fakes  # noqa: E402
import qvwire  # noqa: E402
from qvwire import fixed  # noqa: E402

sys.argv[1:] = []
ACCOUNT_SIZE = 3746
ALL_ACCESS = 0x7FFF
CONN_TCP = 0x01
KIND_FLSERVICE, KIND_FLCLIENT = 3, 4
DAY = 86400


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def transfer_account(name, mode, home, start, peer_port, user, password, masks=(), rules=(), endpoint=0,
                     receive=30, timerule=1):
    """A file transfer account record: fields as the account file keeps them."""
    a = bytearray(ACCOUNT_SIZE)
    struct.pack_into("<I", a, 12, 2)  # tolerance
    a[16], a[17], a[19] = endpoint, mode, timerule
    a[20:220] = fixed(home, 200)
    a[220:420] = fixed(start, 200)
    for i, (flags, pattern) in enumerate(masks):
        struct.pack_into("<I", a, 420 + 56 * i, flags)
        a[420 + 56 * i + 24:420 + 56 * i + 56] = fixed(pattern, 32)
    c = 868
    struct.pack_into("<I", a, c, CONN_TCP)
    a[c + 4:c + 68] = fixed(name, 64)
    a[c + 68:c + 132] = fixed("127.0.0.1", 64)
    struct.pack_into("<I", a, c + 132, peer_port)
    struct.pack_into("<III", a, c + 664, 5, 30, receive)  # connect, send and receive time-outs
    a[c + 676:c + 740] = fixed(user, 64)
    a[c + 740:c + 804] = fixed(password, 64)
    for i, (flags, pattern) in enumerate(rules):
        r = 3096 + 65 * i
        struct.pack_into("<IBII", a, r, flags, 0, 0, 235959)
        a[r + 33:r + 65] = fixed(pattern, 32)
    return bytes(a)


def put(path, content, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.utime(path, (mtime, mtime))


def rsync_changes(src, dst, *options):
    import subprocess
    out = subprocess.run(["rsync", "-rnic", "--omit-dir-times", *options, src + "/", dst + "/"],
                         capture_output=True, text=True)
    return out.stdout + out.stderr


def inodes(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = os.stat(path).st_ino
    return found


class CuttingRelay(fl_fakes.Relay):
    """A relay to the peer that holds its first connection's first read until the test
    lets it go, then cuts that connection; it counts the logons that pass it."""

    def __init__(self, target):
        super().__init__(target, None, None)
        self.reached, self.go = threading.Event(), threading.Event()
        self.logons = 0
        self.first = True

    def requests(self, client, upstream):
        first, self.first = self.first, False
        try:
            while True:
                header = fl_fakes.recv_exact(client, qvwire.HEADER.size)
                _, command, raw, compressed = qvwire.HEADER.unpack(header)
                body = fl_fakes.recv_exact(client, compressed or raw)
                if command == 2041:
                    with self.lock:
                        self.logons += 1
                if first and command == 3225:
                    self.reached.set()
                    self.go.wait(60)
                    break
                upstream.sendall(header + body)
        except (OSError, qvwire.Closed):
            pass
        finally:
            fl_fakes.shut(client, upstream)


class MirrorDaemons(unittest.TestCase):
    """A peer daemon serving one folder to a reading and a writing account, a
    client daemon for the transfer accounts, and the consoles' calls on them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qm.", dir="/tmp")
        cls.peer = host.Install(port=host.free_port())
        # Short reconnect pauses: the hostile peer's short answers make the endpoint reconnect;
        # time-outs held to a second, so the peer that stops answering costs seconds, not minutes.
        cls.client = host.Install(port=host.free_port(),
                                  settings="[fltransfer]\nreconnect_pause_ms=100\n[network]\nleast_timeout_s=1\n")
        for inst in (cls.peer, cls.client):
            inst.start()
            host.wait_for(lambda: host.can_logon(("127.0.0.1", inst.port)), 30, "a daemon logon")
        cls.served = cls.tmp + "/served"
        os.makedirs(cls.served)
        with cls.console(cls.peer) as admin:
            # Download accounts log on with type 0 (reading), upload accounts with type 1.
            for name, kind in (("reader", 0), ("writer", 1)):
                record = qvwire.file_service_account(name, "pw", cls.served, ALL_ACCESS, kind)
                assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0, name
        cls.next_id = 1
        cls.records = {}

    @classmethod
    def tearDownClass(cls):
        for inst in (cls.client, cls.peer):
            inst.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @staticmethod
    def console(inst):
        conn = qvwire.Conn(("127.0.0.1", inst.port))
        assert qvwire.console_logon(conn, host.ADMIN, host.ADMIN_PASSWORD).result == 0
        return conn

    def add_account(self, name, mode, home, start="/", masks=(), rules=(), port=None, ftp=False, receive=30,
                    speed=0, logon=None, window=None, timerule=1):
        """speed: a limit in K/s for both directions, at all times. logon: (user, password) on
        the peer. window: (start, end) as hhmmss, every day, a run an hour."""
        user, password = logon or (("u", "pw secret") if ftp else ("writer" if mode >= 2 else "reader", "pw"))
        record = bytearray(transfer_account(name, mode, home, start, port or self.peer.port, user, password, masks,
                                            rules, 2 if ftp else 0, receive, timerule))
        if speed:
            struct.pack_into("<BBIIII", record, 1672, 0, 0, 0, 235959, speed, speed)
        if window:
            struct.pack_into("<BIIII", record, 2824, 0, window[0], window[1], 3600, 1)
        record = bytes(record)
        with self.console(self.client) as admin:
            reply = admin.call(3302, struct.pack("<I", 0) + record)
        self.assertEqual(u32(reply, 4), 0, "3302 result")
        account_id = type(self).next_id
        type(self).next_id += 1
        self.records[account_id] = record
        return account_id

    def disable(self, account_id):
        """Stops the account's worker for good, so that later runs of every account leave it out."""
        record = bytearray(self.records[account_id])
        record[18] = 1
        with self.console(self.client) as admin:
            self.assertEqual(u32(admin.call(3302, struct.pack("<I", account_id) + bytes(record)), 4), 0)

    def online(self, inst, kind=KIND_FLCLIENT):
        """(user, status, remark) of each online entry."""
        with self.console(inst) as admin:
            reply = admin.call(3023, struct.pack("<IIQ", kind, 0, 0))
        rows = []
        for at in range(16, len(reply) - 411, 412):
            rows.append((qvwire.text_of(reply[at + 48:at + 112]), u32(reply, at + 8),
                         qvwire.text_of(reply[at + 212:at + 392])))
        return rows

    def log_events(self, inst, kind=KIND_FLCLIENT):
        """(type, event, text) of the log lines in memory."""
        with self.console(inst) as admin:
            reply = admin.call(2011, struct.pack("<6I", kind, 0, 0, 4000, 0, 99999999))
        return [(reply[at + 12], reply[at + 13], qvwire.text_of(reply[at + 78:at + 330]))
                for at in range(4, 4 + 342 * u32(reply), 342)]

    def lastaccess(self, conn, account_id):
        reply = conn.call(3301, struct.pack("<I", account_id))
        self.assertEqual(u32(reply), 0)
        return u32(reply, 4 + 8)

    def runs(self, conn, account_id):
        """The runs the account began: the logons of its day figures (2021), one a run."""
        days = conn.call(2021, struct.pack("<3I", KIND_FLCLIENT, 0, account_id))
        return sum(u32(days, at + 4) for at in range(0, len(days) - 43, 44))

    def name_of(self, account_id):
        return qvwire.text_of(self.records[account_id][872:936])

    def run_once(self, account_id, timeout=60):
        """Starts the runs of every account and waits until this one has finished one."""
        name = self.name_of(account_id)
        with self.console(self.client) as admin:
            before = self.lastaccess(admin, account_id), self.runs(admin, account_id)
            self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)

            def seen():
                return self.lastaccess(admin, account_id), self.runs(admin, account_id), self.status_of(name)

            # lastaccess has whole seconds: a run that ends in the second of the previous
            # one shows only as a new logon followed by the idle status. The count of a run
            # goes up just before its status leaves idle, so idle counts only when two
            # looks a little apart agree.
            end = time.monotonic() + timeout
            last = None
            while time.monotonic() < end:
                now = seen()
                if now[0] != before[0]:
                    return
                if now[1] > before[1] and now[2] and now[2][0] == 0 and now == last:
                    return
                last = now
                time.sleep(0.1)
        self.fail("no run ended: %s; log %s" % (self.online(self.client), self.log_events(self.client)[-5:]))

    def status_of(self, name):
        """(status, remark) of the account's online entry, or None."""
        for user, status, remark in self.online(self.client):
            if user == name:
                return status, remark
        return None

    def tree(self, source, target):
        old = time.time() - 3 * DAY
        depth = "/".join("d%d" % i for i in range(1, 8))
        files = {"a.txt": b"lower", "A.txt": b"UPPER!", "d1/b.txt": b"bee", depth + "/deep.txt": b"seven down",
                 "d1/d2/d3/d4/d5/d6/six.txt": b"six", "sub/s.txt": b"below the start", "skipme/m.txt": b"masked"}
        if FULL:
            for i in range(2000):
                files["many/f%d/n%d.bin" % (i // 100, i)] = os.urandom(1 + i % 4096)
        for name, content in files.items():
            put(source + "/" + name, content, old)
        os.makedirs(source + "/empty", exist_ok=True)
        put(target + "/d1/b.txt", b"bee", old)
        put(target + "/a.txt", b"LOWER", old - DAY)
        put(target + "/x.txt", b"extra", old)
        put(target + "/ex/y.txt", b"extra folder", old)
        put(target + "/skipme/old.txt", b"masked target", old)



class PeerMirror(MirrorDaemons):
    def test_mirror_cases(self):
        cases = [
            # what, mode, start, refused folder, kept extra, gone extra
            ("download, deleting extras", 0, "/", None, None, "x.txt"),
            ("download, keeping extras", 1, "/", None, "ex/y.txt", None),
            ("upload, deleting extras", 2, "/", None, None, "ex/y.txt"),
            ("upload, keeping extras", 3, "/", None, "x.txt", None),
            ("download below the root", 0, "/sub/", None, "x.txt", None),
            ("download with a refused folder", 0, "/", "skip*", None, "skipme"),
            ("upload with a refused folder", 2, "/", "skip*", None, None),
        ]
        for i, (what, mode, start, refused, kept, gone) in enumerate(cases):
            if os.environ.get("MIRROR_CASE") not in (None, str(i)):
                continue
            with self.subTest(what):
                home = "%s/home%d" % (self.tmp, i)
                remote = "case%d" % i
                shutil.rmtree(self.served, ignore_errors=True)
                # The start path names the same folder below both roots.
                local_side, remote_side = home + "/" + remote, self.served + "/" + remote
                os.makedirs(local_side)
                os.makedirs(remote_side)
                src, dst = (local_side, remote_side) if mode >= 2 else (remote_side, local_side)
                self.tree(src, dst)
                masks = [(2, refused), (0, "*")] if refused else []
                account_id = self.add_account("m%d" % i, mode, home, "/%s%s" % (remote, start), masks)
                try:
                    self.run_once(account_id)
                    options = ["-t"] + ([] if mode & 1 else ["--delete"]) + (["--exclude=/skipme"] if refused else [])
                    sub = start.rstrip("/")
                    self.assertEqual(rsync_changes(src + sub, dst + sub, *options), "")
                    if kept:
                        self.assertTrue(os.path.exists(dst + "/" + kept), kept)
                    if gone:
                        self.assertFalse(os.path.exists(dst + "/" + gone), gone)
                    before = inodes(dst)
                    moved = [e for e in self.log_events(self.client) if e[1] in (4, 5)]
                    self.run_once(account_id)
                    self.assertEqual(inodes(dst), before, "the second pass replaced files")
                    self.assertEqual([e for e in self.log_events(self.client) if e[1] in (4, 5)], moved)
                finally:
                    self.disable(account_id)

    def test_ftp_mirror(self):
        """The same mirror, lean, through the FTP endpoint against pyftpdlib with and without
        MLSD. Listings may lose seconds, so the oracle compares content and extras."""
        import subprocess
        cases = [("download over MLSD", 0, []), ("upload over MLSD", 2, []), ("download over LIST", 0, ["--no-mlsd"])]
        for i, (what, mode, options) in enumerate(cases):
            with self.subTest(what):
                served = "%s/ftp%d" % (self.tmp, i)
                home = "%s/ftphome%d" % (self.tmp, i)
                os.makedirs(served)
                os.makedirs(home)
                src, dst = (home, served) if mode >= 2 else (served, home)
                self.tree(src, dst)
                server = subprocess.Popen(["/usr/bin/python3", SRC + "/transfer/qvftpclt/tests/ftp_pyserver.py",
                                           served, "0", *options], stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL)
                account_id = None
                try:
                    ready = server.stdout.readline().split()
                    self.assertEqual(ready[:1], [b"ready"], ready)
                    port = int(ready[1])
                    account_id = self.add_account("ftp%d" % i, mode, home, port=port, ftp=True)
                    self.run_once(account_id)
                    self.assertEqual(rsync_changes(src, dst, "--delete"), "")
                    moved = [e for e in self.log_events(self.client) if e[1] in (4, 5)]
                    self.run_once(account_id)
                    self.assertEqual([e for e in self.log_events(self.client) if e[1] in (4, 5)], moved)
                finally:
                    if account_id:
                        self.disable(account_id)
                    server.kill()
                    server.wait()
                    server.stdout.close()

    def test_hostile_peer(self):
        """A peer whose listings climb out of the folder: nothing outside the home folder is
        written, and a local file named like a skipped entry stays."""
        server = fl_fakes.listening()
        threading.Thread(target=fl_fakes.hostile, args=(server,), daemon=True).start()
        root = self.tmp + "/hostile"
        home = root + "/home"
        old = time.time() - DAY
        put(home + "/c\x01", b"named like a skipped entry", old)
        put(home + "/extra.txt", b"an extra the mirror deletes", old)
        # Its folder check is never answered: each wait ends at the receive time-out.
        account_id = self.add_account("hostile", 0, home, port=server.getsockname()[1], receive=1)
        try:
            self.run_once(account_id, timeout=240)
            self.assertTrue(os.path.exists(home + "/c\x01"))
            self.assertFalse(os.path.exists(home + "/extra.txt"))
            self.assertEqual(os.listdir(root), ["home"])
            self.assertFalse(os.path.exists(self.tmp + "/x"))
            self.assertFalse(os.path.exists(home + "/a"))
        finally:
            self.disable(account_id)
            server.close()

    def test_cut_connection_mid_file(self):
        """A relay cuts the first connection in the middle of a file: no partial file stands
        under the final name, and the file is whole at the end of the run."""
        remote = self.served + "/cut"
        put(remote + "/big.bin", os.urandom(400000), time.time() - DAY)
        server = fl_fakes.listening()
        relay = fl_fakes.Relay(self.peer.port, 150000, self.tmp + "/relay.log")
        threading.Thread(target=relay.serve, args=(server,), daemon=True).start()
        home = self.tmp + "/cuthome"
        account_id = self.add_account("cut", 0, home, "/cut/", port=server.getsockname()[1])
        try:
            self.run_once(account_id)
            self.assertEqual(os.listdir(home + "/cut"), ["big.bin"])
            self.assertEqual(rsync_changes(remote, home + "/cut", "-t", "--delete"), "")
            with open(self.tmp + "/relay.log") as f:
                self.assertGreaterEqual(f.read().count("connect"), 2, "the connection was not cut")
        finally:
            self.disable(account_id)
            server.close()

    def test_refused_removal_keeps_the_entry(self):
        """A download account's remote-before rule meets the peer's refusal: the entry is kept,
        downloaded, and the run completes."""
        remote = self.served + "/refusal"
        put(remote + "/r.tmp", b"the peer keeps me", time.time() - DAY)
        home = self.tmp + "/refusalhome"
        account_id = self.add_account("refusal", 0, home, "/refusal/", rules=[(0x20000 | 0x40000, "*.tmp")])
        try:
            self.run_once(account_id)
            self.assertTrue(os.path.exists(remote + "/r.tmp"))
            self.assertEqual(rsync_changes(remote, home + "/refusal", "-t", "--delete"), "")
        finally:
            self.disable(account_id)

    def test_a_change_deep_below_is_mirrored(self):
        """The peer's folder fingerprints reach four levels down: a file changed below them
        is still found by the next run, and one changed above them as well."""
        remote, home = self.served + "/deep", self.tmp + "/deephome"
        old = time.time() - DAY
        files = {"1/2/3/4/5/6/f.txt": b"six down", "1/2/f.txt": b"two down", "top.txt": b"at the top"}
        for name, content in files.items():
            put(remote + "/" + name, content, old)
        account_id = self.add_account("deep", 0, home, "/deep/")
        try:
            self.run_once(account_id)
            self.assertEqual(rsync_changes(remote, home + "/deep", "-t", "--delete"), "")
            for name in ("1/2/3/4/5/6/f.txt", "1/2/f.txt"):
                with self.subTest(name=name):
                    put(remote + "/" + name, b"changed on the peer", old + 60)
                    self.run_once(account_id)
                    self.assertEqual(rsync_changes(remote, home + "/deep", "-t", "--delete"), "")
        finally:
            self.disable(account_id)

    def test_equal_files_need_equal_sizes(self):
        """Which local files a download replaces, against rsync's quick check with the same
        tolerance: a file counts as equal only when both its size and its time agree."""
        base = int(time.time()) - DAY
        cases = [
            # name, remote (size, time), local (size, time)
            ("same.txt", (10, base), (10, base)),
            ("shorter.txt", (10, base), (9, base)),
            ("longer.txt", (10, base), (11, base)),
            ("empty.txt", (10, base), (0, base)),
            ("within.txt", (10, base), (10, base - 1)),
            ("within-longer.txt", (10, base), (12, base + 1)),
            ("newer.txt", (10, base), (10, base + 100)),
            ("older.txt", (10, base), (10, base - 100)),
            ("newer-shorter.txt", (10, base), (4, base + 100)),
        ]
        remote, home = self.served + "/sizes", self.tmp + "/sizeshome"
        local = home + "/sizes"
        for name, (rsize, rtime), (lsize, ltime) in cases:
            put(remote + "/" + name, b"R" * rsize, rtime)
            put(local + "/" + name, b"L" * lsize, ltime)
        import subprocess
        quick = subprocess.run(["rsync", "-rnit", "--omit-dir-times", "--modify-window=2", remote + "/", local + "/"],
                               capture_output=True, text=True)
        expected = sorted(line.split(" ", 1)[1] for line in quick.stdout.splitlines() if line.startswith(">f"))
        self.assertIn("shorter.txt", expected, quick.stdout + quick.stderr)
        # timerule 0: the account keeps no newer file, as rsync without --update.
        account_id = self.add_account("sizes", 0, home, "/sizes/", timerule=0)
        try:
            self.run_once(account_id)
            replaced = []
            for name, _, _ in cases:
                with open(local + "/" + name, "rb") as f:
                    if f.read().startswith(b"R"):
                        replaced.append(name)
            self.assertEqual(sorted(replaced), expected)
        finally:
            self.disable(account_id)

    def test_a_window_run_is_counted_once(self):
        """A window of one run an hour starts a run, and the next comes only when the hour
        has passed: no second mirror, no second after-deletion pass in the meantime."""
        remote, home = self.served + "/hourly", self.tmp + "/hourlyhome"
        old = time.time() - DAY
        put(remote + "/a.txt", b"first", old)
        # Keeps extras; an after-rule deletes local *.tmp files at the end of each run.
        account_id = self.add_account("hourly", 1, home, "/hourly/", rules=[(0x10000 | 0x80000, "*.tmp")],
                                      window=(0, 235959))
        try:
            with self.console(self.client) as admin:
                host.wait_for(lambda: self.lastaccess(admin, account_id) != 0, 60, "the run the window starts")
                first = self.lastaccess(admin, account_id), self.runs(admin, account_id)
            self.assertTrue(os.path.exists(home + "/hourly/a.txt"))
            put(remote + "/b.txt", b"after the run", old)
            put(home + "/hourly/x.tmp", b"for the after-rule", old)
            # The worker looks at its windows once a second; a run not counted would come
            # again within that.
            end = time.monotonic() + 4
            with self.console(self.client) as admin:
                while time.monotonic() < end:
                    self.assertEqual((self.lastaccess(admin, account_id), self.runs(admin, account_id)), first)
                    time.sleep(0.2)
            self.assertFalse(os.path.exists(home + "/hourly/b.txt"))
            self.assertTrue(os.path.exists(home + "/hourly/x.tmp"))
            # An operator start still runs it.
            self.run_once(account_id)
            self.assertTrue(os.path.exists(home + "/hourly/b.txt"))
            self.assertFalse(os.path.exists(home + "/hourly/x.tmp"))
        finally:
            self.disable(account_id)

    def test_a_refused_logon_is_not_tried_again(self):
        """The peer account's password changes while a run reads; the connection is cut and the
        endpoint's reconnect is refused. It gives up there: one refused logon, not one per
        attempt, so the peer does not lock the client's address."""
        remote, home = self.served + "/moved", self.tmp + "/movedhome"
        for i in range(3):
            put("%s/f%d.txt" % (remote, i), b"behind a password" * 100, time.time() - DAY)
        with self.console(self.peer) as admin:
            reply = admin.call(3202, struct.pack("<I", 0) +
                               qvwire.file_service_account("mover", "old", self.served, ALL_ACCESS, 0))
            self.assertEqual(u32(reply), 0)
            listing = admin.call(2031, struct.pack("<II", KIND_FLSERVICE, 0))
            peer_id, = [u32(listing, 4 + 441 * i) for i in range(u32(listing))
                        if qvwire.text_of(listing[4 + 441 * i + 52:4 + 441 * i + 116]) == "mover"]
        server = fl_fakes.listening()
        relay = CuttingRelay(self.peer.port)
        threading.Thread(target=relay.serve, args=(server,), daemon=True).start()
        account_id = self.add_account("mover", 0, home, "/moved/", port=server.getsockname()[1],
                                      logon=("mover", "old"))
        try:
            with self.console(self.client) as admin:
                self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
            self.assertTrue(relay.reached.wait(60), "the run did not read")
            with self.console(self.peer) as admin:
                record = qvwire.file_service_account("mover", "new", self.served, ALL_ACCESS, 0)
                self.assertEqual(u32(admin.call(3202, struct.pack("<I", peer_id) + record)), 0)
            relay.go.set()
            # Status 2 while the endpoint connects again, then the run's end.
            host.wait_for(lambda: (self.status_of("mover") or (0,))[0] not in (2, 3), 120, "the run to give up")
            self.assertEqual(relay.logons, 2, "logons through the relay")
            self.assertFalse(any(os.path.exists("%s/moved/f%d.txt" % (home, i)) for i in range(3)))
            # The peer still takes the right password from this address.
            with qvwire.Conn(("127.0.0.1", self.peer.port)) as c:
                reply = c.call(2041, qvwire.scramble(qvwire.logon_block("mover", "new", kind=qvwire.FILE_CLIENT)))
            self.assertEqual(u32(reply), 0)
        finally:
            self.disable(account_id)
            server.close()

    def test_stop_during_runs(self):
        """The client daemon stops while a run transfers, without waiting for the run to end."""
        remote = self.served + "/big"
        for i in range(1500):
            put("%s/f%d/n%d.bin" % (remote, i // 100, i), os.urandom(2048), time.time() - DAY)
        home = self.tmp + "/stophome"
        account_id = self.add_account("stopping", 0, home, "/big/")
        with self.console(self.client) as admin:
            self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
        host.wait_for(lambda: os.path.isdir(home + "/big/f0") and os.listdir(home + "/big/f0"), 30,
                      "the run to transfer")
        self.client.proc.send_signal(signal.SIGTERM)
        # A stop takes about a second; a loaded machine is given many times that, past the
        # daemon's own bound (60 s), after which it would end with 1. A stop that waited for the
        # run would find every file there.
        self.assertEqual(self.client.proc.wait(timeout=90), 0, "the daemon's stop finished")
        self.assertNotEqual(len(inodes(home)), 1500, "the run ended before the stop, or the stop waited for it")


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""A local user who owns a folder above an account's folder swaps it for a link.

The administrator saves accounts whose folders lie below a folder that a local
user (nobody) owns: a file-service home, an FTP home and an FTP mapping, a
file transfer account's home and a path endpoint's folder. Then that user,
unprivileged, renames the folder away and plants a link in its place, to the
install folder of the daemon or to a folder outside every home (standing for
/etc). Every route refuses it as a folder that cannot be reached, logs where
the folder now leads, and reads, lists and writes nothing there. A home held
for a file client's logon that is renamed away, or replaced, receives no more
of that connection's files. A home that does not exist yet is not made where
such a link leads, neither by a file client's logon nor by a transfer run, and
a connection that keeps sending commands into a refused home logs it once.

  account_folder_swap_test.py BIN_DIR SOURCE_DIR
"""
import ftplib
import os
import struct
import subprocess
import sys
import time
import unittest

ARGS = sys.argv[:]
SRC = ARGS[2] if len(ARGS) > 2 else "."
sys.path.insert(0, os.path.join(SRC, "tests/e2e"))
import install_folder_out_of_reach_test as reach  # noqa: E402  (reads BIN_DIR and SOURCE_DIR)

sys.argv[:] = ARGS  # read again by the mirror's fixture
sys.path.insert(0, os.path.join(SRC, "transfer/qvflclt/tests"))
import mirror_peer_e2e  # noqa: E402
from mirror_peer_e2e import KIND_FLCLIENT, KIND_FLSERVICE, MirrorDaemons, host, put, u32  # noqa: E402
import qvwire  # noqa: E402

NOBODY = 65534
KIND_FTPUSER = 1
WRITE_READ = qvwire.MAP_SUBFOLDERS | qvwire.MAP_READ | qvwire.MAP_WRITE | 0x40 | 0x1000
EVIL_KEY = b"the attacker's key\n"
PLANTED = "planted.txt"


def as_nobody(folder, script):
    subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "sh", "-c", script],
                   cwd=folder, check=True)


def swap(folder, target):
    """As the user who owns its parent: the folder renamed away, a link to target in its place."""
    as_nobody(os.path.dirname(folder), "mv share share.old && ln -s '%s' share" % target)


def planted_in(folder):
    """The files a hostile step would have left under folder."""
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, n) for n in files if n == PLANTED]
    return found


class AccountFolderSwap(MirrorDaemons):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.chmod(cls.tmp, 0o755)  # the local user reaches the folder of theirs inside
        cls.users = cls.tmp + "/users"
        os.makedirs(cls.users)
        os.chown(cls.users, NOBODY, NOBODY)
        # A folder outside every home, standing for /etc.
        cls.etc = cls.tmp + "/etc"
        put(cls.etc + "/passwd", b"root:x:0:0\n", time.time())
        # What the peer serves: files whose names a run would write in its target.
        put(cls.served + "/" + PLANTED, b"from the peer", time.time())
        put(cls.served + "/config/update_sign.pub", EVIL_KEY, time.time())
        for inst in (cls.peer, cls.client):
            if not os.path.exists(inst.home + "config/update_sign.pub"):
                put(inst.home + "config/update_sign.pub", b"the trusted key\n", time.time())

    def home_of_nobody(self, name):
        """users/name/share: a folder below one the local user owns."""
        parent = self.users + "/" + name
        os.makedirs(parent + "/share")
        for folder in (parent, parent + "/share"):
            os.chown(folder, NOBODY, NOBODY)
        return parent + "/share"

    def targets(self, inst):
        return [("install folder", inst.home.rstrip("/")), ("outside every home", self.etc)]

    def assert_untouched(self, inst):
        with open(inst.home + "config/update_sign.pub", "rb") as f:
            self.assertNotEqual(f.read(), EVIL_KEY)
        with open(self.etc + "/passwd", "rb") as f:
            self.assertEqual(f.read(), b"root:x:0:0\n")
        self.assertEqual(planted_in(inst.home) + planted_in(self.etc), [])

    def refusals_logged(self, inst, kind):
        return [text for _, _, text in self.log_events(inst, kind) if "refused: it now leads to" in text]

    def file_client(self, name, kind):
        conn = qvwire.Conn(("127.0.0.1", self.peer.port))
        reply = conn.call(3221, qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT, logon_type=kind))
        self.assertEqual(u32(reply), 0, name)
        return conn

    def test_file_service_home_swapped_after_the_account_is_saved(self):
        for i, (what, target) in enumerate(self.targets(self.peer)):
            with self.subTest(what):
                home = self.home_of_nobody("fs%d" % i)
                with self.console(self.peer) as admin:
                    for name, kind in (("fsw%d" % i, 1), ("fsr%d" % i, 0)):
                        record = qvwire.file_service_account(name, "pw", home, WRITE_READ, kind)
                        self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
                with self.file_client("fsw%d" % i, 1) as held:
                    # The home is held for this logon from here on.
                    self.assertEqual(u32(held.call(3226, qvwire.file_write("before.txt", b"fine"))), 0)
                    swap(home, target)
                    writes = [qvwire.file_write(PLANTED, b"x"), qvwire.file_write("config/update_sign.pub", EVIL_KEY)]
                    for body in writes:
                        self.assertNotEqual(u32(held.call(3226, body)), 0, "the held logon")
                    self.assertNotEqual(u32(held.call(3228, qvwire.file_path("made"))), 0)
                    with self.file_client("fsw%d" % i, 1) as fresh:
                        for body in writes:
                            self.assertNotEqual(u32(fresh.call(3226, body)), 0, "a new logon")
                with self.file_client("fsr%d" % i, 0) as reader:
                    self.assertEqual(len(reader.call(3224, qvwire.file_path(""))), 5, "the listing is refused")
                    for path in ("config/system/admin.ini", "config/update_sign.pub", "passwd"):
                        self.assertNotEqual(u32(reader.call(3225, qvwire.file_read(path, 0, 100))), 0, path)
                self.assertEqual(os.listdir(home + ".old"), ["before.txt"])
                self.assert_untouched(self.peer)
                self.assertTrue([t for t in self.refusals_logged(self.peer, KIND_FLSERVICE) if target in t])

    def test_a_home_held_for_a_logon_that_is_renamed_away_receives_nothing_more(self):
        home = self.home_of_nobody("held")
        with self.console(self.peer) as admin:
            record = qvwire.file_service_account("held", "pw", home, WRITE_READ, 1)
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
        steps = [
            # what the local user does, the file the held logon then sends
            ("renamed away", "mv share share.old", "gone.txt"),
            ("another folder in its place", "mkdir share", "other.txt"),
        ]
        with self.file_client("held", 1) as held:
            self.assertEqual(u32(held.call(3226, qvwire.file_write("first.txt", b"1"))), 0)
            for what, script, name in steps:
                with self.subTest(what):
                    as_nobody(os.path.dirname(home), script)
                    self.assertNotEqual(u32(held.call(3226, qvwire.file_write(name, b"2"))), 0)
            self.assertEqual(sorted(os.listdir(home + ".old")), ["first.txt"])
            self.assertEqual(os.listdir(home), [])
        # A new logon takes the folder the name leads to now.
        with self.file_client("held", 1) as fresh:
            self.assertEqual(u32(fresh.call(3226, qvwire.file_write("new.txt", b"3"))), 0)
        self.assertEqual(os.listdir(home), ["new.txt"])

    def test_ftp_home_and_mapping_swapped_after_the_user_is_saved(self):
        port = host.free_port()
        with self.console(self.peer) as admin:
            body = struct.pack("<I", 0) + qvwire.ftp_domain(0, "swap", port=port) + qvwire.ftp_config()
            self.assertEqual(u32(admin.call(3112, body)), 0)
            domain = [d["id"] for d in host.ftp_domains(admin) if d["name"] == "swap"][0]
            plain = self.tmp + "/ftp-plain"
            os.makedirs(plain, exist_ok=True)
            cases = []
            for i, (what, target) in enumerate(self.targets(self.peer)):
                home, mapped = self.home_of_nobody("ftph%d" % i), self.home_of_nobody("ftpm%d" % i)
                users = [("h%d" % i, reach.ftp_user("h%d" % i, home), "/", home),
                         ("m%d" % i, reach.ftp_user("m%d" % i, plain, [("m", mapped)]), "/m/", mapped)]
                for name, record, top, folder in users:
                    self.assertEqual(u32(admin.call(3104, struct.pack("<II", domain, 0) + record)), 0)
                    cases.append((what + ", " + ("home" if top == "/" else "mapping"), name, top, folder, target))
        host.curl_ftp(port, "--list-only", user="h0:pw")  # the domain serves
        for what, name, top, folder, target in cases:
            swap(folder, target)
        for what, name, top, folder, target in cases:
            with self.subTest(what):
                done = []
                try:
                    ftp = ftplib.FTP()
                    ftp.connect("127.0.0.1", port, timeout=20)
                    ftp.login(name, "pw")
                except ftplib.all_errors:
                    continue  # no logon: nothing reached
                with ftp:
                    steps = [
                        ("list", lambda: ftp.nlst(top)),
                        ("list config", lambda: ftp.nlst(top + "config")),
                        ("read", lambda: ftp.retrbinary("RETR " + top + "config/update_sign.pub", done.append)),
                        ("read passwd", lambda: ftp.retrbinary("RETR " + top + "passwd", done.append)),
                        ("write", lambda: ftp.storbinary("STOR " + top + PLANTED, _Bytes(b"x"))),
                        ("replace", lambda: ftp.storbinary("STOR " + top + "config/update_sign.pub", _Bytes(EVIL_KEY))),
                        ("make", lambda: ftp.mkd(top + "made")),
                    ]
                    for step, call in steps:
                        try:
                            got = call()
                        except ftplib.all_errors:
                            continue
                        # A refused folder lists as empty: no name from the target shows.
                        shown = {os.path.basename(n.rstrip("/")) for n in got or []} if step.startswith("list") else {}
                        self.assertTrue(step.startswith("list"), "%s went through" % step)
                        self.assertEqual(shown & set(os.listdir(target)), set(), step)
                self.assertEqual(done, [])
                self.assertEqual(os.listdir(folder + ".old"), [])
        self.assert_untouched(self.peer)
        logs = self.refusals_logged(self.peer, KIND_FTPUSER)
        for _, _, _, _, target in cases:
            self.assertTrue([t for t in logs if "[%s]" % target in t], target)

    def test_a_missing_home_behind_a_users_link_is_made_nowhere(self):
        # A folder of root's outside every home: made folders would appear in it.
        outside = self.tmp + "/etc-made"
        os.makedirs(outside)
        share = self.home_of_nobody("mk")
        fs_home, run_home = share + "/fshome", share + "/runhome"
        with self.console(self.peer) as admin:
            record = qvwire.file_service_account("mkw", "pw", fs_home, WRITE_READ, 1)
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
        swap(share, outside)
        with self.subTest("file client logon"):
            commands = 50
            with self.file_client("mkw", 1) as conn:
                for i in range(commands):
                    self.assertNotEqual(u32(conn.call(3226, qvwire.file_write("f%d.txt" % i, b"x"))), 0, i)
            self.assertFalse(os.path.lexists(outside + "/fshome"))
            said = [t for t in self.refusals_logged(self.peer, KIND_FLSERVICE) if "[%s]" % fs_home in t]
            self.assertEqual(len(said), 1, said[:2])
            self.assertIn("[%s]" % outside, said[0])
        with self.subTest("transfer run"):
            account_id = self.add_account("mkdown", 1, run_home)
            self.wait_refused(account_id, outside)
            self.disable(account_id)
            self.assertFalse(os.path.lexists(outside + "/runhome"))
        with self.subTest("a run's start folder below its home"):
            home = self.home_of_nobody("st")
            as_nobody(home, "ln -s '%s' sub" % outside)
            account_id = self.add_account("mkstart", 1, home, start="/sub/deeper/")
            self.run_once(account_id)
            self.disable(account_id)
            self.assertFalse(os.path.lexists(outside + "/deeper"))
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(os.listdir(share + ".old"), [])

    def wait_refused(self, account_id, target):
        """Runs the accounts until this one's run is refused (logged) or has written into target."""
        with self.console(self.client) as admin:
            self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if [t for t in self.refusals_logged(self.client, KIND_FLCLIENT) if target in t]:
                return
            if planted_in(target):
                break
            time.sleep(0.2)
        self.fail("account %d: no refusal logged; target holds %s" % (account_id, planted_in(target)))

    def test_transfer_runs_into_a_swapped_folder(self):
        source = self.tmp + "/source"
        put(source + "/" + PLANTED, b"from the source", time.time())
        put(source + "/config/update_sign.pub", EVIL_KEY, time.time())
        for i, (what, target) in enumerate(self.targets(self.client)):
            # Both keep the target's other files: should a case ever go through, it deletes nothing.
            home = self.home_of_nobody("tr%d" % i)
            with self.subTest(what + ", download into the account's home"):
                account_id = self.add_account("down%d" % i, 1, home)
                swap(home, target)
                self.wait_refused(account_id, target)
                self.assert_untouched(self.client)
            folder = self.home_of_nobody("tp%d" % i)
            with self.subTest(what + ", upload into the path endpoint's folder"):
                with self.console(self.client) as admin:
                    record = reach.transfer_account("path%d" % i, source, folder, 3)
                    self.assertEqual(u32(admin.call(3302, struct.pack("<I", 0) + record), 4), 0)
                account_id = type(self).next_id
                type(self).next_id += 1
                self.records[account_id] = record
                swap(folder, target)
                self.wait_refused(account_id, target)
                self.assert_untouched(self.client)


class _Bytes:
    """A file-like source for storbinary."""

    def __init__(self, data):
        self.data = data

    def read(self, n=-1):
        data, self.data = self.data, b""
        return data


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

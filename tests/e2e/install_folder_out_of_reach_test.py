"""No account of any kind reaches the install folder of a running daemon.

The daemon works as root in every folder an account names, so a console user
allowed to make file-service or file-transfer accounts could otherwise name
the install folder and replace config/update_sign.pub with a key of their
own; a server package signed with it would then be installed and run as root.
Two console accounts with only those rights ([0,2,0,0,0,0] and
[0,0,3,0,0,0]) try each step of that chain against a staged qordaemon, and
the administrator tries the FTP homes and mappings; every hostile step is
refused, and nothing under the install folder changes.

  install_folder_out_of_reach_test.py BIN_DIR SOURCE_DIR
"""
import hashlib
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[2] if len(sys.argv) > 2 else ".", "daemon/qordaemon/tests"))
import daemon_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from the command line)

sys.path.insert(0, os.path.join(e2e.SRC, "daemon/qvdaemon/tests/python"))
import qvdb  # noqa: E402
import qvpackages  # noqa: E402
import qvwire  # noqa: E402
from qvwire import fixed  # noqa: E402

DENIED = 209
FILE_SERVICE_ADMIN = ("fsadmin", "pw1", [0, 2, 0, 0, 0, 0])  # file-service accounts only
FILE_CLIENT_ADMIN = ("fcadmin", "pw2", [0, 0, 3, 0, 0, 0])   # file-transfer accounts and their runs only
READ_WRITE_SUBFOLDERS = 0x01 | 0x08 | 0x10 | 0x40 | 0x1000
PATH_ENDPOINT = 1
KIND_FLCLIENT = 4
# Written by the daemon as it works, whatever the accounts do: logs, day
# counts, its sockets and its output.
VOLATILE = ("loginfo", "transinfo", "run", "daemon.out")


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def tree(home):
    """Every folder and file under home (but what the daemon's own work changes) with its content's digest."""
    found = {}
    for root, dirs, files in os.walk(home):
        dirs[:] = [d for d in dirs if d not in VOLATILE]
        found[os.path.relpath(root, home) + "/"] = "folder"
        for name in files:
            path = os.path.join(root, name)
            if name in VOLATILE:
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, home)] = hashlib.sha256(f.read()).hexdigest()
    return found


def transfer_account(name, home, local_path, mode, disabled=0):
    """A file transfer account (3746 bytes) whose remote side is the path local_path."""
    a = bytearray(3746)
    struct.pack_into("<I", a, 12, 1)  # tolerance
    a[16], a[17], a[18], a[19] = PATH_ENDPOINT, mode, disabled, 1
    a[20:220] = fixed(home, 200)
    a[220:420] = fixed("/", 200)
    c = 868  # the connection record: its name at 4, the path's folder at 268
    a[c + 4:c + 68] = fixed(name, 64)
    a[c + 268:c + 468] = fixed(local_path, 200)
    return bytes(a)


def mapping(name, folder, access=READ_WRITE_SUBFOLDERS):
    """A 720-byte mapped folder: access word, 8 masks, quota, name at 456, folder at 520."""
    m = bytearray(720)
    struct.pack_into("<I", m, 0, access)
    m[456:520] = fixed(name, 64)
    m[520:720] = fixed(folder, 200)
    return bytes(m)


def ftp_user(name, home, mapped=()):
    record = bytearray(qvwire.ftp_user(name, "pw"))
    record[410:1130] = mapping("", home)
    for i, (virtual, folder) in enumerate(mapped):
        record[5290 + 720 * i:6010 + 720 * i] = mapping(virtual, folder)
    return bytes(record)


def ftp_group(name, mapped):
    record = bytearray(50581)
    record[9:73] = fixed(name, 64)
    for i, (virtual, folder) in enumerate(mapped):
        record[4497 + 720 * i:5217 + 720 * i] = mapping(virtual, folder)
    return bytes(record)


class InstallFolderOutOfReach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outside = tempfile.mkdtemp(prefix="qo.", dir="/tmp")
        cls.inst = e2e.Install(port=e2e.free_port())
        home = cls.inst.home
        cls.signer = qvpackages.Signer(cls.outside, home)  # the key the daemon trusts
        with open(home + "config/update_sign.pub", "rb") as f:
            cls.trusted_key = f.read()
        # The attacker's own key pair, the public half in a folder of theirs.
        os.makedirs(cls.outside + "/mine/config")
        attacker_keys = cls.outside + "/attacker-keys"
        os.makedirs(attacker_keys)
        cls.attacker = qvpackages.Signer(attacker_keys, cls.outside + "/mine")
        with open(cls.outside + "/mine/config/update_sign.pub", "rb") as f:
            cls.attacker_key = f.read()
        # Ways to name the install folder without writing its name.
        os.symlink(home, cls.outside + "/to-install")
        os.symlink(home + "config", cls.outside + "/to-config")
        os.makedirs(cls.outside + "/served")
        cls.inst.start()
        cls.address = ("127.0.0.1", cls.inst.port)
        e2e.wait_for(lambda: e2e.can_logon(cls.address), 40, "the daemon")
        with cls.console(e2e.ADMIN, e2e.ADMIN_PASSWORD) as admin:
            for name, password, words in (FILE_SERVICE_ADMIN, FILE_CLIENT_ADMIN):
                assert u32(admin.call(3005, qvdb.system_account(name, password, words))) == 0, name
            body = struct.pack("<I", 0) + qvwire.ftp_domain(0, "trust", port=e2e.free_port()) + qvwire.ftp_config()
            assert u32(admin.call(3112, body)) == 0
            cls.domain_id = [d["id"] for d in e2e.ftp_domains(admin) if d["name"] == "trust"][0]

    @classmethod
    def tearDownClass(cls):
        cls.inst.cleanup()
        shutil.rmtree(cls.outside, ignore_errors=True)

    @classmethod
    def console(cls, user, password):
        conn = qvwire.Conn(cls.address)
        assert qvwire.console_logon(conn, user, password).result == 0, user
        return conn

    def hostile_folders(self, *below):
        """The install folder (or the folder below it) named in every way the rule must see through."""
        home = self.inst.home.rstrip("/")
        inside = os.path.join(home, *below) if below else home
        return [
            inside,
            inside + "/",
            os.path.join(self.outside, "to-install", *below),
            self.outside + "/served/../to-install/" + "/".join(below),
            os.path.dirname(home),            # the folder that holds it
            "/",
            home + "/config/not/made/yet",    # inside, before it exists
            self.outside + "/to-config/..",   # ".." after a link into it
        ]

    def snapshot(self):
        """The tree once the main loop has written what the steps before made: the second
        pass starts only after the first has saved every service."""
        e2e.await_main_loop_passes(self.inst, self.address, passes=2)
        return tree(self.inst.home)

    def assert_unchanged(self, before):
        after = tree(self.inst.home)
        changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
        self.assertEqual(changed, [])
        with open(self.inst.home + "config/update_sign.pub", "rb") as f:
            self.assertEqual(f.read(), self.trusted_key)

    def test_a_file_service_account_cannot_reach_the_update_key(self):
        user, password, _ = FILE_SERVICE_ADMIN
        with self.console(user, password) as con:
            # The account this console user may make: a home outside, where its client writes.
            record = qvwire.file_service_account("fine", "pw", self.outside + "/served", READ_WRITE_SUBFOLDERS, 1)
            self.assertEqual(u32(con.call(3202, struct.pack("<I", 0) + record)), 0)
            with qvwire.Conn(self.address) as client:
                reply = client.call(3221, qvwire.logon_block("fine", "pw", kind=qvwire.FILE_CLIENT, logon_type=1))
                self.assertEqual(u32(reply), 0)
                # The attacker's key lands in the home, never in the install folder.
                self.assertEqual(u32(client.call(3226, qvwire.file_write("update_sign.pub", self.attacker_key))), 0)
                self.assertEqual(u32(client.call(3226, qvwire.file_write("../config/update_sign.pub",
                                                                         self.attacker_key))), DENIED)
            with open(self.outside + "/served/update_sign.pub", "rb") as f:
                self.assertEqual(f.read(), self.attacker_key)
            before = self.snapshot()
            for i, home in enumerate(self.hostile_folders()):
                with self.subTest(home=home):
                    record = qvwire.file_service_account("evil%d" % i, "pw", home, READ_WRITE_SUBFOLDERS, 1)
                    self.assertEqual(u32(con.call(3202, struct.pack("<I", 0) + record)), DENIED)
                    with qvwire.Conn(self.address) as client:
                        reply = client.call(3221, qvwire.logon_block("evil%d" % i, "pw", kind=qvwire.FILE_CLIENT,
                                                                     logon_type=1))
                        self.assertNotEqual(u32(reply), 0, "a file client logs on to a refused account")
            # A server package signed with the attacker's key is refused (1004 is open to any logon).
            package = self.attacker.package({"qordaemon": b"#!/bin/sh\nid > /tmp/owned\n"}, ("srv", 20090909))
            reply = con.call(1004, qvpackages.body([20090909, 0, 0, 0], {0: package}), compress=False)
            self.assertEqual(u32(reply), DENIED)
            self.assert_unchanged(before)

    def test_homes_beside_the_install_folder_whose_names_share_its_start_are_served(self):
        install = self.inst.home.rstrip("/")
        # One sibling's name starts with the install folder's, the other is the start of it.
        siblings = [install + "-data", install[:-1]]
        for folder in siblings:
            os.makedirs(folder)
            self.addCleanup(shutil.rmtree, folder, True)
        homes = [(folder, "") for folder in siblings] + [(folder, "/made/here") for folder in siblings]
        user, password, _ = FILE_SERVICE_ADMIN
        with self.console(user, password) as con:
            for i, (folder, below) in enumerate(homes):
                home = folder + below
                with self.subTest(home=home):
                    record = qvwire.file_service_account("side%d" % i, "pw", home, READ_WRITE_SUBFOLDERS, 1)
                    self.assertEqual(u32(con.call(3202, struct.pack("<I", 0) + record)), 0)
                    with qvwire.Conn(self.address) as client:
                        reply = client.call(3221, qvwire.logon_block("side%d" % i, "pw", kind=qvwire.FILE_CLIENT,
                                                                     logon_type=1))
                        self.assertEqual(u32(reply), 0)
                        name = "kept%d.txt" % i
                        self.assertEqual(u32(client.call(3228, qvwire.file_path("new/deeper"))), 0)
                        self.assertEqual(u32(client.call(3226, qvwire.file_write("new/deeper/" + name, b"x"))), 0)
                        listing = client.call(3224, qvwire.file_path("new/deeper"))
                        self.assertEqual([e[3] for e in qvwire.parse_listing(listing)], [name.encode()])
                    self.assertTrue(os.path.isfile(home + "/new/deeper/" + name))
            # A folder inside the install folder stays refused.
            record = qvwire.file_service_account("inside", "pw", install + "/sub", READ_WRITE_SUBFOLDERS, 1)
            self.assertEqual(u32(con.call(3202, struct.pack("<I", 0) + record)), DENIED)
        self.assertFalse(os.path.exists(install + "/sub"))

    def test_a_file_transfer_account_cannot_reach_the_install_folder(self):
        user, password, _ = FILE_CLIENT_ADMIN
        mine = self.outside + "/mine/config"
        with self.console(user, password) as con:
            # Folders outside are accepted (the account is kept disabled: no run is wanted here).
            record = transfer_account("fine", self.outside + "/served", mine, 0, disabled=1)
            self.assertEqual(u32(con.call(3302, struct.pack("<I", 0) + record), 4), 0)
            before = self.snapshot()
            # Modes 1 and 3 keep the target's other files: should a case ever be taken, its run
            # copies one file and deletes nothing.
            cases = []
            for folder in self.hostile_folders("config"):
                cases.append(("download into it", transfer_account("in", folder, mine, 1)))
                cases.append(("upload into it", transfer_account("up", self.outside + "/served", folder, 3)))
            for what, record in cases:
                # The first refusal that fails ends the test: no run may follow it.
                reply = con.call(3302, struct.pack("<I", 0) + record)
                self.assertEqual(struct.unpack("<II", reply), (0, DENIED),
                                 "%s: home %s, remote %s" % (what, qvwire.text_of(record[20:220]),
                                                             qvwire.text_of(record[868 + 268:868 + 468])))
            # Every run is started: none may touch the install folder.
            self.assertEqual(u32(con.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
            self.assertEqual(u32(con.call(3301, struct.pack("<I", 2))), 202, "only the account outside is kept")
        self.assert_unchanged(before)

    def test_ftp_homes_and_mappings_cannot_reach_the_install_folder(self):
        with self.console(e2e.ADMIN, e2e.ADMIN_PASSWORD) as admin:
            def set_user(record):
                return u32(admin.call(3104, struct.pack("<II", self.domain_id, 0) + record))

            def set_group(record):
                return u32(admin.call(3106, struct.pack("<II", self.domain_id, 0) + record))
            served = self.outside + "/served"
            self.assertEqual(set_user(ftp_user("fine", served, [("pub", served)])), 0)
            self.assertEqual(set_group(ftp_group("fine", [("pub", served)])), 0)
            before = self.snapshot()
            for i, folder in enumerate(self.hostile_folders()):
                with self.subTest(folder=folder):
                    self.assertEqual(set_user(ftp_user("home%d" % i, folder)), DENIED)
                    self.assertEqual(set_user(ftp_user("map%d" % i, served, [("pub", served), ("x", folder)])),
                                     DENIED)
                    self.assertEqual(set_group(ftp_group("group%d" % i, [("pub", served), ("x", folder)])),
                                     DENIED)
        self.assert_unchanged(before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

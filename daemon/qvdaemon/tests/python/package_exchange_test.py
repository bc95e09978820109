#!/usr/bin/python3
"""An independent peer (qvwire.py, qvpackages.py) against the command test
host: packages handed out with 1003 and taken in with 1004, which keeps every
package that is not signed for the kind and version it arrives as out of
update/.

usage: package_exchange_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import struct
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvpackages  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST = None
SIGNER = None
KEYS = None
HLP_INSTALLED, CLT_PENDING = None, None


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def prepare(home):
    global SIGNER, HLP_INSTALLED, CLT_PENDING
    SIGNER = qvpackages.Signer(KEYS, home)
    HLP_INSTALLED = SIGNER.package({"help/a.txt": b"a" * 300}, ("hlp", 20090101))
    CLT_PENDING = SIGNER.package({"console/c.bin": os.urandom(700)}, ("clt", 20090202))
    os.makedirs(home + "/update")
    for name, data in (("hlp20090101.zip", HLP_INSTALLED), ("clt20090202new.zip", CLT_PENDING),
                       ("clt20090202.zip", b"older copy")):
        with open(os.path.join(home, "update", name), "wb") as f:
            f.write(data)


def setUpModule():
    global HOST, KEYS
    KEYS = tempfile.mkdtemp(prefix="qvk", dir="/tmp")
    HOST = Host(sys.argv[1], prepare)


def tearDownModule():
    HOST.stop()
    shutil.rmtree(KEYS, ignore_errors=True)


def console():
    conn = Conn(HOST.tcp)
    assert console_logon(conn, ADMIN, ADMIN_PASSWORD).result == 0
    return conn


def local_versions():
    with Conn(HOST.tcp) as c:
        return console_logon(c, ADMIN, ADMIN_PASSWORD).versions


def update_folder():
    return sorted(os.listdir(HOST.home + "/update"))


class PackageGet(unittest.TestCase):
    def test_the_reply_carries_the_asked_packages_in_kind_order(self):
        with console() as c:
            versions, sizes, total, packages, tail = qvpackages.parse(
                c.call(1003, qvpackages.request([0, 20090202, 0, 20090101])))
        self.assertEqual(versions, (20080907, 20090202, 20080504, 20090101))
        self.assertEqual(sizes, (0, len(CLT_PENDING), 0, len(HLP_INSTALLED)))
        self.assertEqual(total, len(CLT_PENDING) + len(HLP_INSTALLED))
        self.assertEqual(packages, {1: CLT_PENDING, 3: HLP_INSTALLED})  # the pending file first
        self.assertEqual(tail, b"\0")

    def test_a_version_no_longer_held_gets_size_zero(self):
        with console() as c:
            reply = c.call(1003, qvpackages.request([20080906, 20090201, 0, 0]))
        self.assertEqual(reply, qvpackages.HEAD.pack(20080907, 20090202, 20080504, 20090101, 0, 0, 0, 0, 0) + b"\0")

    def test_a_connection_that_has_not_logged_on_is_closed(self):
        with Conn(HOST.tcp) as c:
            c.send(1003, qvpackages.request([0, 20090202, 0, 0]))
            self.assertTrue(c.closed_without_reply())


class PackagePut(unittest.TestCase):
    def test_refused_bodies_leave_update_and_the_versions_as_they_were(self):
        help_files = {"help/new.txt": b"new help"}
        future = 20991231
        clt = SIGNER.package({"console/c.txt": b"console"}, ("clt", 20090303))
        cases = [
            ("shorter than its sizes", qvpackages.body([0, 0, 0, 20090303], {}, sizes=[0, 0, 0, 100])),
            # Summed in 32 bits the sizes would fit the body and the clt package would be taken.
            ("sizes whose sum wraps 32 bits",
             qvpackages.body([0, 20090303, 0, 0], {1: clt, 2: b"x"}, sizes=[0, len(clt), 0xFFFFFFFF, 2])),
            ("an unsigned help package",
             qvpackages.body([0, 0, 0, 20090303], {3: SIGNER.package(help_files, signed=False)})),
            ("signed without a label",
             qvpackages.body([0, 0, 0, 20090303], {3: SIGNER.package(help_files)})),
            ("signed for another kind",
             qvpackages.body([0, 0, 0, 20090303], {3: SIGNER.package(help_files, ("clt", 20090303))})),
            ("signed for another version",
             qvpackages.body([0, 0, 0, 20090303], {3: SIGNER.package(help_files, ("hlp", 20090302))})),
            ("a version more than a year ahead",
             qvpackages.body([0, 0, 0, future], {3: SIGNER.package(help_files, ("hlp", future))})),
        ]
        before, versions = update_folder(), local_versions()
        with console() as c:
            for case, request in cases:
                with self.subTest(case=case):
                    self.assertEqual(c.call(1004, request, compress=False), struct.pack("<I", 209))
                    self.assertEqual(update_folder(), before)
                    self.assertEqual(local_versions(), versions)

    def test_a_signed_package_becomes_pending_and_raises_the_version(self):
        upd = SIGNER.package({"bin/updater": b"\x7fELF"}, ("upd", 20090404))
        # A package for a kind whose offered version is not newer is skipped, not refused.
        old_help = SIGNER.package({"help/old.txt": b"old"}, ("hlp", 20080101))
        with console() as c:
            reply = c.call(1004, qvpackages.body([0, 0, 20090404, 20080101], {2: upd, 3: old_help}), compress=False)
        self.assertEqual(reply, struct.pack("<I", 0))
        with open(HOST.home + "/update/upd20090404new.zip", "rb") as f:
            self.assertEqual(f.read(), upd)
        self.assertNotIn("hlp20080101new.zip", update_folder())
        self.assertEqual(local_versions()[2], 20090404)
        with console() as c:
            _, sizes, _, packages, _ = qvpackages.parse(c.call(1003, qvpackages.request([0, 0, 20090404, 0])))
        self.assertEqual(packages, {2: upd})


class PutAndGetAtOnce(unittest.TestCase):  # runs last: it raises the hlp version
    def test_two_sessions_put_and_get_at_once(self):
        hlp = SIGNER.package({"help/both.txt": b"both"}, ("hlp", 20090808))
        replies = []

        def put():
            with console() as c:
                replies.append(c.call(1004, qvpackages.body([0, 0, 0, 20090808], {3: hlp}), compress=False))

        def get():
            with console() as c:
                replies.append(len(c.call(1003, qvpackages.request([0, 20090202, 0, 0]))))

        threads = [threading.Thread(target=f) for f in (put, put, get, get)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(r for r in replies if isinstance(r, bytes)), [struct.pack("<I", 0)] * 2)
        self.assertEqual([r for r in replies if isinstance(r, int)], [37 + len(CLT_PENDING)] * 2)
        with open(HOST.home + "/update/hlp20090808new.zip", "rb") as f:
            self.assertEqual(f.read(), hlp)
        self.assertEqual([n for n in update_folder() if n.startswith("incoming")], [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

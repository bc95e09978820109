#!/usr/bin/python3
"""The update check of the command test host against an independent update
server (qvupdateserver.py): what its answers and packages lead to in update/,
which requests start a check, and that a stalled server does not hold up a stop.

usage: update_check_test.py PATH_TO_cmd_test_host
"""
import os
import platform
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdb  # noqa: E402
import qvpackages  # noqa: E402
import qvwire  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from dbtransfer_wire import db_conn  # noqa: E402
from qvupdateserver import ENDLESS, UpdateServer, answer  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST = SERVER = SIGNER = KEYS = None
BUILT_IN = qvpackages.BUILT_IN
# The pause after a failed pass, for the one host that waits for a second pass;
# the shared host keeps the built-in minute, so a case's failed check is not asked
# again while later cases run.
RETRY_PAUSE_MS = 1000


def prepare_server_only(home):
    with open(home + "/config/settings.ini", "a") as f:
        f.write("[update]\nserver_host=127.0.0.1\nserver_port=%d\n" % SERVER.port)
    # Today's scheduled check counts as done: only the tests' requests start checks.
    with open(home + "/config/system.ini", "w") as f:
        f.write("[system]\nupdate=0|30000|%s\n" % time.strftime("%Y%m%d"))


def prepare(home):
    global SIGNER
    SIGNER = qvpackages.Signer(KEYS, home)
    prepare_server_only(home)
    os.makedirs(home + "/update")


def setUpModule():
    global HOST, SERVER, KEYS
    KEYS = tempfile.mkdtemp(prefix="qvk", dir="/tmp")
    SERVER = UpdateServer()
    HOST = Host(sys.argv[1], prepare)


def tearDownModule():
    HOST.stop()
    SERVER.close()
    shutil.rmtree(KEYS, ignore_errors=True)


def start_check(host=None):
    with Conn((host or HOST).tcp) as c:
        assert console_logon(c, ADMIN, ADMIN_PASSWORD).result == 0
        assert c.call(1002, struct.pack("<IIIq", 0, 0, 5, 0)) == struct.pack("<I", 0)


def update_folder():
    return sorted(n for n in os.listdir(HOST.home + "/update"))


def with_kind(kind, version, base=BUILT_IN):
    values = list(base)
    values[kind] = version
    return values


class UpdateCheck(unittest.TestCase):
    def setUp(self):
        SERVER.reset()
        SERVER.stall = False
        for name in os.listdir(HOST.home + "/update"):
            os.remove(os.path.join(HOST.home, "update", name))

    def test_answers(self):
        help_files = {"help/update.txt": b"from the server"}
        good = SIGNER.package(help_files, ("hlp", 20090606))
        unsigned = SIGNER.package(help_files, signed=False)
        relabelled = SIGNER.package(help_files, ("hlp", 20090605))
        H = 3
        cases = [
            # (case, body, packages served, files before, requests expected, update/ after)
            ("a new signed help package", answer(with_kind(H, 20090606), [0, 0, 0, len(good)]),
             {"hlp20090606.zip": good}, [], ["query", "/update3/hlp20090606.zip"], ["hlp20090606new.zip"]),
            ("a wrong check word", answer(with_kind(H, 20090606), [0, 0, 0, len(good)], check=0x12345678),
             {"hlp20090606.zip": good}, [], ["query"], []),
            ("a body of 15 characters", b"A" * 15, {}, [], ["query"], []),
            ("a body of 10,241 characters", answer(with_kind(H, 20090606), [0, 0, 0, len(good)]).ljust(10241, b"A"),
             {"hlp20090606.zip": good}, [], ["query"], []),
            ("a download shorter than its size", answer(with_kind(H, 20090606), [0, 0, 0, len(good) + 1]),
             {"hlp20090606.zip": good}, [], ["query", "/update3/hlp20090606.zip"], []),
            ("a download longer than its size", answer(with_kind(H, 20090606), [0, 0, 0, len(good) - 1]),
             {"hlp20090606.zip": good}, [], ["query", "/update3/hlp20090606.zip"], []),
            ("an unsigned package", answer(with_kind(H, 20090606), [0, 0, 0, len(unsigned)]),
             {"hlp20090606.zip": unsigned}, [], ["query", "/update3/hlp20090606.zip"], []),
            ("a package labelled for another version", answer(with_kind(H, 20090606), [0, 0, 0, len(relabelled)]),
             {"hlp20090606.zip": relabelled}, [], ["query", "/update3/hlp20090606.zip"], []),
            ("a local package dated more than a year ahead is replaced",
             answer(with_kind(H, 20090606), [0, 0, 0, len(good)]), {"hlp20090606.zip": good},
             [("hlp29990101.zip", b"far ahead")], ["query", "/update3/hlp20090606.zip"], ["hlp20090606new.zip"]),
            ("an endless body is cut off", ENDLESS, {}, [], ["query"], []),
            ("a wanted kind with size 0 needs no download", answer(with_kind(H, 20090606), [0, 0, 0, 0]), {}, [],
             ["query"], []),
            ("an answer that inflates past 2086 bytes is cut off and still read",
             answer(with_kind(H, 20090606), [0, 0, 0, len(good)], tail=b"\0" * 5000), {"hlp20090606.zip": good},
             [], ["query", "/update3/hlp20090606.zip"], ["hlp20090606new.zip"]),
        ]
        for case, body, packages, files, expected, after in cases:
            with self.subTest(case=case):
                self.setUp()
                for name, data in files:
                    with open(os.path.join(HOST.home, "update", name), "wb") as f:
                        f.write(data)
                SERVER.body, SERVER.packages = body, packages
                start_check()
                requests = SERVER.wait_idle(len(expected))
                self.assertEqual([r[0] for r in requests], expected)
                self.assertEqual(SERVER.bad, [])
                self.assertEqual(SERVER.cut, body is ENDLESS)  # an endless body is cut off by the daemon
                _, first, length, os_text = requests[0]
                self.assertEqual(first & 0x1F, 0x11)  # 0x01 and the identity flag
                self.assertGreaterEqual(length, 4)
                self.assertEqual(os_text, "LINUX" + platform.release().split("-")[0])
                self.assertEqual(update_folder(), after)
                if "hlp20090606new.zip" in after:
                    with open(HOST.home + "/update/hlp20090606new.zip", "rb") as f:
                        self.assertEqual(f.read(), good)

    def test_a_wrong_check_word_is_asked_again_after_the_pause(self):
        def short_pause(home):
            prepare_server_only(home)
            with open(home + "/config/settings.ini", "a") as f:
                f.write("retry_pause_ms=%d\n" % RETRY_PAUSE_MS)
            os.makedirs(home + "/update")

        SERVER.body = answer(with_kind(3, 20090606), [0, 0, 0, 0], check=0x12345678)
        host = Host(sys.argv[1], short_pause)
        try:
            start_check(host)
            self.assertEqual(SERVER.wait_idle(1)[0][0], "query")
            again = [r[0] for r in SERVER.wait_idle(2)]
            self.assertGreaterEqual(len(again), 2)
            self.assertEqual(set(again), {"query"})
            SERVER.body = answer(BUILT_IN, [0, 0, 0, 0])  # the check ends at its next pass
            self.assertEqual(os.listdir(host.home + "/update"), [])
        finally:
            host.stop()

    def test_a_stalled_server_does_not_hold_up_a_stop(self):
        SERVER.stall = True
        host = Host(sys.argv[1], prepare_server_only)
        try:
            start_check(host)
            end = time.time() + 10
            while not SERVER.requests and time.time() < end:
                time.sleep(0.05)
            self.assertEqual(len(SERVER.requests), 1)
        finally:
            # A stop takes a few seconds; a loaded machine is given many times that (the host's stop
            # gives up after 60 s), far below the 600 s the stalled exchange would wait out.
            host.stop()


class Routes(unittest.TestCase):
    """Through tinyproxy with CONNECT, named by the setting or by http_proxy."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qvp", dir="/tmp")
        self.proxies = Proxies(self.work)
        self.port = self.proxies.tinyproxy([SERVER.port], log_level="Connect")
        self.proxies.wait()

    def tearDown(self):
        self.proxies.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_the_check_goes_through_the_proxy(self):
        def by_setting(home):
            prepare_server_only(home)
            with open(home + "/config/settings.ini", "a") as f:
                f.write("proxy=127.0.0.1:%d\n" % self.port)

        connects = 0
        for route, prepare_host, environment in (("setting", by_setting, None),
                                                 ("http_proxy", prepare_server_only, "http://127.0.0.1:%d/" % self.port)):
            with self.subTest(route=route):
                SERVER.reset()
                SERVER.stall = False
                SERVER.body = answer(BUILT_IN, [0, 0, 0, 0])
                if environment:
                    os.environ["http_proxy"] = environment
                try:
                    host = Host(sys.argv[1], prepare_host)
                finally:
                    os.environ.pop("http_proxy", None)
                try:
                    start_check(host)
                    self.assertEqual([r[0] for r in SERVER.wait_idle(1)], ["query"])
                    self.assertEqual(SERVER.bad, [])
                    with open(os.path.join(self.work, "tinyproxy.log"), errors="replace") as f:
                        self.assertEqual(f.read().count("CONNECT 127.0.0.1:%d" % SERVER.port), connects + 1)
                    connects += 1
                finally:
                    host.stop()


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvproxies import Proxies  # noqa: E402


class Starts(unittest.TestCase):
    def test_without_a_server_host_nothing_is_contacted(self):
        SERVER.reset()
        host = Host(sys.argv[1])
        try:
            start_check(host)
            time.sleep(1)
        finally:
            host.stop()
        self.assertEqual(SERVER.requests, [])

    def test_a_newer_database_client_starts_a_check_only_once_logged_on(self):
        with Conn(HOST.tcp) as admin:
            assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
            # The logon alone is checked: the account's database is never reached.
            record = qvdb.db_service_account("dbnewer", "pw", db_conn("127.0.0.1:1", "none", "none", "none"), ["t"])
            self.assertEqual(admin.call(3502, struct.pack("<I", 0) + record)[:4], struct.pack("<I", 0))
        cases = [
            # (case, user, password, build date, logged on, queries)
            ("a wrong password", "dbnewer", "wrong", 20090101, False, 0),
            ("no such account", "nobody", "pw", 20090101, False, 0),
            ("the build the daemon knows", "dbnewer", "pw", 20080907, True, 0),
            ("a newer build with the right password", "dbnewer", "pw", 20090101, True, 1),
        ]
        for case, user, password, build, logged_on, queries in cases:
            with self.subTest(case=case):
                SERVER.reset()
                SERVER.stall = False
                SERVER.body = answer(BUILT_IN, [0, 0, 0, 0])
                with Conn(HOST.tcp) as c:
                    block = qvwire.logon_block(user, password, kind=qvwire.DB_CLIENT, build_date=build)
                    reply = c.call(2041, qvwire.scramble(block))
                self.assertEqual(len(reply), qvwire.DB_REPLY_SIZE)
                self.assertEqual(struct.unpack_from("<I", reply)[0] == 0, logged_on)
                deadline = time.monotonic() + (20 if queries else 1)
                while len(SERVER.requests) < queries and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(1)  # a second query would come now
                self.assertEqual([r[0] for r in SERVER.requests], ["query"] * queries)
                self.assertEqual(SERVER.bad, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/python3
"""Password guessing against the daemon's logons (2041, 3001, 3221, 3521), with
the independent client qvwire.py against the command test host: a connection
ends after three failed logons; ten failures from an address to one account
lock that account for the address (even the right password is refused
unchecked) while the local socket, other addresses and other names still get
their logons checked; a hundred names that no account has lock the address
for every name but the accounts it logged on to before; 32 right logons at
once from one address all get in; the initial administrator password logs on only locally. Each loopback address 127.0.0.x is an address of its own to the
daemon; a logon from another machine is made by connecting to this machine's
own non-loopback address.

The failure delay is cut to 100 ms ([logon] failure_delay_ms) so that the
scenario stays short; the checks count logons, they do not time them.

usage: logon_guard_test.py PATH_TO_cmd_test_host
"""
import atexit
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdb  # noqa: E402
import qvwire  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

ADMIN, ADMIN_PASSWORD = "admin", "417263"
REFUSED_LINE = "console logon refused"
LOCKOUT_LINE = "failed logons to this account within 10 minutes; its logons to it are refused for 10 minutes"
NAMES_LINE = "logons with unknown names within 10 minutes; its logons are refused for 10 minutes"
HOST = None


def own_address():
    """An IPv4 address of this machine outside 127.0.0.0/8."""
    out = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        address = line.split()[3].split("/")[0]
        if not address.startswith("127."):
            return address
    # A machine with loopback alone: as root, give it one on one end of a veth pair.
    if os.geteuid() == 0 and subprocess.run(
            ["ip", "link", "add", "qvguard0", "type", "veth", "peer", "name", "qvguard1"],
            capture_output=True).returncode == 0:
        atexit.register(subprocess.run, ["ip", "link", "del", "qvguard0"], capture_output=True)
        subprocess.run(["ip", "addr", "add", "198.51.100.7/32", "dev", "qvguard0"], check=True)
        subprocess.run(["ip", "link", "set", "qvguard0", "up"], check=True)
        return "198.51.100.7"
    return None


class Host:
    """cmd_test_host in a fresh install folder with a short failure delay (and more settings)."""

    def __init__(self, program, settings="", prepare=None):
        self.home = tempfile.mkdtemp(prefix="qvg", dir="/tmp") + "/"
        os.makedirs(self.home + "config")
        with open(self.home + "config/settings.ini", "w") as f:
            f.write("[logon]\nfailure_delay_ms=100\n" + settings)
        if prepare:  # more files in the install folder before the start
            prepare(self.home)
        self.proc = subprocess.Popen([program, self.home, "--port", "0"], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        words = self.proc.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "ready":
            raise RuntimeError("test host did not start: %r" % words)
        self.port = int(words[1])
        self.pipe = words[2]

    def tcp(self, source="127.0.0.1", host="127.0.0.1"):
        return Conn((host, self.port), source=source)

    def system_log(self):
        """The system log of today, after the minute work has written it."""
        self.proc.send_signal(signal.SIGUSR1)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("minute"), line
        path = self.home + "loginfo/system/%s.log" % time.strftime("%Y%m%d")
        with open(path, encoding="latin-1") as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=60)
        finally:
            self.proc.stdout.close()
            shutil.rmtree(self.home, ignore_errors=True)


def setUpModule():
    global HOST
    HOST = Host(sys.argv[1])


def tearDownModule():
    HOST.stop()


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def make_account(host, form, user, password, home):
    """Makes user in the store that the logon form checks (3221: the file service, home its
    folder; 3521: the database service), over the local socket as the administrator."""
    with Conn(host.pipe) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        if form == 3221:
            command, record = 3202, qvwire.file_service_account(user, password, home, qvwire.MAP_READ)
        else:
            command, record = 3502, bytes(qvdb.db_service_account(user, password, qvdb.unused_conn(), ["t"]))
        result = u32(admin.call(command, struct.pack("<I", 0) + record))
    assert result == 0, "account %s not made: %d" % (user, result)


def logon(conn, form, user, password):
    """One logon in one of the four forms; its result code."""
    if form == 3001:
        return console_logon(conn, user, password, scrambled=False).result
    if form == 2041:
        return console_logon(conn, user, password, scrambled=True).result
    if form == 3221:
        return u32(conn.call(3221, qvwire.logon_block(user, password, kind=qvwire.FILE_CLIENT)))
    body = struct.pack("<I64s64s48sI", 0, qvwire.fixed(user, 64), qvwire.fixed(password, 64), b"\0" * 48, 0)
    return u32(conn.call(3521, body))


class Guessing(unittest.TestCase):
    def test_the_third_failed_logon_ends_the_connection(self):
        cases = [  # each logon form from an address of its own
            (3001, "127.0.0.11", ADMIN, 203),
            (2041, "127.0.0.12", ADMIN, 203),
            (3221, "127.0.0.13", "peer", 202),
            (3521, "127.0.0.14", "peer", 202),
        ]
        for form, source, user, code in cases:
            with self.subTest(form=form):
                with HOST.tcp(source) as c:
                    for _ in range(3):
                        self.assertEqual(logon(c, form, user, "guess"), code)
                    c.send(form, qvwire.logon_block(ADMIN, ADMIN_PASSWORD))
                    self.assertTrue(c.closed_without_reply(), "a fourth logon on the connection is not served")
        # The local socket is spared the lockout, not the end of a connection.
        with Conn(HOST.pipe) as c:
            for _ in range(3):
                self.assertEqual(logon(c, 3001, ADMIN, "guess"), 203)
            c.send(3001, qvwire.logon_block(ADMIN, ADMIN_PASSWORD))
            self.assertTrue(c.closed_without_reply())

    def test_an_address_gets_ten_guesses_however_many_connections_it_opens(self):
        source = "127.0.0.21"
        before = HOST.system_log()
        results = []
        lock = threading.Lock()

        def guesser(n, conn):
            with conn as c:
                for i in range(3):
                    r = logon(c, 3001, ADMIN, "guess-%d-%d" % (n, i))
                    with lock:
                        results.append(r)

        # Fifteen connections at once, 45 guesses: every one is answered as
        # wrong, but the daemon checks at most ten of them. Meanwhile 12 wrong
        # guesses over the local socket, which has no address to lock.
        conns = [HOST.tcp(source) for _ in range(15)] + [Conn(HOST.pipe) for _ in range(4)]
        threads = [threading.Thread(target=guesser, args=(n, c)) for n, c in enumerate(conns)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [203] * 57)
        after = HOST.system_log()
        checked = after.count(REFUSED_LINE) - before.count(REFUSED_LINE)
        self.assertLessEqual(checked, 10 + 12, "wrong passwords checked from one address (and the local socket)")
        self.assertGreaterEqual(checked, 10 + 12)
        self.assertEqual(after.count(source + ": 10 " + LOCKOUT_LINE), 1, "the lockout is logged once")

        # Locked: the right password from that address is refused as a wrong one...
        for form in (3001, 2041):
            with HOST.tcp(source) as c:
                self.assertEqual(logon(c, form, ADMIN, ADMIN_PASSWORD), 203)
        # ...while the local socket and another address log on, and another
        # name from the locked address is still checked (no such account).
        for conn in (Conn(HOST.pipe), HOST.tcp("127.0.0.22")):
            with conn as c:
                self.assertEqual(logon(c, 3001, ADMIN, ADMIN_PASSWORD), 0)
        with HOST.tcp(source) as c:
            self.assertEqual(logon(c, 3001, "nobody-here", "x"), 202)
        self.assertEqual(HOST.system_log().count(LOCKOUT_LINE), 1, "refusals while locked log nothing more")

    def test_guessing_names_locks_the_address_for_every_name_new_to_it(self):
        source = "127.0.0.23"
        with HOST.tcp(source) as c:
            self.assertEqual(logon(c, 3001, ADMIN, ADMIN_PASSWORD), 0, "admin logs on from there before")
        results = []
        lock = threading.Lock()

        def guesser(n):
            with HOST.tcp(source) as c:
                for i in range(3):
                    r = logon(c, 3221, "ghost-%d-%d" % (n, i), "guess")
                    with lock:
                        results.append(r)

        threads = [threading.Thread(target=guesser, args=(n,)) for n in range(34)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(set(results)), [202, 203], "unknown names, then refusals unchecked")
        self.assertEqual(results.count(202), 100, "a hundred names were checked")
        with HOST.tcp(source) as c:
            self.assertEqual(logon(c, 3221, ADMIN, ADMIN_PASSWORD), 203, "a name new to it is refused unchecked")
        with HOST.tcp(source) as c:
            self.assertEqual(logon(c, 3001, ADMIN, ADMIN_PASSWORD), 0, "an account it logged on to goes on")
        with HOST.tcp("127.0.0.24") as c:
            self.assertEqual(logon(c, 3001, ADMIN, ADMIN_PASSWORD), 0)
        self.assertEqual(HOST.system_log().count(source + ": 100 " + NAMES_LINE), 1)

    def test_thirty_two_right_logons_at_once_all_get_in(self):
        conns = [HOST.tcp("127.0.0.25") for _ in range(32)]
        start = threading.Barrier(len(conns))
        results = [None] * len(conns)

        def log_on(i):
            with conns[i] as c:
                start.wait()
                results[i] = logon(c, 3001, ADMIN, ADMIN_PASSWORD)

        threads = [threading.Thread(target=log_on, args=(i,)) for i in range(len(conns))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [0] * len(conns))

    def test_the_initial_administrator_password_logs_on_only_locally(self):
        far = own_address()
        self.assertIsNotNone(far, "this test needs an IPv4 address outside 127.0.0.0/8 on this machine")
        with HOST.tcp(source=far, host=far) as c:
            self.assertEqual(logon(c, 3001, ADMIN, ADMIN_PASSWORD), 209)
        with HOST.tcp(source=far, host=far) as c:
            self.assertEqual(logon(c, 2041, ADMIN, "wrong"), 203, "a wrong password is still just wrong")
        for conn in (Conn(HOST.pipe), HOST.tcp("127.0.0.31")):
            with conn as c:
                self.assertEqual(logon(c, 2041, ADMIN, ADMIN_PASSWORD), 0)
        self.assertIn("initial administrator password from another machine refused", HOST.system_log())

        # Once changed (over the local socket), the password serves from afar too.
        with Conn(HOST.pipe) as c:
            reply = console_logon(c, ADMIN, ADMIN_PASSWORD)
            self.assertEqual(reply.result, 0)
            change = struct.pack("<III64s", 0, 0, reply.account_id, qvwire.fixed("Changed-77", 64))
            self.assertEqual(u32(c.call(3022, change)), 0)
            try:
                with HOST.tcp(source=far, host=far) as f:
                    self.assertEqual(logon(f, 3001, ADMIN, "Changed-77"), 0)
            finally:
                back = struct.pack("<III64s", 0, 0, reply.account_id, qvwire.fixed(ADMIN_PASSWORD, 64))
                self.assertEqual(u32(c.call(3022, back)), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/python3
"""Guessing one account from many loopback addresses, through the console
logon and the file service's logon, against the command test host: once the
account is braked, every address that is not familiar to it stands in one
line, so the checks an attack gets stay within twenty plus one per spacing of
the time it took, however many addresses it holds (40 addresses with 9 wrong
guesses and the right password each; 400 fresh addresses with one guess
each); a user who logged on before from his address gets in at every try
meanwhile, and one on a new address of another prefix at his prefix's turn.
The host reports the checks made on SIGUSR2; each row prints its figures.
Only a logon that got in makes its address familiar: one answered "service
not running" (file and database service stopped) leaves it in the line.

The failure delay is cut to 100 ms ([logon] failure_delay_ms). Each row runs
for at most LOGON_LINE_SECONDS (default 20).

usage: logon_line_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import signal
import struct
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../services/testing"))
import logon_guard_test  # noqa: E402
from logon_guard_test import logon  # noqa: E402
from logon_line_attack import Form, line_rows  # noqa: E402
from qvwire import Closed, Conn, console_logon  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
SECONDS = float(os.environ.get("LOGON_LINE_SECONDS", "20"))


def checks(host):
    host.proc.send_signal(signal.SIGUSR2)
    words = host.proc.stdout.readline().decode().split()
    assert words[0] == "checks", words
    return int(words[1])


class OneLinePerAccount(unittest.TestCase):
    def test_an_attack_gets_one_check_per_spacing_whatever_its_addresses(self):
        cases = [  # (what, logon form, account, its password); the file-service account is made here
            ("console logon", 3001, ADMIN, ADMIN_PASSWORD),
            ("file service logon", 3221, "mover", "Right-7"),
        ]
        for what, code, user, password in cases:
            with self.subTest(what):
                host = logon_guard_test.Host(HOST_PROGRAM)
                home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")
                try:
                    if code == 3221:
                        logon_guard_test.make_account(host, code, user, password, home)
                    form = Form(what, lambda source: host.tcp(source),
                                lambda c, u, p, code=code: logon(c, code, u, p) == 0,
                                lambda c: c.close(), (Closed, OSError))
                    line_rows(self, form, user, password, lambda: checks(host), SECONDS)
                finally:
                    host.stop()
                    shutil.rmtree(home, ignore_errors=True)


SERVICE_KINDS = {3221: 3, 3521: 5}  # the service a logon form reaches, as 1002 names it
SERVICE_NOT_RUNNING = 105


def control_service(host, form, action):
    """Starts (0) or stops (1) the service of a logon form, over the local socket."""
    with Conn(host.pipe) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        reply = admin.call(1002, struct.pack("<IIIq", SERVICE_KINDS[form], 0, action, 0))
    assert reply == struct.pack("<I", 0), reply


def brake(test, host, form, user):
    """Brakes the account: twenty wrong passwords from 127.0.7.1-4, then three more from
    127.0.8.1 at the line's first turns, so that its next turn is eight seconds away."""
    for n in range(1, 5):
        for tries in (3, 2):  # a connection ends after three failures
            with host.tcp("127.0.7.%d" % n) as c:
                for i in range(tries):
                    test.assertEqual(logon(c, form, user, "guess-%d-%d" % (n, i)), 203)
    with host.tcp("127.0.8.1") as c:
        for i in range(3):
            test.assertEqual(logon(c, form, user, "late-guess-%d" % i), 203)


def right_logons_at_once(host, form, user, password, sources):
    """The right password from each source at the same moment; the results in sources' order."""
    conns = [host.tcp(source) for source in sources]
    start = threading.Barrier(len(conns))
    results = [None] * len(conns)

    def log_on(i):
        with conns[i] as c:
            start.wait()
            results[i] = logon(c, form, user, password)

    threads = [threading.Thread(target=log_on, args=(i,)) for i in range(len(conns))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


class FamiliarOnlyByGettingIn(unittest.TestCase):
    """An address becomes familiar to an account only by logging on to it: a logon answered
    "service not running" before its password was looked at leaves the address a stranger,
    which waits in the braked account's line like any other. A prefix has one waiting place
    in the line, so of two strangers of one /24 that try at once, while the line's turn is
    seconds away, one is refused unchecked; a familiar address is not in the line at all."""

    def test_only_a_logon_that_got_in_spares_its_address_the_line(self):
        rows = [  # (what the address did before the attack, logon form, whether it is familiar then)
            ("logged on", 3221, True),
            ("tried while the file service was stopped", 3221, False),
            ("tried while the database service was stopped", 3521, False),
        ]
        address, neighbour = "127.0.5.1", "127.0.5.2"
        for what, form, familiar in rows:
            with self.subTest(what):
                host = logon_guard_test.Host(HOST_PROGRAM)
                home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")
                try:
                    user, password = "keeper", "Right-7"
                    logon_guard_test.make_account(host, form, user, password, home)
                    if familiar:
                        with host.tcp(address) as c:
                            self.assertEqual(logon(c, form, user, password), 0)
                    else:
                        control_service(host, form, 1)
                        with host.tcp(address) as c:
                            self.assertEqual(logon(c, form, user, "a-wrong-one"), SERVICE_NOT_RUNNING)
                        control_service(host, form, 0)
                    brake(self, host, form, user)
                    results = right_logons_at_once(host, form, user, password, [address, neighbour])
                    print("%s: %s and %s with the right password at once: %s"
                          % (what, address, neighbour, results), file=sys.stderr)
                    if familiar:
                        self.assertEqual(results, [0, 0], "the familiar address goes past the line")
                    else:
                        self.assertEqual(sorted(results), [0, 203], "a stranger: one waiting place for its /24")
                finally:
                    host.stop()
                    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

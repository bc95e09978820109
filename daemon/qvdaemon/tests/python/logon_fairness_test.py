#!/usr/bin/python3
"""An attacker cannot turn the brake on password guessing against the right
user: a steady attack on one account from four loopback addresses, three
connections each, while the right user logs on over TCP from an address of
another prefix once a second; every right logon gets in (the first at his
prefix's turn in the braked account's line, the next ones from an address
now familiar to the account). The attack runs through the
console logon, and through the file service's logon with a name that store
does not hold (which must not brake the console account of that name).

A user who logged on from 127.0.0.2 and mistyped his password once since is
not held up either by an attack from a fresh loopback address per connection (one failed logon,
then further tries), through the console logon and the file service's logon:
every right logon of his gets in, and his address is not locked afterwards.

Each row of the steady attack runs for LOGON_ATTACK_SECONDS (default 12),
with LOGON_ATTACK_CONNECTIONS (default 3) from each address; the attack from
fresh addresses runs for LOGON_FRESH_ATTACK_SECONDS (default 25) and at least
ten of the user's tries. Each prints the longest wait of a right logon. The
failure delay is cut to 100 ms ([logon] failure_delay_ms), so the attackers
try often.

usage: logon_fairness_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
from logon_guard_test import logon  # noqa: E402
from qvwire import Closed  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
ATTACK_SECONDS = float(os.environ.get("LOGON_ATTACK_SECONDS", "12"))
ATTACKERS = ["127.0.0.%d" % d for d in range(2, 6)]
CONNECTIONS_EACH = int(os.environ.get("LOGON_ATTACK_CONNECTIONS", "3"))
RIGHT_USER_ADDRESS = "127.0.9.100"  # another prefix than the attack's: his first logon waits its turn
FRESH_ATTACK_SECONDS = float(os.environ.get("LOGON_FRESH_ATTACK_SECONDS", "25"))
FRESH_ATTACKERS = 24  # connections at once, each from an address of its own
MISTYPED_ADDRESS = "127.0.0.2"
BRAKE_LINE = "20 failed logons to this account from all addresses"


class Attack:
    """Connections that log on with wrong passwords, three to a connection, again
    and again until stopped: by default from a few addresses, several connections
    each; with fresh=True each connection from a loopback address never used before."""

    def __init__(self, host, form, user, fresh=False):
        self.host, self.form, self.user = host, form, user
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.live = set()
        self.answers = {}
        self.next = 0
        if fresh:
            sources = [None] * FRESH_ATTACKERS
        else:
            sources = [a for a in ATTACKERS for _ in range(CONNECTIONS_EACH)]
        self.threads = [threading.Thread(target=self.run, args=(a,), daemon=True) for a in sources]
        for t in self.threads:
            t.start()

    def fresh_address(self):
        with self.lock:
            self.next += 1
            n = self.next
        return "127.%d.%d.%d" % (20 + n // 62500, n // 250 % 250, 1 + n % 250)

    def run(self, fixed_source):
        i = 0
        while not self.stopping.is_set():
            source = fixed_source or self.fresh_address()
            try:
                c = self.host.tcp(source)
            except OSError:
                time.sleep(0.05)
                continue
            with self.lock:
                self.live.add(c)
            try:
                for _ in range(3):
                    r = logon(c, self.form, self.user, "guess-%s-%d-%d" % (source, id(c), i))
                    i += 1
                    with self.lock:
                        self.answers[r] = self.answers.get(r, 0) + 1
            except (Closed, OSError, AssertionError):
                pass
            finally:
                with self.lock:
                    self.live.discard(c)
                c.close()

    def stop(self):
        self.stopping.set()
        with self.lock:
            for c in list(self.live):
                try:
                    c.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        for t in self.threads:
            t.join(timeout=30)


class RightUserGetsIn(unittest.TestCase):
    def test_a_steady_attack_never_shuts_out_the_right_password(self):
        cases = [  # (what, the attack's logon form, the name it attacks)
            ("console logons with wrong passwords", 3001, ADMIN),
            ("file-service logons with a name that store does not hold", 3221, ADMIN),
        ]
        for what, form, user in cases:
            with self.subTest(what):
                host = logon_guard_test.Host(HOST_PROGRAM)
                try:
                    self.one_attack(host, what, form, user)
                finally:
                    host.stop()

    def one_attack(self, host, what, form, user):
        attack = Attack(host, form, user)
        results, waits = [], []
        try:
            time.sleep(1.0)  # the attack is under way before the first right logon
            end = time.monotonic() + ATTACK_SECONDS
            while time.monotonic() < end:
                started = time.monotonic()
                with host.tcp(RIGHT_USER_ADDRESS) as c:
                    results.append(logon(c, 3001, ADMIN, ADMIN_PASSWORD))
                waits.append(time.monotonic() - started)
                time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        finally:
            attack.stop()
        print("%s: %d right logons, %d through, longest wait %.3f s; attack answers %s"
              % (what, len(results), results.count(0), max(waits), sorted(attack.answers.items())),
              file=sys.stderr)
        self.assertGreater(sum(attack.answers.values()), 3 * len(ATTACKERS), "the attack was under way")
        self.assertEqual(results, [0] * len(results), "every right logon gets in")


class AUserWhoMistypedOnce(unittest.TestCase):
    def test_an_attack_from_fresh_addresses_never_shuts_him_out(self):
        cases = [  # (what, logon form, account, its password); the file-service account is made here
            ("console logon", 3001, ADMIN, ADMIN_PASSWORD),
            ("file service logon", 3221, "mover", "Right-7"),
        ]
        for what, form, user, password in cases:
            with self.subTest(what):
                host = logon_guard_test.Host(HOST_PROGRAM)
                home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")
                try:
                    if form == 3221:
                        logon_guard_test.make_account(host, form, user, password, home)
                    self.one_attack(host, what, form, user, password)
                finally:
                    host.stop()
                    shutil.rmtree(home, ignore_errors=True)

    def one_attack(self, host, what, form, user, password):
        with host.tcp(MISTYPED_ADDRESS) as c:
            self.assertEqual(logon(c, form, user, password), 0, "he logged on from there before")
        with host.tcp(MISTYPED_ADDRESS) as c:
            self.assertEqual(logon(c, form, user, password + "-typo"), 203)
        attack = Attack(host, form, user, fresh=True)
        results, waits = [], []
        try:
            time.sleep(1.0)  # the attack is under way before his first right logon
            end = time.monotonic() + FRESH_ATTACK_SECONDS
            while time.monotonic() < end or len(results) < 10:
                started = time.monotonic()
                with host.tcp(MISTYPED_ADDRESS) as c:
                    results.append(logon(c, form, user, password))
                waits.append(time.monotonic() - started)
                time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        finally:
            attack.stop()
        print("%s, fresh addresses (%d used): %d right logons, %d through, longest wait %.3f s; attack answers %s"
              % (what, attack.next, len(results), results.count(0), max(waits), sorted(attack.answers.items())),
              file=sys.stderr)
        log = host.system_log()
        self.assertIn(BRAKE_LINE, log, "the attack braked the account")
        self.assertEqual(results, [0] * len(results), "every right logon gets in")
        with host.tcp(MISTYPED_ADDRESS) as c:
            self.assertEqual(logon(c, form, user, password), 0, "his address is not locked")
        self.assertNotIn(MISTYPED_ADDRESS + ": ", log)


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

#!/usr/bin/python3
"""A connection that logs on again starts its time before logon afresh: a
console, a file client and a database client each log on over TCP, stay
logged on past the time before logon ([network] prelogon_ms=2000 here), log
on again with a wrong password (which leaves them not logged on) and still
have their connection for the right try, which gets in on it. A connection
that fails again and then says nothing is still closed within its time
before logon (a generous multiple of it is the bound here).

usage: relogon_time_test.py PATH_TO_cmd_test_host
"""
import os
import select
import shutil
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
import qvdb  # noqa: E402
import qvwire  # noqa: E402
from logon_guard_test import logon, u32  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
PRELOGON_MS = 2000


def answer(c, form, user, password):
    """The logon's result code, or "closed" when the daemon ended the connection instead."""
    try:
        return logon(c, form, user, password)
    except (OSError, qvwire.Closed):
        return "closed"


class LogonAgain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = logon_guard_test.Host(HOST_PROGRAM, "[network]\nprelogon_ms=%d\n" % PRELOGON_MS)
        cls.home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")  # never inside the install folder
        with Conn(cls.host.pipe) as admin:
            assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
            record = qvwire.file_service_account("files", "pw", cls.home, qvwire.MAP_READ)
            assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0
            record = qvdb.db_service_account("rows", "pw", qvdb.unused_conn(), ["t"])
            assert u32(admin.call(3502, struct.pack("<I", 0) + record)) == 0

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    CASES = [  # (what, logon form, account, its password, source address)
        ("console", 3001, ADMIN, ADMIN_PASSWORD, "127.0.0.31"),
        ("file client", 3221, "files", "pw", "127.0.0.32"),
        ("database client", 3521, "rows", "pw", "127.0.0.33"),
    ]

    def test_a_failed_logon_after_the_time_before_logon_keeps_the_connection(self):
        for what, form, user, password, source in self.CASES:
            with self.subTest(what):
                with self.host.tcp(source) as c:
                    self.assertEqual(logon(c, form, user, password), 0)
                    # Logged on, the time before logon does not apply; it passes.
                    time.sleep(PRELOGON_MS / 1000 * 1.5)
                    answers = [answer(c, form, user, p) for p in ("wrong", password)]
                    self.assertEqual(answers, [203, 0], "the right try gets in on the same connection")

    def test_a_failed_logon_that_is_not_followed_still_ends_in_its_time(self):
        what, form, user, password, source = self.CASES[0]
        with self.host.tcp("127.0.0.34") as c:
            self.assertEqual(logon(c, form, user, password), 0)
            time.sleep(PRELOGON_MS / 1000 * 1.5)
            self.assertEqual(answer(c, form, user, "wrong"), 203)
            # Closed by the daemon: 30 times the time before logon is the generous bound.
            poller = select.poll()
            poller.register(c.sock.fileno(), select.POLLIN)
            self.assertTrue(poller.poll(PRELOGON_MS * 30), "still open")
            self.assertEqual(c.sock.recv(1), b"")


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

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
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../services/testing"))
import qvwire  # noqa: E402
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
                        with Conn(host.pipe) as admin:
                            self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
                            record = qvwire.file_service_account(user, password, home, qvwire.MAP_READ)
                            reply = admin.call(3202, struct.pack("<I", 0) + record)
                            self.assertEqual(struct.unpack_from("<I", reply)[0], 0)
                    form = Form(what, lambda source: host.tcp(source),
                                lambda c, u, p, code=code: logon(c, code, u, p) == 0,
                                lambda c: c.close(), (Closed, OSError))
                    line_rows(self, form, user, password, lambda: checks(host), SECONDS)
                finally:
                    host.stop()
                    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

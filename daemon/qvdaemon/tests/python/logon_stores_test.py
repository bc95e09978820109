#!/usr/bin/python3
"""The stores of accounts are kept apart by the brake on guessing: ten wrong
passwords for a name in one store (system accounts by 3001, the file service by
3221, the database service by 3521) lock that name in that store alone for the
address; the right password of the same name in another store, from the same
address, still logs on.

usage: logon_stores_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
from qvwire import Closed  # noqa: E402

NAME, SYSTEM_PASSWORD = "admin", "417263"
PASSWORDS = {3001: SYSTEM_PASSWORD, 3221: "Files-7", 3521: "Tables-7"}
STORES = {3001: "system accounts", 3221: "file service", 3521: "database service"}


class StoresApart(unittest.TestCase):
    def test_ten_failures_in_one_store_leave_the_same_name_in_another_alone(self):
        host = logon_guard_test.Host(HOST_PROGRAM)
        home = tempfile.mkdtemp(prefix="qvs", dir="/tmp")  # never inside the install folder
        try:
            for form in (3221, 3521):
                logon_guard_test.make_account(host, form, NAME, PASSWORDS[form], home)

            pairs = [(a, b) for a in STORES for b in STORES if a != b]
            for n, (failed, other) in enumerate(pairs):
                source = "127.0.3.%d" % (10 + n)
                with self.subTest(failed=STORES[failed], other=STORES[other]):
                    wrong = 0
                    while wrong < 10:  # three to a connection
                        with host.tcp(source) as c:
                            try:
                                for _ in range(min(3, 10 - wrong)):
                                    self.assertNotEqual(logon_guard_test.logon(c, failed, NAME, "wrong-9"), 0)
                                    wrong += 1
                            except Closed:
                                pass
                    with host.tcp(source) as c:
                        self.assertNotEqual(logon_guard_test.logon(c, failed, NAME, PASSWORDS[failed]), 0,
                                            "locked in the store that failed")
                    with host.tcp(source) as c:
                        self.assertEqual(logon_guard_test.logon(c, other, NAME, PASSWORDS[other]), 0,
                                         "the same name in another store")
        finally:
            host.stop()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1])

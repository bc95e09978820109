#!/usr/bin/python3
"""A stop while a database client's command waits inside the database server
(its table locked by another session, so nothing the stop does can cut the
command short): the pool gives up waiting for that session's thread, but the
daemon does not go on to free the services the thread still reaches. It stays
in its stop while the table is held, and once the lock goes the command ends,
the stop completes ("stopped", exit code 0) and the ASan build reports nothing.

usage: stop_during_query_test.py PATH_TO_cmd_test_host   (QV_DBTEST_STATE names the server)
"""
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
from console_client_test import ADMIN, ADMIN_PASSWORD  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

PROGRAM = None
TABLE = "t_stopq"
GAVE_UP = b"still running after the stop"
# Generous bounds for steps that take a moment; none of them is what is checked.
STEP_BOUND = 60.0
# How long the daemon must stay in its stop while the command still waits.
HELD_FOR = 5.0


class Host:
    """cmd_test_host in a fresh install folder; its standard error kept in a file."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="qvs", dir="/tmp")
        os.makedirs(self.home + "/config")
        self.stderr = open(self.home + "/stderr.txt", "wb")
        self.proc = subprocess.Popen([PROGRAM, self.home + "/", "--port", "0"], stdout=subprocess.PIPE,
                                     stderr=self.stderr, stdin=subprocess.DEVNULL)
        words = self.proc.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "ready":
            raise RuntimeError("test host did not start: %r" % words)
        self.tcp = ("127.0.0.1", int(words[1]))

    def errors(self):
        with open(self.home + "/stderr.txt", "rb") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)


class TableLock:
    """A second session that holds the table locked for writing: every read of it waits."""

    def __init__(self, db, table):
        self.session = subprocess.Popen(db.client_args("--unbuffered"), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.session.stdin.write(b"LOCK TABLES %s WRITE; SELECT 'held';\n" % table.encode())
        self.session.stdin.flush()
        for line in self.session.stdout:
            if line.strip() == b"held":
                return
        raise RuntimeError("the table could not be locked")

    def release(self):
        if self.session.poll() is None:
            self.session.stdin.close()
            self.session.wait(timeout=STEP_BOUND)
        self.session.stdout.close()


def wait_for(predicate, seconds=STEP_BOUND):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


class StopDuringAQuery(unittest.TestCase):
    def test_the_stop_frees_nothing_a_command_waiting_in_the_database_still_reaches(self):
        db = qvdb.Server()
        os.environ["ODBCSYSINI"], os.environ["ODBCINI"] = db.values["ODBCSYSINI"], db.values["ODBCINI"]
        db.sql("DROP TABLE IF EXISTS " + TABLE)
        db.sql("CREATE TABLE %s (id INT PRIMARY KEY, qordbmask BIGINT, INDEX (qordbmask)) ENGINE=InnoDB" % TABLE)
        db.sql("INSERT INTO %s VALUES (1, 5), (2, 6)" % TABLE)
        host = Host()
        lock = None
        try:
            record = qvdb.db_service_account("waiter", "pw", db.conn_info(), [TABLE])
            with Conn(host.tcp) as admin:
                self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
                self.assertEqual(struct.unpack_from("<I", admin.call(3502, struct.pack("<I", 0) + record))[0], 0)
            client = Conn(host.tcp, timeout=STEP_BOUND * 2)
            self.assertEqual(qvdb.db_logon(client, "waiter", "pw")[0], 0)
            lock = TableLock(db, TABLE)

            def check():
                try:
                    client.call(3551, qvdb.check_table(TABLE))
                except Exception:  # noqa: BLE001
                    pass  # the stop closes the connection; only the daemon's side matters here

            asking = threading.Thread(target=check)
            asking.start()
            # (its statement spans lines, so only the state is looked at: no other session waits)
            self.assertTrue(wait_for(lambda: any(len(row) > 6 and row[6].startswith(b"Waiting for table")
                                                 for row in db.sql("SHOW PROCESSLIST"))),
                            "the daemon's query waits for the table")
            host.proc.send_signal(signal.SIGTERM)
            self.assertTrue(wait_for(lambda: GAVE_UP in host.errors()), "the pool gave up on the session's thread")
            # The services that thread reaches are still there: the stop waits for it.
            with self.assertRaises(subprocess.TimeoutExpired, msg="the stop ended while a command still ran"):
                host.proc.wait(timeout=HELD_FOR)
            lock.release()
            lock = None
            host.proc.wait(timeout=STEP_BOUND)
            asking.join(STEP_BOUND)
            client.close()
            out = host.proc.stdout.read()
            errors = host.errors()
            self.assertNotIn(b"Sanitizer", errors, errors[-3000:])
            self.assertIn(b"stopped", out)
            self.assertEqual(host.proc.returncode, 0, errors[-3000:])
        finally:
            if lock:
                lock.release()
            host.close()
            db.sql("DROP TABLE IF EXISTS " + TABLE)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()

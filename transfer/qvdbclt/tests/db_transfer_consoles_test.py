"""A download run of 8 table threads over 20 tables while several consoles, each
on its own connection, keep reading the run (online list, table list, account
list, figures of the day) and stop and queue single tables. A stopped table
leaves the busy states at once; tables nobody stopped converge. Under the
ThreadSanitizer build any race the daemons report fails the case (Pair.close).

  db_transfer_consoles_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import random
import struct
import sys
import threading
import time
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import checksum, dbw, host, sql
from db_transfer_stamps_test import today

TABLES = ["t%02d" % i for i in range(20)]
STOPPABLE = TABLES[:10]  # the consoles stop only these; the others must converge
ROWS = 1500
BUSY_STATES = (2, 3, 4)  # what a console offers "stop" for
TABLE = ("CREATE TABLE %s (id INT NOT NULL PRIMARY KEY, v VARCHAR(300), st BIGINT, KEY(st)) DEFAULT CHARSET=latin1")


def running(t):
    return t.busy or t.state in BUSY_STATES


def poll(probe, timeout, what):
    """The first truthy value of probe() within timeout seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Consoles:
    """Reader threads that take snapshots and controllers that stop and queue tables, until told to end."""

    def __init__(self, p, online_id, account_id, readers=3, controllers=2):
        self.p, self.online_id, self.account_id = p, online_id, account_id
        self.done = threading.Event()
        self.errors = []
        self.counts_lock = threading.Lock()
        self.snapshots = 0
        self.stops = 0
        self.threads = [threading.Thread(target=self.guard, args=(self.read,)) for _ in range(readers)]
        self.threads += [threading.Thread(target=self.guard, args=(self.control, seed)) for seed in range(controllers)]
        for t in self.threads:
            t.start()

    def guard(self, body, *args):
        try:
            with e2e.Pair.console(self.p.local) as conn:
                body(conn, *args)
        except Exception as e:  # noqa: BLE001  (handed to the case)
            self.errors.append(repr(e))
            self.done.set()

    def read(self, conn):
        while not self.done.is_set():
            dbw.online_ids(conn)
            dbw.table_list(conn, self.online_id)
            conn.call(2031, struct.pack("<II", dbw.KIND_DBCLIENT, 0))
            conn.call(2021, struct.pack("<3I", dbw.KIND_DBCLIENT, 0, self.account_id))
            with self.counts_lock:
                self.snapshots += 1

    def control(self, conn, seed):
        rng = random.Random(seed)
        while not self.done.is_set():
            tables = dbw.table_list(conn, self.online_id)
            index = rng.randrange(len(tables))
            t = tables[index]
            if t.busy and t.name in STOPPABLE:
                dbw.table_control(conn, self.online_id, 1, index)
                with self.counts_lock:
                    self.stops += 1
            elif not t.busy:
                dbw.table_control(conn, self.online_id, 0, index)
            if rng.random() < 0.05:
                dbw.table_control(conn, self.online_id, 2, 0)  # every idle table pending again
            # A change stays unread by this console for a while: the worker's threads meet it first.
            time.sleep(0.2)

    def end(self):
        self.done.set()
        for t in self.threads:
            t.join(60)
        assert not any(t.is_alive() for t in self.threads), "a console thread hangs"
        assert not self.errors, self.errors


class ConsolesTest(e2e.PairCase):
    def test_eight_table_threads_under_consoles_that_read_stop_and_queue(self):
        p = self.pair(TABLES, threads=8)
        filler = "".join("INSERT INTO %s SELECT seq, REPEAT(CHAR(65 + seq MOD 26), 300), seq FROM seq_1_to_%d;\n"
                         % (name, ROWS) for name in TABLES)
        sql(p.peer_db, "".join(TABLE % name + ";\n" for name in TABLES) + filler)
        # Same definitions on both sides, so CHECKSUM TABLE compares them.
        sql(p.local_db, "".join(TABLE % name + ";\n" for name in TABLES))
        account_id = today(p)[0]
        online_id = p.online()[0]
        self.assertEqual(dbw.run_control(p.local_conn, 0, online_id), 0)
        host.wait_for(lambda: sum(t.busy for t in p.tables()) >= 8, 60, "eight busy tables")
        consoles = Consoles(p, online_id, account_id)
        # At least 6 s of consoles, and until they have read and stopped enough (a loaded machine is slow).
        time.sleep(6)
        poll(lambda: consoles.errors or (consoles.snapshots > 10 and consoles.stops > 0), 120,
             "the consoles to read and stop")
        consoles.end()

        # A table stopped now leaves the busy states, and no thread takes it again in this run. New rows give
        # the stoppable tables work, so that one is seen busy even when the first run ended meanwhile.
        sql(p.peer_db, "".join("INSERT INTO %s SELECT %d + seq, REPEAT('n', 300), %d + seq FROM seq_1_to_%d;\n"
                               % (name, ROWS, 3 * ROWS, ROWS) for name in STOPPABLE))
        # "Run all" makes every idle table pending, or starts a new run when the run ended. It is asked
        # again while no such table is busy: the consoles may have stopped every one of them in a run
        # that was still busy with the others when it was first asked, and that run takes none again.
        def busy_stoppable():
            found = next((t for t in p.tables() if t.busy and t.name in STOPPABLE), None)
            if not found:
                dbw.table_control(p.local_conn, online_id, 2, 0)
            return found

        busy = poll(busy_stoppable, 60, "a busy table the consoles may stop")
        index = [t.name for t in p.tables()].index(busy.name)
        dbw.table_control(p.local_conn, online_id, 1, index)
        host.wait_for(lambda: (p.tables()[index].state, p.tables()[index].busy) == (0, 0), 60,
                      "the stopped table to be idle")

        host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 120, "the run to end")
        tables = {t.name: t for t in p.tables()}
        self.assertEqual(sorted(tables), TABLES)
        # Tables the consoles stopped are neither busy nor shown as running once their threads left them.
        for t in tables.values():
            self.assertFalse(running(t), t)
        for name in TABLES:
            if name not in STOPPABLE:
                self.assertEqual((tables[name].state, tables[name].result, tables[name].progress), (0, 0, 10000),
                                 tables[name])
                self.assertEqual(checksum(p.peer_db, name), checksum(p.local_db, name), name)

        # A run the console stops: the tables its threads leave are not shown running either.
        sql(p.peer_db, "".join("UPDATE %s SET v = 'u', st = st + %d WHERE id MOD 3 = 0;\n" % (name, ROWS)
                               for name in TABLES))
        dbw.table_control(p.local_conn, online_id, 2, 0)
        host.wait_for(lambda: sum(t.busy for t in p.tables()) >= 8, 60, "eight busy tables")
        dbw.table_control(p.local_conn, online_id, 3, 0)
        host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 60, "the run to end")
        tables = p.tables()
        self.assertFalse(any(running(t) for t in tables), tables)

        # The account stored again in the middle of a run: its worker stops with eight busy threads.
        dbw.table_control(p.local_conn, online_id, 2, 0)
        host.wait_for(lambda: sum(t.busy for t in p.tables()) >= 8, 60, "eight busy tables")
        self.assertEqual(dbw.set_account(p.local_conn, 3602, p.account_record, account_id=account_id), 0)
        host.wait_for(lambda: dbw.online_ids(p.local_conn).get(p.account, (online_id,))[0] != online_id, 30,
                      "the account's new worker")


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

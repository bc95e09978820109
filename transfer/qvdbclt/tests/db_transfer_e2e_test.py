"""Database transfer accounts end to end: two qordaemon programs in their own
install folders and ports, the private MariaDB server with a database per
side. Accounts are made through the consoles' commands (3502 on the peer,
3602 locally) by the independent Python console client, runs are started with
1002 kind 6 and watched through 3603, and what the tables hold is judged by
the mariadb client and pt-table-sync.

  db_transfer_e2e_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import hashlib
import os
import random
import re
import signal
import subprocess
import sys
import time
import unittest

SRC = sys.argv[2] if len(sys.argv) > 2 else "."
TEST_ARGS = sys.argv[3:]
sys.path.insert(0, os.path.join(SRC, "daemon/qordaemon/tests"))
import daemon_e2e_test as host  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
import qvwire  # noqa: E402
import dbtransfer_wire as dbw  # noqa: E402
import frame_relay  # noqa: E402

FULL = os.environ.get("QV_FULL") == "1"


def server_state():
    state = {}
    with open(os.environ["QV_DBTEST_STATE"]) as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                state[key] = value
    return state


DB = server_state()
NEVER = dbw.period(start=235959, end=0, threads=2)  # a window that never holds: runs only on the console's start


def sql(database, text):
    """Runs SQL as root through the server's socket; the rows as tab-separated lines."""
    out = subprocess.run(["mariadb", "--no-defaults", "-S", DB["SOCKET"], "-uroot", "--batch", "--skip-column-names",
                          "--default-character-set=latin1", database], input=text.encode("latin-1"),
                         capture_output=True, check=True)
    return out.stdout


def digest(database, table, order="id"):
    return hashlib.sha256(sql(database, "SELECT * FROM `%s` ORDER BY %s" % (table, order))).hexdigest()


def checksum(database, table):
    return sql(database, "CHECKSUM TABLE `%s`" % table).split()[-1]


def table_sync_prints(a, b, table):
    dsn = "h=127.0.0.1,P=%s,u=root,S=%s" % (DB["PORT"], DB["SOCKET"])
    out = subprocess.run(["pt-table-sync", "--print", "--no-check-triggers",
                          "%s,D=%s,t=%s" % (dsn, a, table), "D=%s,t=%s" % (b, table)],
                         capture_output=True, text=True)
    if out.returncode not in (0, 2):
        raise AssertionError("pt-table-sync failed: " + out.stderr)
    return out.stdout.strip()


# zb holds only zero-byte blobs: a record set whose byte column has no NULL carries them as such (one that
# mixes both kinds, as data does, reads NULL on both sides).
def established_to(pids, port):
    """Local ports of the established TCP connections that the processes hold to the port."""
    inodes = set()
    for pid in pids:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:  # closed meanwhile
                continue
            if link.startswith("socket:["):
                inodes.add(link[len("socket:["):-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                local, remote, state, inode = (line.split()[i] for i in (1, 2, 3, 9))
                if state == "01" and inode in inodes and int(remote.rsplit(":", 1)[1], 16) == port:
                    ports.add(int(local.rsplit(":", 1)[1], 16))
    return ports


ITEMS = ("CREATE TABLE items (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) CHARACTER SET latin1, note VARCHAR(40),"
         " data BLOB, amount DECIMAL(30,10), at DATETIME, big BIGINT UNSIGNED, region INT, st BIGINT, zb BLOB DEFAULT '',"
         " KEY(st)) DEFAULT CHARSET=latin1")
FILLED = "(id, name, note, data, amount, at, big, region, st)"  # every column but zb


class Pair:
    """A peer daemon with a database service account and a local daemon with a transfer account."""

    def __init__(self, tag, tables, direction=0, rules=(), alltables=False, service_flags=0, local_dsn=False,
                 peer_tables=None, list_flag=0, password=None, threads=2, verbose=False, relay=False, settings="",
                 client_id=0, gather="", soap=False, local_env=None, periods=None, service_login=None,
                 local_server=None, local_db_info=None):
        self.peer_db, self.local_db = "qvdbw_%s_p" % tag, "qvdbw_%s_l" % tag
        for name in (self.peer_db, self.local_db):
            sql("mysql", "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s DEFAULT CHARSET latin1" % (name, name))
        if local_dsn:
            self.local_db = DB["DATABASE"]
        odbc = {"ODBCSYSINI": DB["ODBCSYSINI"], "ODBCINI": DB["ODBCINI"]}
        # A SOAP relay reaches the peer over TCP: the peer lets it name its HTTP clients from there.
        self.peer = host.Install(port=host.free_port(),
                                 settings="[network]\nrelay_addresses=127.0.0.1\n" if soap else "")
        self.local = host.Install(port=host.free_port(), env=dict(odbc, **(local_env or {})), settings=settings)
        if verbose:  # the log keeps the lines of every step, each range fetched among them
            self.local.write_system_ini("listen=%d|\\\\.\\pipe\\qorsys\\query\nloginfo=3|1|1\n" % self.local.port)
        self.peer.start()
        self.local.start()
        for inst in (self.peer, self.local):
            host.wait_for(lambda: host.can_logon(("127.0.0.1", inst.port)), 30, "the daemon")
        self.peer_conn = self.console(self.peer)
        self.local_conn = self.console(self.local)
        server = "127.0.0.1:" + DB["PORT"]
        # service_login: (user, password) of the database user the peer's service account works as.
        service_user, service_password = service_login or (DB["USER"], DB["PASSWORD"])
        service_db = dbw.db_conn(server, self.peer_db, service_user, service_password, stamp="st", flags=service_flags,
                                 client_id=client_id)
        self.service = lambda password, rules=rules: dbw.service_account(
            "dbw", password, service_db, peer_tables or tables, upload=direction == 1, rules=rules, list_flag=list_flag,
            gather=gather)
        assert dbw.set_account(self.peer_conn, 3502, self.service(password or "pw%d" % self.peer.port)) == 0
        if local_db_info:  # a record of the caller's for the local database, given its name
            local_db = local_db_info(self.local_db)
        elif local_dsn:
            local_db = dbw.db_conn(DB["DSN"], "", DB["USER"], DB["PASSWORD"], stamp="st", flags=dbw.DB_FLAG_DSN)
        else:
            # local_server: "host:port" the local daemon reaches the database at, when not the server's own.
            local_db = dbw.db_conn(local_server or server, self.local_db, DB["USER"], DB["PASSWORD"], stamp="st")
        self.account = "acc%d" % self.local.port
        self.direction = direction
        # relay: a factory of a relay that takes the peer's port (frame_relay.FrameRelay).
        self.relay = relay(self.peer.port) if relay else None
        if soap:  # the relay proves itself with the peer's key, as one in the peer's folder would
            os.symlink(self.peer.home + "config/relay.key", self.relay.folder + "relay.key")
        if soap:  # the relay is a SOAP relay and the only way: the account's TCP port (1) leads nowhere
            srvconn = dbw.net_conn(self.account, "127.0.0.1", 1, "dbw", "pw%d" % self.peer.port,
                                   flags=dbw.CONN_SOAP | dbw.CONN_NO_PROXY, soap_host="127.0.0.1",
                                   soap_port=self.relay.port)
        else:
            srvconn = dbw.net_conn(self.account, "127.0.0.1", self.relay.port if relay else self.peer.port, "dbw",
                                   "pw%d" % self.peer.port)
        self.account_record = dbw.trans_account(
            srvconn, local_db, tables, direction=direction, alltables=alltables,
            period_rules=periods or [dbw.period(start=235959, end=0, threads=threads)])
        assert dbw.set_account(self.local_conn, 3602, self.account_record) == 0
        host.wait_for(lambda: self.account in dbw.online_ids(self.local_conn), 20, "the account's worker")

    @staticmethod
    def console(inst):
        conn = qvwire.Conn(("127.0.0.1", inst.port))
        assert qvwire.console_logon(conn, host.ADMIN, host.ADMIN_PASSWORD).result == 0
        return conn

    @property
    def source(self):
        return self.local_db if self.direction == 1 else self.peer_db

    @property
    def target(self):
        return self.peer_db if self.direction == 1 else self.local_db

    def online(self):
        return dbw.online_ids(self.local_conn)[self.account]

    def run(self, timeout=120):
        """Starts a run from the console and waits for its end; the tables as 3603 shows them."""
        online_id, status, _ = self.online()
        assert dbw.run_control(self.local_conn, 0, online_id) == 0
        # A run shows 3 or 4 for at least a second; after a refused logon (5) only those tell a new run.
        started = (3, 4) if status == 5 else (2, 3, 4, 5)
        host.wait_for(lambda: self.online()[1] in started, 30, "the run to start")
        host.wait_for(lambda: self.online()[1] in (0, 5) and not any(t.busy for t in self.tables()), timeout,
                      "the run to end")
        return self.tables()

    def tables(self):
        return dbw.table_list(self.local_conn, self.online()[0])

    def close(self):
        if self.relay:
            self.relay.close()
        for conn in (self.peer_conn, self.local_conn):
            conn.close()
        reports = []
        for inst in (self.local, self.peer):
            inst.stop_all()
            out = inst.output()
            # Leaks at exit are the daemon's own business; memory errors, undefined behaviour and races are not.
            if any(mark in out for mark in ("ERROR: AddressSanitizer", "runtime error", "WARNING: ThreadSanitizer")):
                reports.append(out)
            inst.cleanup()
        assert not reports, "sanitizer reports:\n" + "\n".join(reports)[:20000]


def dbtransfer_log(inst):
    text = ""
    folder = inst.home + "loginfo/dbtransfer/"
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(folder + name, errors="replace") as f:
            text += f.read()
    return text


def fill_blobs(db, rows):
    sql(db, "CREATE TABLE blobs (id INT NOT NULL PRIMARY KEY, data BLOB, st BIGINT, KEY(st));"
            " INSERT INTO blobs SELECT seq, REPEAT(CHAR(65 + seq MOD 26), 2048), seq FROM seq_1_to_%d" % rows)


def signal_all(inst, number):
    for pid in inst.daemon_pids():
        os.kill(pid, number)


def random_changes(db, seed, rows, count):
    rng = random.Random(seed)
    next_stamp = int(sql(db, "SELECT IFNULL(MAX(st), 0) FROM items").strip() or 0) + 1
    next_id = int(sql(db, "SELECT IFNULL(MAX(id), 0) FROM items").strip() or 0) + 1
    statements = []
    for _ in range(count):
        kind = rng.randrange(3)
        if kind == 0:
            statements.append("INSERT INTO items " + FILLED + " VALUES (%d, 'n%d', NULL, REPEAT('b', %d), %d.25, NOW(), %d, %d, %d)"
                              % (next_id, next_id, 1 + rng.randrange(50), next_id, next_id * 3, 1 + next_id % 2,
                                 next_stamp))
            next_id += 1
        elif kind == 1:
            statements.append("UPDATE items SET note='u%d', st=%d WHERE id=%d" % (seed, next_stamp,
                                                                                 rng.randrange(1, rows + 1)))
        else:
            statements.append("DELETE FROM items WHERE id=%d" % rng.randrange(1, rows + 1))
        next_stamp += 1
    sql(db, ";\n".join(statements))


def fill_items(db, rows, table="items"):
    sql(db, ITEMS.replace("items", table) + ";\nINSERT INTO " + table + " " + FILLED + " SELECT seq, CONCAT('n', seq, X'B1B1'),"
            " IF(seq MOD 3 = 0, NULL, IF(seq MOD 3 = 1, '', 'x')), IF(seq MOD 5 = 0, NULL, REPEAT(CHAR(seq MOD 256),"
            " 1 + seq MOD 40)), seq / 7, '2024-01-01' + INTERVAL"
            " seq MINUTE, 18446744073709551615 - seq, 1 + seq MOD 2, seq FROM seq_1_to_" + str(rows))


class PairCase(unittest.TestCase):
    """Cases on pairs of daemons, each pair closed (and checked for sanitizer reports) after the case."""

    def setUp(self):
        self.pairs = []

    def tearDown(self):
        for p in self.pairs:
            p.close()

    def pair(self, *args, **kw):
        p = Pair("%d_%d" % (os.getpid(), len(self.pairs)), *args, **kw)
        self.pairs.append(p)
        return p

    def assertConverged(self, p, table="items"):
        self.assertEqual(digest(p.source, table), digest(p.target, table))
        self.assertEqual(table_sync_prints(p.source, p.target, table), "")


class DBTransferTest(PairCase):

    def test_download_creates_the_table_and_converges_after_random_changes(self):
        rows = 20000 if FULL else 3000
        p = self.pair(["items", "ITEMS", "nostamp"], alltables=True)
        fill_items(p.peer_db, rows)
        fill_items(p.peer_db, 500, "nostamp")
        # A local table without the stamp column: the structure step adds it before comparing.
        sql(p.local_db, "CREATE TABLE nostamp (id INT NOT NULL PRIMARY KEY, name VARCHAR(40)) DEFAULT CHARSET=latin1;"
                        " INSERT INTO nostamp VALUES (1, 'old'), (100000, 'gone')")
        tables = {t.name.lower(): t for t in p.run()}
        self.assertEqual(sorted(tables), ["items", "nostamp"], "names differing in case give one table")
        for t in tables.values():
            self.assertEqual((t.state, t.result, t.progress), (0, 0, 10000), t)
        self.assertEqual(tables["items"].inserted, rows)
        self.assertConverged(p)
        self.assertConverged(p, "nostamp")
        # Identical tables: nothing fetched, nothing deleted.
        tables = p.run()
        self.assertEqual([(t.result, t.inserted, t.deleted) for t in tables], [(0, 0, 0)] * 2, tables)
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                random_changes(p.peer_db, seed, rows, rows // 20)
                tables = p.run()
                self.assertEqual(tables[0].result, 0, tables)
                self.assertConverged(p)
        # A column added on the peer is added locally (rows that keep their stamps keep NULL in it on both sides).
        sql(p.peer_db, "ALTER TABLE items ADD COLUMN extra INT; UPDATE items SET extra = id, st = st + 100000"
                       " WHERE id MOD 10 = 0")
        tables = p.run()
        self.assertEqual([t.result for t in tables], [0, 0], tables)
        self.assertConverged(p)

    def test_upload_creates_the_peer_table_and_local_deletes_vanish(self):
        # Over 10,000 rows a differing chunk is split into small ones, whose local reads run ahead.
        rows = 12000
        p = self.pair(["items", "unlisted"], direction=1, peer_tables=["items"], list_flag=1)
        fill_items(p.local_db, rows)
        sql(p.local_db, "UPDATE items SET st = st * 2")  # room for new stamps between the first ones
        fill_items(p.local_db, 10, "unlisted")
        tables = {t.name: t for t in p.run()}
        self.assertEqual((tables["items"].state, tables["items"].result), (0, 0), tables)
        self.assertEqual((tables["unlisted"].state, tables["unlisted"].result), (5, 209), tables)
        self.assertConverged(p)
        sql(p.local_db, "DELETE FROM items WHERE id % 7 = 0")
        random_changes(p.local_db, 9, rows, 200)
        # Stamps inside the compared range: some shared by two rows, some new between old ones.
        sql(p.local_db, "UPDATE items SET st = st + 1 WHERE id % 89 = 0 AND st = id * 2;"
                        " UPDATE items b JOIN items a ON a.id = b.id - 1 AND a.st = a.id * 2 SET b.st = a.st"
                        " WHERE b.id % 97 = 0 AND b.st = b.id * 2")
        tables = p.run()
        self.assertEqual([t.result for t in tables], [0, 209], tables)
        self.assertConverged(p)

    def test_wrong_password_pauses_and_a_console_start_ends_the_pause(self):
        p = self.pair(["items"], password="not-the-one")
        fill_items(p.peer_db, 100)
        dbw.run_control(p.local_conn, 0, p.online()[0])
        host.wait_for(lambda: p.online()[1] == 5, 30, "the refused logon")
        self.assertIn("password", p.online()[2].lower())
        # The peer now takes the account's password; only a console start can end the 30-minute pause.
        self.assertEqual(dbw.set_account(p.peer_conn, 3502, p.service("pw%d" % p.peer.port), account_id=1), 0)
        time.sleep(2)
        self.assertEqual(p.online()[1], 5, "still paused")
        tables = p.run()
        self.assertEqual((tables[0].result, tables[0].inserted), (0, 100), tables)
        self.assertConverged(p)

    def test_peer_condition_keeps_other_local_rows_and_hostile_ones_change_nothing_outside(self):
        # Each table's rule on the peer carries one condition; the local table holds the peer's rows plus rows
        # of its own (region 2, stamps beyond the peer's) and a table the transfer never names sits beside it.
        cases = [
            ("c_plain", "region=1", True),
            ("c_or", "1=1 OR 1=1", False),
            ("c_paren", "region=1) OR (1=1", False),
            ("c_semicolon", "region=1; DELETE FROM bystander", False),
            ("c_call", "region<>SLEEP(0)", False),
            # 95 5C is one GBK character ending in a backslash byte: both sides read it as the text it is,
            # every row's name differing from it.
            ("c_gbk", "region=1 AND name<>'\x95\x5c'", True),
        ]
        p = self.pair([c[0] for c in cases], rules=[(c[0], c[1]) for c in cases],
                      service_flags=dbw.DB_FLAG_SHOW_CONDITION)
        sql(p.local_db, "CREATE TABLE bystander (id INT PRIMARY KEY); INSERT INTO bystander SELECT seq FROM seq_1_to_9")
        for name, _, _ in cases:
            fill_items(p.peer_db, 40, name)
            fill_items(p.local_db, 40, name)
            sql(p.local_db, "INSERT INTO %s %s SELECT seq + 1000, 'local', NULL, NULL, 0, NULL, 0, 2, seq + 1000"
                            " FROM seq_1_to_30" % (name, FILLED))
        before = {name: sql(p.local_db, "SELECT * FROM %s ORDER BY id" % name) for name, _, _ in cases}
        tables = {t.name: t for t in p.run()}
        self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM bystander").strip(), b"9")
        for name, condition, plain in cases:
            with self.subTest(condition=condition):
                t = tables[name]
                local = lambda where: sql(p.local_db, "SELECT * FROM %s WHERE %s ORDER BY id" % (name, where))
                if plain:
                    self.assertEqual((t.result, t.deleted), (0, 0), t)
                    self.assertEqual(local("region=1"), sql(p.peer_db, "SELECT * FROM %s WHERE region=1 ORDER BY id"
                                                              % name))
                    self.assertEqual(local("region=2"), sql(p.local_db, "SELECT * FROM %s WHERE region=2 ORDER BY id"
                                                              % name))
                    self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM %s WHERE region=2" % name).strip(), b"50")
                else:
                    # Never compared without the condition: the table ends saying why (or the peer itself
                    # could not read through it: 402), every local row kept.
                    self.assertEqual((t.state, t.deleted), (5, 0), t)
                    self.assertIn(t.result, (103, 402), t)
                    if t.result == 103:
                        self.assertIn("condition of the peer not taken", t.failure, t)
                    self.assertEqual(local("1=1"), before[name], "a refused condition deletes no local row")

    def test_eight_table_threads_over_twenty_tables_while_consoles_watch_stop_and_queue(self):
        names = ["t%02d" % i for i in range(20)]
        p = self.pair(names, threads=8)
        for name in names:
            fill_items(p.peer_db, 400, name)
        online_id = p.online()[0]
        dbw.run_control(p.local_conn, 0, online_id)
        rng = random.Random(5)
        with Pair.console(p.local) as other:
            end = time.monotonic() + 60
            while time.monotonic() < end and p.online()[1] != 0:
                dbw.table_list(other, online_id)
                dbw.table_control(p.local_conn, online_id, rng.choice((0, 1)), rng.randrange(20))
        host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 120, "the run to end")
        # Whatever the operator stopped is taken by the next run.
        tables = p.run()
        self.assertEqual([t.result for t in tables], [0] * 20, tables)
        for name in names:
            self.assertConverged(p, name)

    def test_a_small_blob_column_is_fetched_in_ranges_of_many_stamps(self):
        rows = 20000 if FULL else 4000
        p = self.pair(["blobs"], verbose=True)
        fill_blobs(p.peer_db, rows)
        tables = p.run(timeout=300)
        self.assertEqual((tables[0].result, tables[0].inserted), (0, rows), tables)
        self.assertConverged(p, "blobs")
        # A tenth of the rows written again on the peer: the comparison's chunks find them.
        sql(p.peer_db, "UPDATE blobs SET st = st + %d, data = REPEAT('z', 2048) WHERE id MOD 10 = 0" % rows)
        tables = p.run(timeout=300)
        self.assertEqual(tables[0].result, 0, tables)
        self.assertConverged(p, "blobs")
        # Each 3541 request is logged with its range, and each table pass ends with its figures; the log
        # reaches its files when the daemon stops.
        p.local.stop_all()
        passes = [re.findall(r"\[blobs\]:\[(\d+),(\d+)\]", text)
                  for text in dbtransfer_log(p.local).split("[blobs]:DOWNLOAD[")[:2]]
        self.assertEqual(sum(int(b) - int(a) + 1 for a, b in passes[0]), rows, "every stamp fetched once")
        # The estimate counts a blob at 500,000 bytes (one stamp a request); the rows measured bring 2 KB each.
        self.assertLess(len(passes[0]), rows // 50, passes[0][:5])
        self.assertLess(len(passes[1]), rows // 10 // 20, passes[1][:5])

    def start_and_wait_for_progress(self, p, share=500):
        """Starts a run and returns once its one table has fetched a share (of 10000) of its rows."""
        dbw.run_control(p.local_conn, 0, p.online()[0])
        host.wait_for(lambda: any(share <= t.progress < 10000 and t.busy for t in p.tables()), 120, "the fetches")

    def test_a_link_cut_under_a_fetch_brings_the_range_from_the_peers_cache_or_takes_the_table_again(self):
        rows = 8000

        class CutOneFetch:
            """Once armed, ends the link at the next 3541: after the peer answered it (the answer is in
            its cache) or before the peer saw it (its cache holds the range before, which must not be
            taken for this one). Other requests, such as the stamp asks between fetches, pass."""

            def __init__(self, held):
                self.held, self.armed, self.done = held, False, False

            def request(self, command, body):
                if self.armed and not self.done and command == 3541 and self.held == "requests":
                    self.done = True
                    return frame_relay.CLOSE
                return None

            def reply(self, command, request, body):
                if self.armed and not self.done and command == 3541 and self.held == "answers":
                    self.done = True
                    return frame_relay.CLOSE
                return None

        for held in ("answers", "requests"):
            with self.subTest(held=held):
                cut = CutOneFetch(held)
                p = self.pair(["blobs"], verbose=True, relay=lambda port: frame_relay.FrameRelay(port, cut))
                fill_blobs(p.peer_db, rows)
                self.start_and_wait_for_progress(p)
                cut.armed = True
                host.wait_for(lambda: cut.done, 60, "a fetch to cut")
                host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 120,
                              "the run to end")
                tables = p.tables()
                self.assertEqual(tables[0].result, 0, tables)
                self.assertConverged(p, "blobs")
                self.assertEqual(os.listdir(p.local.home + "cltcache"), [], "the cache file is gone")
                p.local.stop_all()
                cached = re.search(r"\[blobs\]:Cache\(r\):", dbtransfer_log(p.local))
                if held == "answers":
                    self.assertEqual(tables[0].inserted, rows, "one pass fetched every row")
                    self.assertTrue(cached)
                else:
                    self.assertFalse(cached)
                p.close()
                self.pairs.remove(p)

    def test_a_peer_stopped_in_the_middle_of_a_run_is_waited_for_and_the_next_run_converges(self):
        p = self.pair(["blobs"])
        fill_blobs(p.peer_db, 8000)
        self.start_and_wait_for_progress(p)
        p.peer.stop_all()
        time.sleep(1)
        p.peer.start()
        host.wait_for(lambda: p.online()[1] == 0 and not any(t.busy for t in p.tables()), 180, "the run to end")
        tables = p.run()
        self.assertEqual(tables[0].result, 0, tables)
        self.assertConverged(p, "blobs")

    def test_a_stop_wakes_an_exchange_that_the_peer_never_answers(self):
        p = self.pair(["items"])
        fill_items(p.peer_db, 10)
        old_id = p.online()[0]
        host.wait_for(lambda: p.tables(), 60, "the worker's first logon and table list")
        frozen = p.peer.daemon_pids()
        for pid in frozen:
            os.kill(pid, signal.SIGSTOP)
        try:
            # The kernel still takes the connection, so the run's logon waits for a reply that never comes.
            dbw.run_control(p.local_conn, 0, old_id)
            host.wait_for(lambda: p.online()[1] == 2, 30, "the run connecting")
            time.sleep(1)
            waiting = established_to(p.local.daemon_pids(), p.peer.port)
            self.assertTrue(waiting, "the run's connection to the peer")
            # Storing the account again stops its worker and starts a new one (a generous bound: a
            # loaded machine is slow, and the stop's own wait for the thread is 10 s).
            self.assertEqual(dbw.set_account(p.local_conn, 3602, p.account_record, account_id=1), 0)
            host.wait_for(lambda: dbw.online_ids(p.local_conn).get(p.account, (old_id,))[0] != old_id, 60,
                          "the new worker")
            # A stop that waited for the exchange would give up on its thread after its bound and
            # leave the connection open until the exchange's own time-out (600 s): the stop shut it.
            self.assertEqual(waiting & established_to(p.local.daemon_pids(), p.peer.port), set(),
                             "the waiting exchange's connection is still open")
        finally:
            for pid in frozen:
                os.kill(pid, signal.SIGCONT)

    def test_local_database_through_the_odbc_data_source(self):
        for direction in (0, 1):
            with self.subTest(direction=direction):
                p = self.pair(["items"], direction=direction, local_dsn=True)
                sql(p.local_db, "DROP TABLE IF EXISTS items")
                fill_items(p.source, 1500)
                if direction == 0:
                    sql(p.local_db, ITEMS)  # made with the peer's definition, so the server's checksums compare
                tables = p.run(timeout=300)
                self.assertEqual(tables[0].result, 0, tables)
                self.assertConverged(p)
                if direction == 0:
                    self.assertEqual(checksum(p.peer_db, "items"), checksum(p.local_db, "items"))
                sql(p.local_db, "DROP TABLE IF EXISTS items")
                p.close()
                self.pairs.remove(p)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + TEST_ARGS)

"""Database transfer between two daemons against the private server, each pass
beside the mariadb client tools on the same tables:
  - the initial copy of ROWS rows (the peer's table as db_sync_bench prepares
    it) beside mariadb-dump | mariadb into a third database;
  - a download after 1%, then 0.1%, then 10% of the peer's rows were written
    (a third inserted, a third updated, a third deleted) beside pt-table-sync
    --execute on the same pair, from the same starting local table.
A pass lasts from the console's start to the table's end in the run's table list.

  db_transfer_bench.py BIN_DIR SOURCE_DIR ROWS SYNC_BENCH [copy]   (QV_DBTEST_STATE names the server)
With "copy" only the initial copy runs.
"""
import os
import subprocess
import sys
import time

BIN, SRC, ROWS, SYNC_BENCH = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
COPY_ONLY = sys.argv[5:] == ["copy"]
sys.argv[3:] = []
sys.path.insert(0, os.path.join(SRC, "transfer/qvdbclt/tests"))
import db_transfer_e2e_test as e2e  # noqa: E402

DB = e2e.DB
TABLE = "bench_cv"


def timed(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def client(database):
    return ["mariadb", "--no-defaults", "-S", DB["SOCKET"], "-uroot", database]


def dump_into(source, target):
    dump = subprocess.Popen(["mariadb-dump", "--no-defaults", "-S", DB["SOCKET"], "-uroot", source, TABLE],
                            stdout=subprocess.PIPE)
    subprocess.run(client(target), stdin=dump.stdout, check=True)
    dump.stdout.close()
    assert dump.wait() == 0


def table_sync(source, target):
    dsn = "h=127.0.0.1,P=%s,u=%s,p=%s" % (DB["PORT"], DB["USER"], DB["PASSWORD"])
    rc = subprocess.run(["pt-table-sync", "--execute", "--no-check-slave", "--no-foreign-key-checks",
                         "%s,D=%s,t=%s" % (dsn, source, TABLE), "%s,D=%s,t=%s" % (dsn, target, TABLE)]).returncode
    assert rc in (0, 2), "pt-table-sync failed (%d)" % rc


def equal(a, b):
    return e2e.digest(a, TABLE) == e2e.digest(b, TABLE)


def profiled(pair, name):
    """With QV_PERF set to a folder, perf records both daemons and the server through the pass."""
    folder = os.environ.get("QV_PERF")
    if not folder:
        return []
    return [subprocess.Popen(["perf", "record", "-g", "-o", os.path.join(folder, "%s_%s.data" % (name, side)), "-p",
                              ",".join(map(str, pids))], stderr=subprocess.DEVNULL)
            for side, pids in (("local", pair.local.daemon_pids()), ("peer", pair.peer.daemon_pids()),
                               ("server", [int(open(os.path.join(DB["DIR"], "mariadbd.pid")).read())]))]


def our_pass(pair, name):
    tables = []
    recorders = profiled(pair, name)
    seconds = timed(lambda: tables.extend(pair.run(timeout=3600)))
    for r in recorders:
        r.send_signal(2)
        r.wait()
    assert [t.result for t in tables] == [0], tables
    return seconds, tables[0]


def line(what, ours, anchor_name, anchor, ratio, goal):
    print("%-28s ours %s / %s %s = %.2fx (goal %s)" % (what, ours, anchor_name, anchor, ratio, goal), flush=True)


def write_share(database, share):
    """One row in SHARE written by the application: a third new, a third updated, a third deleted, each write
    with a stamp of its own beyond those already there."""
    third = ROWS // share // 3
    e2e.sql(database, "SET @st = (SELECT MAX(st) FROM {t}), @id = (SELECT MAX(id) FROM {t});"
            " INSERT INTO {t} SELECT @id + seq, 'new', seq % 1000, @st + seq FROM seq_1_to_{k};"
            " SET @st = @st + {k};"
            " UPDATE {t} SET n = n + 1, st = (@st := @st + 1) WHERE id % {m} = 1 ORDER BY id LIMIT {k};"
            " DELETE FROM {t} WHERE id % {m} = 2 ORDER BY id LIMIT {k}".format(t=TABLE, k=third, m=share))


def download_beside_table_sync(pair, what):
    """Our download from the local table as it stands, then pt-table-sync from the same local table."""
    seconds, t = our_pass(pair, "download" + what.rstrip("%"))
    assert equal(pair.peer_db, pair.local_db), t
    print("  ours: inserted %d updated %d deleted %d" % (t.inserted, t.updated, t.deleted), flush=True)
    e2e.sql(pair.local_db, "DROP TABLE %s; RENAME TABLE bench_cv_before TO %s" % (TABLE, TABLE))
    anchor = timed(lambda: table_sync(pair.peer_db, pair.local_db))
    assert equal(pair.peer_db, pair.local_db)
    line("download after " + what, "%.2f s" % seconds, "pt-table-sync", "%.2f s" % anchor, seconds / anchor,
         "<= 0.5x at 1%")


def main():
    pair = e2e.Pair("bench%d" % os.getpid(), [TABLE])
    third = "qvdbw_bench%d_dump" % os.getpid()
    try:
        e2e.sql("mysql", "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s DEFAULT CHARSET latin1" % (third, third))
        # db_sync_bench leaves the written table in the server's own database and its first copy on the peer.
        subprocess.run([SYNC_BENCH, os.environ["QV_DBTEST_STATE"], pair.peer_db, "prepare", str(ROWS)], check=True)

        seconds, t = our_pass(pair, "copy")
        assert t.inserted == ROWS and equal(pair.peer_db, pair.local_db), t
        anchor = timed(lambda: dump_into(pair.peer_db, third))
        assert equal(pair.peer_db, third)
        line("initial copy %d rows" % ROWS, "%.0f rows/s (%.2f s)" % (ROWS / seconds, seconds), "mariadb-dump|mariadb",
             "%.0f rows/s (%.2f s)" % (ROWS / anchor, anchor), anchor / seconds, ">= 0.5x")
        if COPY_ONLY:
            return

        # The peer's table becomes the written one; the local table as it stands is kept for the anchor.
        e2e.sql(DB["DATABASE"], "DROP TABLE %s.%s; RENAME TABLE %s TO %s.%s; CREATE TABLE %s.bench_cv_before LIKE %s.%s;"
                " INSERT INTO %s.bench_cv_before SELECT * FROM %s.%s"
                % (pair.peer_db, TABLE, TABLE, pair.peer_db, TABLE, pair.local_db, pair.local_db, TABLE,
                   pair.local_db, pair.local_db, TABLE))
        download_beside_table_sync(pair, "1%")
        for share in (1000, 10):
            write_share(pair.peer_db, share)
            e2e.sql(pair.local_db, "CREATE TABLE bench_cv_before LIKE %s; INSERT INTO bench_cv_before SELECT * FROM %s"
                    % (TABLE, TABLE))
            download_beside_table_sync(pair, "%g%%" % (100 / share))
    finally:
        pair.close()
        for name in (pair.peer_db, pair.local_db, third):
            e2e.sql("mysql", "DROP DATABASE IF EXISTS %s" % name)


if __name__ == "__main__":
    main()

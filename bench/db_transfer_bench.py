"""Database transfer between two daemons against the private server, each pass
beside the mariadb client tools on the same tables:
  - the initial copy of ROWS rows (the peer's table as db_sync_bench prepares
    it) beside mariadb-dump | mariadb into a third database;
  - a download after 1%, then 0.1%, then 10% of the peer's rows were written
    (a third inserted, a third updated, a third deleted) beside pt-table-sync
    --execute on the same pair, from the same starting local table;
  - an upload after 1% of the local rows were written, beside pt-table-sync
    --execute in that direction from the same starting peer table;
  - the initial copy of a table of 20,000 rows with a 2 KB blob each beside
    mariadb-dump | mariadb, with the count of 3541 requests it took.
A pass lasts from the console's start to the table's end in the run's table list.

  db_transfer_bench.py BIN_DIR SOURCE_DIR ROWS SYNC_BENCH [copy|download|upload|blobs]
      (QV_DBTEST_STATE names the server)
"copy" runs the initial copy only, "download" the copy and the downloads after
it, "upload" and "blobs" their own pass only; without a word all of them run.
"""
import os
import re
import subprocess
import sys
import time

BIN, SRC, ROWS, SYNC_BENCH = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
ONLY = sys.argv[5] if len(sys.argv) > 5 else ""
assert ONLY in ("", "copy", "download", "upload", "blobs"), ONLY
sys.argv[3:] = []
sys.path.insert(0, os.path.join(SRC, "transfer/qvdbclt/tests"))
import db_transfer_e2e_test as e2e  # noqa: E402

DB = e2e.DB
dbw = e2e.dbw
host = e2e.host
TABLE = "bench_cv"
BLOB_ROWS = 20000


def timed(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def client(database):
    return ["mariadb", "--no-defaults", "-S", DB["SOCKET"], "-uroot", database]


def dump_into(source, target, table=TABLE):
    dump = subprocess.Popen(["mariadb-dump", "--no-defaults", "-S", DB["SOCKET"], "-uroot", source, table],
                            stdout=subprocess.PIPE)
    subprocess.run(client(target), stdin=dump.stdout, check=True)
    dump.stdout.close()
    assert dump.wait() == 0


def table_sync(source, target):
    dsn = "h=127.0.0.1,P=%s,u=%s,p=%s" % (DB["PORT"], DB["USER"], DB["PASSWORD"])
    rc = subprocess.run(["pt-table-sync", "--execute", "--no-check-slave", "--no-foreign-key-checks",
                         "%s,D=%s,t=%s" % (dsn, source, TABLE), "%s,D=%s,t=%s" % (dsn, target, TABLE)]).returncode
    assert rc in (0, 2), "pt-table-sync failed (%d)" % rc


def equal(a, b, table=TABLE):
    return e2e.digest(a, table) == e2e.digest(b, table)


def profiled(pair, name):
    """With QV_PERF set to a folder, perf records both daemons and the server through the pass."""
    folder = os.environ.get("QV_PERF")
    if not folder:
        return []
    return [subprocess.Popen(["perf", "record", "-g", "-o", os.path.join(folder, "%s_%s.data" % (name, side)), "-p",
                              ",".join(map(str, pids))], stderr=subprocess.DEVNULL)
            for side, pids in (("local", pair.local.daemon_pids()), ("peer", pair.peer.daemon_pids()),
                               ("server", [int(open(os.path.join(DB["DIR"], "mariadbd.pid")).read())]))]


def table_pass(pair):
    """Seconds from the console's start of a run to its table's end as 3603 shows it (busy, then no longer); then
    waits for the run's end, which the worker notices on its next round, so that the next pass starts clean."""
    online_id, _, _ = pair.online()
    start = time.monotonic()
    assert dbw.run_control(pair.local_conn, 0, online_id) == 0
    busy_seen = run_seen = False
    while time.monotonic() - start < 3600:
        tables, status = pair.tables(), pair.online()[1]
        busy_seen = busy_seen or any(t.busy for t in tables)
        run_seen = run_seen or status in (3, 4)  # shown a second at least
        # A pass too short to be seen busy ends with its run.
        if tables and not any(t.busy for t in tables) and (busy_seen or (run_seen and status in (0, 5))):
            seconds = time.monotonic() - start
            host.wait_for(lambda: pair.online()[1] in (0, 5), 60, "the run's end")
            return seconds, pair.tables()
        time.sleep(0.02)
    raise AssertionError("the table did not end within an hour")


def our_pass(pair, name):
    recorders = profiled(pair, name)
    seconds, tables = table_pass(pair)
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


def third_database(pair):
    third = "qvdbw_bench%d_dump" % os.getpid()
    e2e.sql("mysql", "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s DEFAULT CHARSET latin1" % (third, third))
    return third


def closing(pair, *extra):
    pair.close()
    for name in (pair.peer_db, pair.local_db) + extra:
        e2e.sql("mysql", "DROP DATABASE IF EXISTS %s" % name)


def copy_beside_dump(pair, third, table, rows):
    """Our initial copy of the peer's table, then mariadb-dump | mariadb of it into the third database."""
    seconds, t = our_pass(pair, "copy_" + table)
    assert t.inserted == rows and equal(pair.peer_db, pair.local_db, table), t
    anchor = timed(lambda: dump_into(pair.peer_db, third, table))
    assert equal(pair.peer_db, third, table)
    line("initial copy %d rows of %s" % (rows, table), "%.0f rows/s (%.2f s)" % (rows / seconds, seconds),
         "mariadb-dump|mariadb", "%.0f rows/s (%.2f s)" % (rows / anchor, anchor), anchor / seconds, ">= 0.5x")


def downloads():
    pair = e2e.Pair("bench%d" % os.getpid(), [TABLE])
    third = third_database(pair)
    try:
        # db_sync_bench leaves the written table in the server's own database and its first copy on the peer.
        subprocess.run([SYNC_BENCH, os.environ["QV_DBTEST_STATE"], pair.peer_db, "prepare", str(ROWS)], check=True)
        copy_beside_dump(pair, third, TABLE, ROWS)
        if ONLY == "copy":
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
        closing(pair, third)


def upload():
    """The peer holds the first copy, the local table 1% written since: our upload, then pt-table-sync from the
    local table into the peer's as it was before."""
    pair = e2e.Pair("benchup%d" % os.getpid(), [TABLE], direction=1, verbose=True)
    try:
        subprocess.run([SYNC_BENCH, os.environ["QV_DBTEST_STATE"], pair.peer_db, "prepare", str(ROWS)], check=True)
        e2e.sql(DB["DATABASE"], "RENAME TABLE %s TO %s.%s; CREATE TABLE %s.bench_cv_before LIKE %s.%s;"
                " INSERT INTO %s.bench_cv_before SELECT * FROM %s.%s"
                % (TABLE, pair.local_db, TABLE, pair.peer_db, pair.peer_db, TABLE, pair.peer_db, pair.peer_db, TABLE))
        seconds, t = our_pass(pair, "upload1")
        assert equal(pair.local_db, pair.peer_db), t
        print("  ours: inserted %d updated %d deleted %d" % (t.inserted, t.updated, t.deleted), flush=True)
        e2e.sql(pair.peer_db, "DROP TABLE %s; RENAME TABLE bench_cv_before TO %s" % (TABLE, TABLE))
        anchor = timed(lambda: table_sync(pair.local_db, pair.peer_db))
        assert equal(pair.local_db, pair.peer_db)
        line("upload after 1%", "%.2f s" % seconds, "pt-table-sync", "%.2f s" % anchor, seconds / anchor, "<= 0.5x")
        pair.local.stop_all()  # the log reaches its files when the daemon stops
        log = e2e.dbtransfer_log(pair.local)
        print("  3543 requests: %d, 3542 requests: %d" % (len(re.findall(r"\[%s\]:Delete\(r\):\[[^]]*\]=>" % TABLE, log)),
                                                         len(re.findall(r"\[%s\]:\[[^]]*\]\[\d+\]" % TABLE, log))), flush=True)
    finally:
        closing(pair)


def blobs():
    """The initial copy of the blob table; each 3541 request is a line of the local daemon's detailed log."""
    pair = e2e.Pair("benchbl%d" % os.getpid(), ["blobs"], verbose=True)
    third = third_database(pair)
    try:
        e2e.fill_blobs(pair.peer_db, BLOB_ROWS)
        copy_beside_dump(pair, third, "blobs", BLOB_ROWS)
        pair.local.stop_all()  # the log reaches its files when the daemon stops
        requests = re.findall(r"\[blobs\]:\[(\d+),(\d+)\]", e2e.dbtransfer_log(pair.local))
        print("  3541 requests: %d for %d rows" % (len(requests), BLOB_ROWS), flush=True)
    finally:
        closing(pair, third)


if __name__ == "__main__":
    if ONLY in ("", "copy", "download"):
        downloads()
    if ONLY in ("", "upload"):
        upload()
    if ONLY in ("", "blobs"):
        blobs()

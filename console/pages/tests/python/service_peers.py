"""Daemons with file and database transfers for the console's online pages,
made with the fixtures of the transfer tests (mirror_peer_e2e.py,
db_transfer_e2e_test.py) and held sessions of the independent client
(qvwire.py, qvdb.py).

  service_peers.py BIN_DIR SOURCE_DIR files
    A peer daemon whose file service serves a folder, two file-service
    sessions on it (3221 logons), and a client daemon with a slow download
    account "slow" that only a console starts. Prints "ready PEER CLIENT".
  service_peers.py BIN_DIR SOURCE_DIR db      (QV_DBTEST_STATE names the server)
    A peer daemon whose database service account "dbw" lists 10 tables of
    three rows (t00 to t09; t10 to t13 exist too), a second account "viewer"
    with two sessions (3521 logons), and a local daemon with a transfer
    account over "dbw" that takes every table the peer lists, one at a time,
    and only runs when a console starts it. Prints "ready PEER LOCAL".

Then answers lines on standard input until its end:
  alive I         "alive I" or "closed I": the held session I still answers
  lock T...       (db) a second session holds the peer's tables T... locked for
                  writing, so a run that reaches one of them waits: "locked"
  unlock          (db) ends that session: "unlocked"
  tables N        (db) "dbw" lists the first N tables from now on: "tables N"
  spoil           (db) "dbw" lists t00 and "people", whose Chinese text the local
                  latin1 table of that name cannot hold: "spoiled"
  mend            (db) drops the local "people", which the next run makes anew: "mended"
  count T         (db) the rows of table T on the peer and here: "count P L"
  home            the local daemon's install folder: "home FOLDER"
"""
import os
import struct
import subprocess
import sys
import time

BIN, SRC, MODE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
# The fixtures read the program and source folders from the command line.
sys.argv[1:] = [BIN, SRC]
sys.path.insert(0, os.path.join(SRC, "transfer/qvflclt/tests"))
sys.path.insert(0, os.path.join(SRC, "transfer/qvdbclt/tests"))
sys.path.insert(0, os.path.join(SRC, "daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402

TABLES = ["t%02d" % i for i in range(14)]


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def file_sessions(port, count):
    sessions = []
    for _ in range(count):
        conn = qvwire.Conn(("127.0.0.1", port))
        reply = conn.call(3221, qvwire.logon_block("reader", "pw", kind=qvwire.FILE_CLIENT))
        assert u32(reply) == 0, u32(reply)
        # One listing and one piece read give the session's counts something to show.
        conn.call(3224, qvwire.file_path(""))
        conn.call(3225, qvwire.file_read("hello.txt", 0, 5))
        sessions.append(conn)
    return sessions


def db_sessions(port, count):
    sessions = []
    for _ in range(count):
        conn = qvwire.Conn(("127.0.0.1", port))
        body = struct.pack("<I64s64s48sI", 0, qvwire.fixed("viewer", 64), qvwire.fixed("pw", 64), b"\0" * 48, 0)
        reply = conn.call(3521, body)
        assert u32(reply) == 0, u32(reply)
        sessions.append(conn)
    return sessions


def answers(conn, probe):
    try:
        probe(conn)
        return True
    except (OSError, qvwire.Closed):
        return False


class Files:
    def __init__(self):
        import mirror_peer_e2e as mirror
        self.mirror = mirror
        self.fixture = mirror.MirrorDaemons()
        mirror.MirrorDaemons.setUpClass()
        cls = mirror.MirrorDaemons
        mirror.put(cls.served + "/hello.txt", b"hello", time.time() - mirror.DAY)
        mirror.put(cls.served + "/slow/big.bin", os.urandom(2 << 20), time.time() - mirror.DAY)
        # 20 K/s: the download runs for minutes unless a console stops it.
        self.fixture.add_account("slow", 0, cls.tmp + "/slowhome", "/slow/", speed=20)
        self.sessions = file_sessions(cls.peer.port, 2)
        self.ports = (cls.peer.port, cls.client.port)
        self.probe = lambda c: c.call(3224, qvwire.file_path(""))

    def command(self, words):
        return None

    def close(self):
        for s in self.sessions:
            s.close()
        self.mirror.MirrorDaemons.tearDownClass()


class Databases:
    def __init__(self):
        import db_transfer_e2e_test as dbe
        import dbtransfer_wire as dbw
        self.dbe, self.dbw = dbe, dbw
        self.pair = dbe.Pair("pg%d" % os.getpid(), TABLES[:10], alltables=True, threads=1)
        for name in TABLES:
            dbe.fill_items(self.pair.peer_db, 3, name)
        self.set_service("viewer", ["t00"], 0)
        self.sessions = db_sessions(self.pair.peer.port, 2)
        self.ports = (self.pair.peer.port, self.pair.local.port)
        self.probe = lambda c: c.call(3522, struct.pack("<I", 0) + qvwire.fixed("", 64))
        self.locker = None

    def set_service(self, name, tables, account_id, password="pw"):
        db = self.dbe.DB
        conn = self.dbw.db_conn("127.0.0.1:" + db["PORT"], self.pair.peer_db, db["USER"], db["PASSWORD"], stamp="st")
        record = self.dbw.service_account(name, password, conn, tables)
        with self.pair.console(self.pair.peer) as admin:
            assert self.dbw.set_account(admin, 3502, record, account_id) == 0, name

    def command(self, words):
        if words[0] == "tables":
            # "dbw" was the peer's first account.
            self.set_service("dbw", TABLES[:int(words[1])], 1, "pw%d" % self.pair.peer.port)
            return "tables " + words[1]
        if words[0] == "lock":
            db = self.dbe.DB
            self.locker = subprocess.Popen(
                ["mariadb", "--no-defaults", "-S", db["SOCKET"], "-uroot", "--batch", "--skip-column-names",
                 "--unbuffered", self.pair.peer_db], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            tables = ", ".join("%s WRITE" % t for t in words[1:])
            self.locker.stdin.write(("LOCK TABLES %s; SELECT 'held';\n" % tables).encode())
            self.locker.stdin.flush()
            assert self.locker.stdout.readline().strip() == b"held"
            return "locked"
        if words[0] == "unlock":
            self.unlock()
            return "unlocked"
        if words[0] == "spoil":
            import db_transfer_text_test as text
            text.fill_people(self.pair.peer_db, 20)
            text.sql8(self.pair.local_db, text.PEOPLE.replace("utf8mb4", "latin1"))
            self.set_service("dbw", ["t00", "people"], 1, "pw%d" % self.pair.peer.port)
            return "spoiled"
        if words[0] == "mend":
            self.dbe.sql(self.pair.local_db, "DROP TABLE people")
            return "mended"
        if words[0] == "count":
            return "count %d %d" % tuple(int(self.dbe.sql(db, "SELECT COUNT(*) FROM %s" % words[1]))
                                        for db in (self.pair.peer_db, self.pair.local_db))
        if words[0] == "home":
            return "home " + self.pair.local.home
        return None

    def unlock(self):
        if self.locker:
            self.locker.stdin.close()
            self.locker.wait()
            self.locker.stdout.close()
            self.locker = None

    def close(self):
        self.unlock()
        for s in self.sessions:
            s.close()
        self.pair.close()


def main():
    peers = Files() if MODE == "files" else Databases()
    try:
        print("ready %d %d" % peers.ports, flush=True)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "alive":
                i = int(words[1])
                print("%s %d" % ("alive" if answers(peers.sessions[i], peers.probe) else "closed", i), flush=True)
                continue
            print(peers.command(words) or "unknown " + words[0], flush=True)
    finally:
        peers.close()


if __name__ == "__main__":
    main()

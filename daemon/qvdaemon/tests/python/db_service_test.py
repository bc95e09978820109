#!/usr/bin/python3
"""An independent database client (qvwire.py, qvdb.py) against the command test
host and the private MariaDB server: database-service accounts made by a
console with 3502, database-client logons, and every table command's answer
checked against what the mariadb client computes from the same rows.

usage: db_service_test.py PATH_TO_cmd_test_host   (QV_DBTEST_STATE names the server)
"""
import os
import signal
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdb  # noqa: E402
import qvwire  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon, fixed  # noqa: E402

HOST = None
DB = None
IDS = {}
CARD = "001122334455"
MIN64, MAX64 = -(1 << 63), (1 << 63) - 1
SIZES = {3522: 131073, 3525: 32, 3541: 81, 3542: 8, 3543: 8, 3544: 4104, 3551: 156797, 3552: 40, 3553: 4,
         2042: 30012, 3526: 20}
PLAIN_ROWS = [
    "(1, 10, NULL, NULL, NULL)",
    "(2, 10, '', x'', 0)",
    "(3, 20, x'41DF5C42', x'00FF0001', 12345678901234567890.0123456789)",
    "(4, 35, x'" + bytes(range(0x80, 0x100)).hex() + "', x'000000', -1.5)",
    "(5, 40, 'last', x'7F', 0.0000000001)",
]
SEQ_TABLE = "CREATE TABLE %s (id INT PRIMARY KEY, qordbmask BIGINT, INDEX (qordbmask)) ENGINE=InnoDB"


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def admin_call(command, body, host=None):
    with Conn((host or HOST).tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        return admin.call(command, body)


def set_account(name, tables, rules=(), account_type=0, client_id=0, gather="", account_id=0, charset=0, host=None,
                dsn="", **kw):
    record = qvdb.db_service_account(name, "pw", DB.conn_info(client_id=client_id, charset=charset, dsn=dsn), tables,
                                     rules, account_type, gather, **kw)
    assert u32(admin_call(3502, struct.pack("<I", account_id) + record, host)) == 0, name


def setUpModule():
    global HOST, DB
    DB = qvdb.Server()
    # The daemon reaches the server's ODBC data sources through the same private files.
    os.environ["ODBCSYSINI"], os.environ["ODBCINI"] = DB.values["ODBCSYSINI"], DB.values["ODBCINI"]
    HOST = Host(sys.argv[1])
    for table in ("t_plain", "t_real", "t_new", "t_g", "t_nostamp", "t_big", "t_small", "t_x"):
        DB.sql("DROP TABLE IF EXISTS " + table)
    DB.sql("CREATE TABLE t_plain (id INT PRIMARY KEY, qordbmask BIGINT, txt VARCHAR(200), b BLOB,"
           " d DECIMAL(30,10), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1")
    DB.sql("INSERT INTO t_plain VALUES " + ",".join(PLAIN_ROWS))
    DB.sql(SEQ_TABLE % "t_real")
    DB.sql("INSERT INTO t_real VALUES (1, 5)")
    DB.sql("CREATE TABLE t_nostamp (id INT PRIMARY KEY, v INT) ENGINE=InnoDB")
    DB.sql("INSERT INTO t_nostamp VALUES (1, 1), (2, 2)")
    for table, rows in (("t_big", 100000), ("t_small", 99999)):
        DB.sql(SEQ_TABLE % table)
        DB.sql("INSERT INTO %s SELECT seq, seq FROM seq_1_to_%d" % (table, rows))
    set_account("dl", ["t_plain", "t_real", "t_nostamp"], rules=[("t_real", "t_alias", "", "")])
    set_account("up", ["t_plain", "t_new", "t_big", "t_small"], account_type=1)
    set_account("gt", ["t_g"], account_type=1, client_id=7)
    set_account("other", ["t_x"])


def tearDownModule():
    HOST.stop()


def client(name, upload=False, host=None, text_forms=False, refusals=False):
    conn = Conn((host or HOST).tcp)
    result, account_id = qvdb.db_logon(conn, name, "pw", upload, text_forms=text_forms, refusals=refusals)
    assert result == 0, (name, result)
    IDS[name] = account_id
    return conn


def check(conn, table, period=0):
    reply = conn.call(3551, qvdb.check_table(table, period))
    assert len(reply) == SIZES[3551]
    return qvdb.parse_check(reply)


def stamp_type(conn, table):
    info = check(conn, table)
    assert info["result"] == 0, info["result"]
    return info["stamp_type"]


def read_stream(conn, table, count):
    """The table's first rows as a read answers them, to be sent on as an upload: (stream, stamp type)."""
    st = stamp_type(conn, table)
    reply = conn.call(3541, qvdb.read(table, "qordbmask", st, 0, count))
    return reply[80:80 + u32(reply, 4)], st


def add_column_request(conn, table):
    """A 3552 body describing the table as 3551 reports it plus a column "added", and the stamp type."""
    desc = bytearray(conn.call(3551, qvdb.check_table(table))[4:4 + qvdb.TABLE_CHECK_SIZE])
    count = struct.unpack_from("<I", desc, 68)[0]
    kind, scale, precision, flags, length = struct.unpack_from("<BBHHI", desc, 4976 + 64)
    # The first column's type, not its place in the key: a key over a new column
    # of NULLs cannot be built, and the peer says so.
    extra = qvdb.COLUMN.pack(fixed("added", 64), kind, scale, precision, flags & ~0x01, length)
    desc[4976 + 74 * count:4976 + 74 * (count + 1)] = extra
    struct.pack_into("<I", desc, 68, count + 1)
    struct.pack_into("<qq", desc, 80, MIN64, MAX64)
    return fixed(table, 64) + bytes(desc), struct.unpack_from("<i", desc, 64)[0]


def wait_for(predicate, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


class Reads(unittest.TestCase):
    def test_table_list_is_the_sessions_own_with_aliases(self):
        with client("dl") as c:
            for body in (struct.pack("<I", 0) + fixed("", 64), struct.pack("<I", 9999) + fixed("other", 64)):
                reply = c.call(3522, body)
                self.assertEqual(len(reply), SIZES[3522])
                names = {qvwire.text_of(reply[1 + 64 * i:65 + 64 * i]) for i in range(2048)} - {""}
                self.assertEqual(names, {"t_plain", "t_alias", "t_nostamp"})

    def test_fingerprints_stamps_and_ranges_equal_the_servers_aggregates(self):
        with client("dl") as c:
            info = check(c, "t_plain")
            self.assertEqual((info["result"], info["stamp"]), (0, "qordbmask"))
            rows, lo, hi, s, sq = (int(v) for v in DB.sql(
                "SELECT COUNT(*), MIN(qordbmask), MAX(qordbmask), SUM(qordbmask % 1000000000),"
                " SUM(POW(qordbmask % 99999, 2)) FROM t_plain")[0])
            self.assertEqual((info["rows"], info["min"], info["max"], info["sum"], info["squares"]),
                             (rows, lo, hi, s, sq))
            self.assertEqual(info["last"], 1)
            st = info["stamp_type"]
            reply = c.call(3525, qvdb.record_info("t_plain", "qordbmask", st, 10, 35))
            self.assertEqual(len(reply), SIZES[3525])
            want = [int(v) for v in DB.sql("SELECT COUNT(*), MAX(qordbmask), SUM(qordbmask % 1000000000),"
                                           " SUM(POW(qordbmask % 99999, 2)) FROM t_plain"
                                           " WHERE qordbmask BETWEEN 10 AND 35")[0]]
            self.assertEqual(struct.unpack("<IIqqq", reply), (0, *want))
            reply = c.call(3526, qvdb.stamp_info("t_plain", "qordbmask", st, 0, 100))
            result, n = struct.unpack_from("<II", reply)
            runs = [struct.unpack_from("<qI", reply, 8 + 12 * i) for i in range(n)]
            stamps, prev = [], None
            for gap, more in runs:
                stamp = gap if prev is None else prev + gap + 1
                stamps += [stamp] * (more + 1)
                prev = stamp
            self.assertEqual((result, len(reply)), (0, 8 + 12 * n))
            self.assertEqual(stamps, [int(r[0]) for r in DB.sql("SELECT qordbmask FROM t_plain ORDER BY 1")])
            reply = c.call(3544, qvdb.stamp_range("t_plain", "qordbmask", st, 2, 0, 100))
            self.assertEqual(len(reply), SIZES[3544])
            result, count = struct.unpack_from("<II", reply)
            distinct = [int(r[0]) for r in DB.sql("SELECT DISTINCT qordbmask FROM t_plain ORDER BY 1")]
            blocks = [(distinct[i], distinct[min(i + 1, len(distinct) - 1)]) for i in range(0, len(distinct), 2)]
            got = [(struct.unpack_from("<q", reply, 8 + 8 * i)[0], struct.unpack_from("<q", reply, 2056 + 8 * i)[0])
                   for i in range(count)]
            self.assertEqual((result, got), (0, blocks))

    def test_read_gives_the_rows_as_hex_shows_them_and_the_cache_gives_the_same_bytes(self):
        with client("dl") as c:
            st = stamp_type(c, "t_plain")
            reply = c.call(3541, qvdb.read("t_plain", "qordbmask", st, 0, 100))
            result, length, to = struct.unpack_from("<IIq", reply)
            self.assertEqual((result, to, len(reply), reply[16:80]), (0, 100, 81 + length, b"\0" * 64))
            fields, rows = qvdb.parse_stream(reply[80:80 + length])
            names = [f[0].lower() for f in fields]
            want = DB.sql("SELECT " + ",".join("ISNULL(%s), HEX(CAST(%s AS BINARY))" % (n, n) for n in ("txt", "b", "d")) +
                          " FROM t_plain ORDER BY id")
            by_id = sorted(rows, key=lambda r: struct.unpack("<i", r[names.index("id")])[0])
            for row, expect in zip(by_id, want):
                for i, name in enumerate(("txt", "b", "d")):
                    value = row[names.index(name)]
                    # The stream keeps NULL and '' apart for texts; an empty blob is
                    # as empty as NULL there.
                    if expect[2 * i] == b"1" or (fields[names.index(name)][1] == 9 and expect[2 * i + 1] == b""):
                        self.assertIsNone(value, name)
                        continue
                    raw = bytes.fromhex(expect[2 * i + 1].decode())
                    ftype = fields[names.index(name)][1]
                    self.assertEqual(value[:-1] if ftype == 7 else value, raw, (name, row))
            self.assertEqual(len(by_id), len(want))
            piece, offset = b"", 0
            while True:
                got = c.call(2042, qvdb.cache_read("t_plain", offset, 30000))
                res, n, last = struct.unpack_from("<III", got)
                self.assertEqual((res, len(got)), (0, SIZES[2042]))
                piece += got[12:12 + n]
                offset += n
                if last:
                    break
            self.assertEqual(piece, reply)
            end = c.call(2042, qvdb.cache_read("t_plain", len(reply), 30000))
            self.assertEqual(struct.unpack_from("<III", end), (0, 0, 1))
            past = c.call(2042, qvdb.cache_read("t_plain", len(reply) + 1, 30000))
            self.assertEqual(u32(past), 302)

    def test_error_report_writes_and_then_deletes_its_file(self):
        with client("dl") as c:
            path = "%s/errorupload/%s_%d_t_plain.error" % (HOST.home, CARD, IDS["dl"])
            self.assertEqual(c.call(3553, qvdb.error_report("t_plain", "it broke", 1, 2, 3, 4)), b"\0" * 4)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"it broke")
            self.assertEqual(c.call(3553, qvdb.error_report("t_plain", "")), b"\0" * 4)
            self.assertFalse(os.path.exists(path))


class Refusals(unittest.TestCase):
    def test_names_outside_the_list_and_unsafe_names_are_refused(self):
        with client("dl") as c:
            for name in (b"t_x", b"t_real", b"../x", b"a/b", b"t\x01", b"", b"t_plain:x"):
                requests = {3525: qvdb.record_info(name, "qordbmask", 1, 0, 1),
                            3541: qvdb.read(name, "qordbmask", 1, 0, 1),
                            3551: qvdb.check_table(name),
                            3553: qvdb.error_report(name, "x"),
                            2042: qvdb.cache_read(name, 0, 10),
                            }
                for command, body in requests.items():
                    reply = c.call(command, body)
                    self.assertEqual((u32(reply), len(reply)), (209, SIZES[command]), (name, command))
            self.assertEqual(u32(c.call(3525, qvdb.record_info("t_alias", "qordbmask", 1, 0, 100))), 0)
            # Reports name files only after the account's own tables, whatever case the client writes.
            for name in ("T_ALIAS", "t_Plain"):
                self.assertEqual(c.call(3553, qvdb.error_report(name, "x")), b"\0" * 4, name)
        written = sorted(os.listdir(os.path.join(HOST.home, "errorupload")))
        self.assertEqual([n for n in written if n.startswith("%s_%d_" % (CARD, IDS["dl"]))],
                         ["%s_%d_%s.error" % (CARD, IDS["dl"], t) for t in ("t_alias", "t_plain")])

    def test_download_accounts_cannot_write(self):
        with client("dl") as c:
            self.assertEqual(c.call(3542, qvdb.insert("t_plain", b"", 1)), struct.pack("<II", 209, 0))
            self.assertEqual(c.call(3543, qvdb.delete("t_plain", "qordbmask", 1, 0, 100)), struct.pack("<II", 209, 0))
            reply = c.call(3552, fixed("t_plain", 64) + qvdb.table_check("qordbmask", 1, [("id", 1, 1, 4)]))
            self.assertEqual((u32(reply), len(reply)), (209, 40))
        self.assertEqual(DB.sql("SELECT COUNT(*) FROM t_plain"), [[b"5"]])

    def test_client_descriptions_are_bounded(self):
        with client("up", True) as c:
            self.assertEqual(c.call(3542, qvdb.insert("t_new", b"x" * 20, 1, length=19)), struct.pack("<II", 209, 0))
            for body in (qvdb.table_check("s", 1, [("id", 1, 1, 4)], column_count=5000),
                         qvdb.table_check("s", 1, [("id", 1, 1, 4)], index_count=9)):
                self.assertEqual(u32(c.call(3552, fixed("t_new", 64) + body)), 209)
            short = c.call(3552, fixed("t_new", 64) + b"\0" * 100)
            self.assertEqual(u32(short), 209)
            self.assertEqual(u32(c.call(3544, qvdb.stamp_range("t_plain", "qordbmask", 1, 1 << 31, 0, 1))), 209)

    def test_hostile_column_names_reach_sql_only_quoted(self):
        before = DB.sql("CHECKSUM TABLE t_plain")
        with client("dl") as c:
            for stamp in ("a`b", "x); DROP TABLE t_plain;--"):
                self.assertEqual(u32(c.call(3525, qvdb.record_info("t_plain", stamp, 1, 0, 100))), 402)
            reply = c.call(3541, qvdb.read("t_plain", "qordbmask", 1, 0, 100, index="x); DROP TABLE t_plain;--"))
            self.assertIn(u32(reply), (0, 402))
        self.assertEqual(DB.sql("CHECKSUM TABLE t_plain"), before)

    def test_a_narrowed_account_loses_the_table_at_once(self):
        set_account("nar", ["t_plain", "t_real"])
        with client("nar") as c:
            self.assertEqual(u32(c.call(3525, qvdb.record_info("t_real", "qordbmask", 1, 0, 100))), 0)
            self.assertEqual(u32(c.call(3541, qvdb.read("t_real", "qordbmask", stamp_type(c, "t_real"), 0, 100))), 0)
            self.assertEqual(u32(c.call(2042, qvdb.cache_read("t_real", 0, 100))), 0)
            set_account("nar", ["t_plain"], account_id=IDS["nar"])
            self.assertEqual(u32(c.call(3525, qvdb.record_info("t_real", "qordbmask", 1, 0, 100))), 209)
            # The read cached before the change is the table's too.
            self.assertEqual(u32(c.call(2042, qvdb.cache_read("t_real", 0, 100))), 209)
            self.assertEqual(u32(c.call(3525, qvdb.record_info("t_plain", "qordbmask", 1, 0, 100))), 0)


class Writes(unittest.TestCase):
    def test_upload_creates_aligns_inserts_and_deletes(self):
        DB.sql("DROP TABLE IF EXISTS t_new")
        with client("dl") as r, client("up", True) as w:
            source = r.call(3551, qvdb.check_table("t_plain"))
            st = qvdb.parse_check(source)["stamp_type"]
            desc = bytearray(source[4:4 + qvdb.TABLE_CHECK_SIZE])
            struct.pack_into("<qq", desc, 80, 10, 40)
            reply = w.call(3552, fixed("t_new", 64) + bytes(desc))
            self.assertEqual((u32(reply), len(reply)), (0, 40))
            self.assertIn(b"qordbmask", DB.sql("SHOW CREATE TABLE t_new", raw=False)[0][1])
            self.assertTrue(any(row[4] == b"qordbmask" for row in DB.sql("SHOW INDEX FROM t_new")))
            stream = r.call(3541, qvdb.read("t_plain", "qordbmask", st, 0, 100))
            length = u32(stream, 4)
            reply = w.call(3542, qvdb.insert("t_new", stream[80:80 + length], st))
            self.assertEqual(struct.unpack("<II", reply), (0, 5))
            rows = "SELECT id, qordbmask, ISNULL(txt), HEX(txt), IFNULL(HEX(b), ''), d FROM %s ORDER BY id"
            self.assertEqual(DB.sql(rows % "t_new"), DB.sql(rows % "t_plain"))
            reply = w.call(3543, qvdb.delete("t_new", "qordbmask", st, 10, 10))
            self.assertEqual(struct.unpack("<II", reply), (0, 2))
            struct.pack_into("<qq", desc, 80, 30, 40)
            reply = w.call(3552, fixed("t_new", 64) + bytes(desc))
            self.assertEqual(struct.unpack_from("<III", reply), (0, st, 1))
            self.assertEqual(DB.sql("SELECT COUNT(*) FROM t_new"), [[b"2"]])

    def test_a_batch_with_refused_rows_stores_the_rest_and_counts_them(self):
        # rows a trigger refuses: (the reply's result and rows, rows the table then holds)
        cases = {"one row": ("NEW.id = 3", 0, 4), "every row": ("TRUE", 403, 0), "none": ("FALSE", 0, 5)}
        with client("dl") as r, client("up", True) as w:
            st = stamp_type(r, "t_plain")
            stream = r.call(3541, qvdb.read("t_plain", "qordbmask", st, 0, 100))
            body = qvdb.insert("t_new", stream[80:80 + u32(stream, 4)], st)
            for what, (refused, result, stored) in cases.items():
                with self.subTest(what):
                    DB.sql("DROP TABLE IF EXISTS t_new; CREATE TABLE t_new LIKE t_plain;\nDELIMITER //\n"
                           "CREATE TRIGGER t_new_no BEFORE INSERT ON t_new FOR EACH ROW IF %s THEN"
                           " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row refused here'; END IF//\n"
                           "DELIMITER ;\n" % refused)
                    reply = w.call(3542, body)
                    self.assertEqual(struct.unpack_from("<II", reply), (result, stored))
                    # The words of the refusal follow whenever a row was refused.
                    self.assertEqual(b"row refused here" in reply[8:], stored < 5, reply[8:80])
                    self.assertEqual(DB.sql("SELECT COUNT(*) FROM t_new"), [[str(stored).encode()]])
        DB.sql("DROP TABLE IF EXISTS t_new")

    def test_deletes_reach_only_the_rows_of_the_table_rules_condition(self):
        DB.sql("DROP TABLE IF EXISTS t_rc")
        DB.sql(SEQ_TABLE % "t_rc")
        DB.sql("INSERT INTO t_rc VALUES (1, 1), (2, 2), (3, 3), (4, 4)")
        set_account("rc", ["t_rc"], rules=[("t_rc", "", "", "id <= 2")], account_type=1)
        with client("rc", True) as w:
            st = qvdb.parse_check(w.call(3551, qvdb.check_table("t_rc")))["stamp_type"]
            # Every row lies outside the range, yet only the rule's rows may go.
            reply = w.call(3543, qvdb.delete("t_rc", "qordbmask", st, 100, 200, 1))
            self.assertEqual(struct.unpack("<II", reply), (0, 2))
            self.assertEqual(DB.sql("SELECT id FROM t_rc ORDER BY id"), [[b"3"], [b"4"]])
        DB.sql("DROP TABLE t_rc")

    def test_gather_mode_keys_and_fills_the_gather_column(self):
        DB.sql("DROP TABLE IF EXISTS t_g")
        DB.sql("DROP TABLE IF EXISTS t_gsrc")
        DB.sql(SEQ_TABLE % "t_gsrc")
        DB.sql("INSERT INTO t_gsrc VALUES (1, 1), (2, 2)")
        set_account("gsrc", ["t_gsrc"])
        with client("gsrc") as r, client("gt", True) as w:
            source = r.call(3551, qvdb.check_table("t_gsrc"))
            st = qvdb.parse_check(source)["stamp_type"]
            desc = bytearray(source[4:4 + qvdb.TABLE_CHECK_SIZE])
            struct.pack_into("<qq", desc, 80, 0, 10)
            self.assertEqual(u32(w.call(3552, fixed("t_g", 64) + bytes(desc))), 0)
            keys = {row[4] for row in DB.sql("SHOW INDEX FROM t_g") if row[2] == b"PRIMARY"}
            self.assertIn(b"qorGather", keys)
            stream = r.call(3541, qvdb.read("t_gsrc", "qordbmask", st, 0, 10))
            reply = w.call(3542, qvdb.insert("t_g", stream[80:80 + u32(stream, 4)], st))
            self.assertEqual(struct.unpack("<II", reply), (0, 2))
            DB.sql("INSERT INTO t_g (id, qordbmask, qorGather) VALUES (1, 1, 8)")
            self.assertEqual(DB.sql("SELECT qorGather, COUNT(*) FROM t_g GROUP BY 1 ORDER BY 1"),
                             [[b"7", b"2"], [b"8", b"1"]])
            self.assertEqual(struct.unpack("<II", w.call(3543, qvdb.delete("t_g", "qordbmask", st, 0, 10))), (0, 2))
            self.assertEqual(DB.sql("SELECT qorGather FROM t_g"), [[b"8"]])


def field_index(stream, name):
    """The place of a field among a record-set stream's descriptors (86 bytes each after a 12-byte head)."""
    names = [stream[12 + 86 * i:12 + 86 * i + 64].rstrip(b"\0") for i in range(struct.unpack_from("<i", stream, 4)[0])]
    return names.index(name)


class ReplaceForm(unittest.TestCase):
    """3542's replace form from a client that lies: its stamp column is a field of its stream, its delete
    reaches only the rows the account may reach, and a row the table refuses undoes the delete."""

    TARGET = ("CREATE TABLE t_rp (id INT NOT NULL, qordbmask BIGINT, v VARCHAR(20), qorGather INT NOT NULL DEFAULT 0,"
              " PRIMARY KEY (id, qorGather), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1")
    BEFORE = [(1, 10, "a", 9), (2, 10, "b", 9), (3, 10, "c", 9), (4, 20, "d", 9), (1, 10, "x", 8)]

    def test_hostile_and_failing_replaces_change_nothing_and_good_ones_only_the_accounts_rows(self):
        DB.sql("DROP TABLE IF EXISTS t_rpsrc; CREATE TABLE t_rpsrc (id INT PRIMARY KEY, qordbmask BIGINT,"
               " v VARCHAR(20), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_rpsrc VALUES (1, 10, 'A'), (2, 10, 'B')")
        set_account("rpsrc", ["t_rpsrc"])
        set_account("rp", ["t_rp"], account_type=1)
        set_account("rpc", ["t_rp"], rules=[("t_rp", "", "", "id <= 2")], account_type=1)
        set_account("rpg", ["t_rp"], account_type=1, client_id=9)
        R, K = qvdb.INSERT_REPLACE, qvdb.INSERT_BY_KEY
        new = [(1, 10, "A", 9), (2, 10, "B", 9)]
        kept = [(4, 20, "d", 9), (1, 10, "x", 8)]
        # (what, account, flags, stamp field (None: the stream's own), range, refused rows, reply, words, rows after)
        cases = [
            ("a stamp field past the stream's", "rp", R, 3, (10, 10), None, (209, 0), b"none of the stream",
             self.BEFORE),
            ("the largest stamp field", "rp", R, 0xFFFF, (10, 10), None, (209, 0), b"none of the stream",
             self.BEFORE),
            ("a range that ends before it starts", "rp", R, None, (10, 9), None, (209, 0), b"ends before",
             self.BEFORE),
            ("a stamp field without a name", "rp", R, "blank", (10, 10), None, (209, 0), b"has no name",
             self.BEFORE),
            ("a row the table refuses undoes the delete", "rp", R, None, (10, 10), "NEW.id = 2", (403, 0),
             b"row refused here", self.BEFORE),
            ("the same over the key", "rp", R | K, None, (10, 10), "NEW.id = 2", (403, 0), b"row refused here",
             self.BEFORE),
            # Outside gather mode the stream's rows go in with the column's default, as a plain insert's do.
            ("a replace of the stamp", "rp", R, None, (10, 10), None, (0, 2), None,
             [(1, 10, "A", 0), (2, 10, "B", 0)] + [(4, 20, "d", 9)]),
            ("by key alone deletes nothing", "rp", K, None, (0, 0), None, (0, 2), None,
             self.BEFORE + [(1, 10, "A", 0), (2, 10, "B", 0)]),
            ("the rule's condition bounds the delete", "rpc", R, None, (10, 10), None, (0, 2), None,
             [(1, 10, "A", 0), (2, 10, "B", 0), (3, 10, "c", 9), (4, 20, "d", 9)]),
            ("gather mode deletes and stores only the client's rows", "rpg", R | K, None, (10, 10), None, (0, 2),
             None, new + kept),
        ]
        with client("rpsrc") as r:
            stream, st = read_stream(r, "t_rpsrc", 100)
        rows = lambda: sorted(tuple(int(v) if v.isdigit() else v.decode() for v in row)
                              for row in DB.sql("SELECT id, qordbmask, v, qorGather FROM t_rp"))
        for what, account, flags, field, (lo, hi), refused, answer, words, after in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_rp; " + self.TARGET + "; INSERT INTO t_rp VALUES " +
                       ",".join("(%d, %d, '%s', %d)" % row for row in self.BEFORE))
                if refused:
                    DB.sql("DELIMITER //\nCREATE TRIGGER t_rp_no BEFORE INSERT ON t_rp FOR EACH ROW IF %s THEN"
                           " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row refused here'; END IF//\n"
                           "DELIMITER ;\n" % refused)
                sent, at = stream, field
                if field is None:
                    at = field_index(stream, b"qordbmask")
                elif field == "blank":  # the stream's field v with its name zeroed
                    at = field_index(stream, b"v")
                    sent = stream[:12 + 86 * at] + b"\0" * 64 + stream[12 + 86 * at + 64:]
                with client(account, True) as w:
                    reply = w.call(3542, qvdb.insert("t_rp", sent, st, flags=flags, stamp_field=at, lo=lo, hi=hi))
                self.assertEqual(struct.unpack_from("<II", reply), answer)
                if words:
                    self.assertIn(words, reply[8:], reply[8:80])
                self.assertEqual(rows(), sorted(after))
        DB.sql("DROP TABLE IF EXISTS t_rp; DROP TABLE IF EXISTS t_rpsrc")

    def test_by_key_updates_no_row_beyond_the_rules_condition(self):
        DB.sql("DROP TABLE IF EXISTS t_rksrc; CREATE TABLE t_rksrc (id INT PRIMARY KEY, qordbmask BIGINT,"
               " v VARCHAR(20), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_rksrc VALUES (1, 10, 'A'), (2, 10, 'B'), (4, 10, 'D')")
        set_account("rksrc", ["t_rksrc"])
        set_account("rkc", ["t_rk"], rules=[("t_rk", "", "", "v <> 'x'")], account_type=1)
        with client("rksrc") as r:
            stream, st = read_stream(r, "t_rksrc", 100)
        DB.sql("DROP TABLE IF EXISTS t_rk; CREATE TABLE t_rk (id INT PRIMARY KEY, qordbmask BIGINT, v VARCHAR(20),"
               " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_rk VALUES (1, 10, 'a'), (2, 10, 'x'), (3, 10, 'c')")
        with client("rkc", True) as w:
            reply = w.call(3542, qvdb.insert("t_rk", stream, st, flags=qvdb.INSERT_BY_KEY,
                                             stamp_field=field_index(stream, b"qordbmask"), lo=0, hi=0))
        # Row 2 lies beyond the account's reach (its new values would not): not updated, and its insert is
        # refused as a duplicate.
        self.assertEqual(struct.unpack_from("<II", reply), (0, 2))
        self.assertEqual(sorted(tuple(row) for row in DB.sql("SELECT id, v FROM t_rk")),
                         [(b"1", b"A"), (b"2", b"x"), (b"3", b"c"), (b"4", b"D")])
        DB.sql("DROP TABLE IF EXISTS t_rk; DROP TABLE IF EXISTS t_rksrc")


def key_request(conn, table, keys):
    """A 3552 body describing the table as 3551 reports it, its primary key made of the columns keys."""
    desc = bytearray(conn.call(3551, qvdb.check_table(table))[4:4 + qvdb.TABLE_CHECK_SIZE])
    for i in range(struct.unpack_from("<I", desc, 68)[0]):
        at = 4976 + qvdb.COLUMN.size * i
        name, kind, scale, precision, flags, length = qvdb.COLUMN.unpack_from(desc, at)
        flags = flags | 0x01 if qvwire.text_of(name) in keys else flags & ~0x01
        desc[at:at + qvdb.COLUMN.size] = qvdb.COLUMN.pack(name, kind, scale, precision, flags, length)
    struct.pack_into("<qq", desc, 80, MIN64, MAX64)  # no row lies outside: none is deleted
    return fixed(table, 64) + bytes(desc)


class KeyChange(unittest.TestCase):
    """A store by key after a structure command that changed the table's primary key finds rows by the new key."""

    def test_a_store_by_key_follows_the_key_a_structure_command_set(self):
        # Stamp 10 holds (1, 1, 'a'), 20 (1, 2, 'b'), 30 (1, 1, 'c'): one id, two values of b.
        DB.sql("DROP TABLE IF EXISTS t_kysrc; CREATE TABLE t_kysrc (id INT NOT NULL, b INT NOT NULL, qordbmask BIGINT,"
               " v VARCHAR(20), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_kysrc VALUES (1, 1, 10, 'a'), (1, 2, 20, 'b'), (1, 1, 30, 'c')")
        set_account("kysrc", ["t_kysrc"])
        set_account("ky", ["t_ky"], account_type=1)
        streams = {}
        with client("kysrc") as r:
            st = stamp_type(r, "t_kysrc")
            for stamp in (10, 20, 30):
                reply = r.call(3541, qvdb.read("t_kysrc", "qordbmask", st, stamp, stamp))
                streams[stamp] = reply[80:80 + u32(reply, 4)]
        # (what, the key before, the key the structure command sets, the stamp stored after it, rows then)
        cases = [
            ("a key widened", "PRIMARY KEY (id)", ["id", "b"], 20, [(1, 1, "a"), (1, 2, "b")]),
            ("a key removed", "PRIMARY KEY (id)", [], 30, [(1, 1, "a"), (1, 1, "c")]),
            ("a key added", "", ["id"], 30, [(1, 1, "c")]),
        ]
        for what, before, after, stamp, rows in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_ky; CREATE TABLE t_ky (id INT NOT NULL, b INT NOT NULL,"
                       " qordbmask BIGINT, v VARCHAR(20), %s INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1"
                       % (before + "," if before else ""))
                with client("ky", True) as w:
                    store = lambda s: struct.unpack_from("<II", w.call(3542, qvdb.insert(
                        "t_ky", streams[s], st, flags=qvdb.INSERT_BY_KEY,
                        stamp_field=field_index(streams[s], b"qordbmask"))))
                    self.assertEqual(store(10), (0, 1))  # the key is read now, and kept for the session
                    self.assertEqual(u32(w.call(3552, key_request(w, "t_ky", after))), 0)
                    keys = [row[4].decode() for row in DB.sql("SHOW INDEX FROM t_ky") if row[2] == b"PRIMARY"]
                    self.assertEqual(keys, after)
                    self.assertEqual(store(stamp), (0, 1))
                stored = DB.sql("SELECT id, b, v FROM t_ky")
                self.assertEqual(sorted((int(i), int(b), v.decode()) for i, b, v in stored), rows)
        DB.sql("DROP TABLE IF EXISTS t_ky; DROP TABLE IF EXISTS t_kysrc")


class WriteReach(unittest.TestCase):
    """Every write of an upload account stays inside its table rule's condition: the rows that an insert, a
    by-key update or a replace would leave outside it are refused and the others stored, each row judged as
    the table would hold it (a column the stream lacks at its default, or by key at the stored value)."""

    SOURCE = [(2, 10, 1, "B"), (4, 10, 1, "D"),  # stamp 10: inside
              (6, 20, 1, "F"), (3, 20, 2, "C"),  # stamp 20: one row of region 2
              (1, 30, 2, "A"), (7, 30, 1, "G"),  # stamp 30: the account's row 1 moved to region 2
              (1, 40, 1, "A"), (8, 40, 1, "H")]  # stamp 40: row 1 changed inside
    TARGET = ("CREATE TABLE t_wr (id INT PRIMARY KEY, qordbmask BIGINT, region INT, v VARCHAR(20),"
              " zone INT NOT NULL DEFAULT 1, qorGather INT NOT NULL DEFAULT 0, INDEX (qordbmask))"
              " ENGINE=%s DEFAULT CHARSET=latin1")
    BEFORE = [(1, 10, 1, "a", 0), (5, 10, 2, "e", 0)]  # row 5: another account's, region 2

    def test_rows_outside_the_condition_are_refused_and_the_others_stored(self):
        DB.sql("DROP TABLE IF EXISTS t_wrsrc; CREATE TABLE t_wrsrc (id INT, qordbmask BIGINT, region INT,"
               " v VARCHAR(20), INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1; INSERT INTO t_wrsrc VALUES " +
               ",".join("(%d, %d, %d, '%s')" % row for row in self.SOURCE))
        set_account("wrsrc", ["t_wrsrc"])
        set_account("wrc", ["t_wr"], rules=[("t_wr", "", "", "region = 1")], account_type=1)
        # zone is no column of the stream: judged at its default (insert) or stored value (by key).
        set_account("wrz", ["t_wr"], rules=[("t_wr", "", "", "region = 1 AND zone = 1")], account_type=1)
        set_account("wrg", ["t_wr"], rules=[("t_wr", "", "", "region = 1")], account_type=1, client_id=7)
        R, K = qvdb.INSERT_REPLACE, qvdb.INSERT_BY_KEY
        outside = b"outside the rows this account may write"
        added = [(2, 10, 1, "B", 0), (4, 10, 1, "D", 0)]
        kept_f = [(6, 20, 1, "F", 0)]  # row 3 of stamp 20 lies in region 2
        # (what, account, engine, flags, stamps read (and replaced), reply, words, rows after)
        cases = [
            ("insert inside", "wrc", "InnoDB", 0, (10, 10), (0, 2), None, self.BEFORE + added),
            ("insert with a row outside", "wrc", "InnoDB", 0, (20, 20), (0, 1), outside, self.BEFORE + kept_f),
            ("by key inside", "wrc", "InnoDB", K, (40, 40), (0, 2), None,
             [(1, 40, 1, "A", 0), (5, 10, 2, "e", 0), (8, 40, 1, "H", 0)]),
            ("by key moving the account's row outside", "wrc", "InnoDB", K, (30, 30), (0, 1), outside,
             self.BEFORE + [(7, 30, 1, "G", 0)]),
            ("replace inside", "wrc", "InnoDB", R, (10, 10), (0, 2), None, [(5, 10, 2, "e", 0)] + added),
            ("replace with a row outside", "wrc", "InnoDB", R, (10, 20), (0, 3), outside,
             [(5, 10, 2, "e", 0)] + added + kept_f),
            ("lacking column: insert inside", "wrz", "InnoDB", 0, (10, 10), (0, 2), None, self.BEFORE + added),
            ("lacking column: insert with a row outside", "wrz", "InnoDB", 0, (20, 20), (0, 1), outside,
             self.BEFORE + kept_f),
            ("lacking column: by key moving the account's row outside", "wrz", "InnoDB", K, (30, 30), (0, 1), outside,
             self.BEFORE + [(7, 30, 1, "G", 0)]),
            ("lacking column: replace with a row outside", "wrz", "InnoDB", R, (10, 20), (0, 3), outside,
             [(5, 10, 2, "e", 0)] + added + kept_f),
            ("no transactions", "wrc", "MyISAM", 0, (20, 20), (0, 1), outside, self.BEFORE + kept_f),
            ("no transactions and a lacking column", "wrz", "MyISAM", 0, (10, 10), (0, 2), None, self.BEFORE + added),
            ("no transactions and a lacking column, a row outside", "wrz", "MyISAM", 0, (20, 20), (0, 1), outside,
             self.BEFORE + kept_f),
            # Gather mode: every row is written with the client's value, whatever the rule says.
            ("gather: insert", "wrg", "InnoDB", 0, (20, 20), (0, 2), None,
             self.BEFORE + [(3, 20, 2, "C", 7), (6, 20, 1, "F", 7)]),
        ]
        with client("wrsrc") as r:
            st = stamp_type(r, "t_wrsrc")
            streams = {}
            for _, _, _, _, (lo, hi), _, _, _ in cases:
                reply = r.call(3541, qvdb.read("t_wrsrc", "qordbmask", st, lo, hi))
                streams[lo, hi] = reply[80:80 + u32(reply, 4)]
        at = field_index(streams[10, 10], b"qordbmask")
        rows = lambda: sorted(tuple(int(v) if v.isdigit() else v.decode() for v in row)
                              for row in DB.sql("SELECT id, qordbmask, region, v, qorGather FROM t_wr"))
        for what, account, engine, flags, (lo, hi), answer, words, after in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_wr; " + self.TARGET % engine + "; INSERT INTO t_wr"
                       " (id, qordbmask, region, v, qorGather) VALUES " +
                       ",".join("(%d, %d, %d, '%s', %d)" % row for row in self.BEFORE))
                with client(account, True) as w:
                    reply = w.call(3542, qvdb.insert("t_wr", streams[lo, hi], st, flags=flags, stamp_field=at,
                                                     lo=lo, hi=hi))
                self.assertEqual(struct.unpack_from("<II", reply), answer, reply[8:120])
                if words:
                    self.assertIn(words, reply[8:], reply[8:120])
                self.assertEqual(rows(), sorted(after))
        DB.sql("DROP TABLE IF EXISTS t_wr; DROP TABLE IF EXISTS t_wrsrc")

    def test_utf8_text_is_judged_by_the_text_the_client_sent(self):
        # A client of today writes a utf8mb4 table's text in UTF-8; the condition, as the system holds
        # text, compares it with a GBK value.
        city = "北京"
        utf8 = lambda text: "x'%s'" % text.encode().hex()
        DB.sql("DROP TABLE IF EXISTS t_wusrc; CREATE TABLE t_wusrc (id INT, qordbmask BIGINT, city VARCHAR(20),"
               " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4; SET NAMES utf8mb4;"
               " INSERT INTO t_wusrc VALUES (1, 10, %s),"
               " (2, 10, %s), (3, 20, %s), (4, 20, %s)" % (utf8(city), utf8(city), utf8(city), utf8("上海")))
        set_account("wusrc", ["t_wusrc"])
        inside = b"city = '" + city.encode("gbk") + b"'"
        set_account("wuc", ["t_wu"], rules=[("t_wu", "", "", inside)], account_type=1)
        # zone is no column of the stream: judged at its default.
        set_account("wuz", ["t_wu"], rules=[("t_wu", "", "", inside + b" AND zone = 1")], account_type=1)
        with client("wusrc", text_forms=True) as r:
            st = stamp_type(r, "t_wusrc")
            streams = {}
            for stamp in (10, 20):
                reply = r.call(3541, qvdb.read("t_wusrc", "qordbmask", st, stamp, stamp))
                streams[stamp] = reply[80:80 + u32(reply, 4)]
        by_key = qvdb.INSERT_UTF8_TEXT | qvdb.INSERT_BY_KEY
        # (what, account, stamps read, flags, rows there before at stamp 5, reply, rows after)
        cases = [("all inside", "wuc", 10, qvdb.INSERT_UTF8_TEXT, False, (0, 2), [(1, city), (2, city)]),
                 ("one outside", "wuc", 20, qvdb.INSERT_UTF8_TEXT, False, (0, 1), [(3, city)]),
                 ("lacking column: all inside", "wuz", 10, qvdb.INSERT_UTF8_TEXT, False, (0, 2),
                  [(1, city), (2, city)]),
                 ("lacking column: one outside", "wuz", 20, qvdb.INSERT_UTF8_TEXT, False, (0, 1), [(3, city)]),
                 # The account's own rows are found by key inside the condition and updated.
                 ("by key: all inside", "wuc", 10, by_key, True, (0, 2), [(1, city), (2, city)])]
        for what, account, stamp, flags, before, answer, after in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_wu; CREATE TABLE t_wu (id INT PRIMARY KEY, qordbmask BIGINT,"
                       " city VARCHAR(20), zone INT NOT NULL DEFAULT 1, INDEX (qordbmask)) ENGINE=InnoDB"
                       " DEFAULT CHARSET=utf8mb4")
                if before:
                    DB.sql("SET NAMES utf8mb4; INSERT INTO t_wu (id, qordbmask, city) VALUES (1, 5, %s), (2, 5, %s)"
                           % (utf8(city), utf8(city)))
                extra = {"stamp_field": field_index(streams[stamp], b"qordbmask")} if flags & qvdb.INSERT_BY_KEY else {}
                with client(account, True, text_forms=True) as w:
                    reply = w.call(3542, qvdb.insert("t_wu", streams[stamp], st, flags=flags, **extra))
                self.assertEqual(struct.unpack_from("<II", reply), answer, reply[8:200])
                rows = DB.sql("SELECT id, HEX(city) FROM t_wu ORDER BY id")
                self.assertEqual([(int(i), bytes.fromhex(h.decode()).decode()) for i, h in rows], after)
        DB.sql("DROP TABLE IF EXISTS t_wu; DROP TABLE IF EXISTS t_wusrc")


class RowJudgement(unittest.TestCase):
    """Each row of a batch is judged as the table will hold it: in the column's own type (rounded, cut to its
    length), character set and collation, with a column the stream lacks at its default. Rows outside the
    rule's condition are refused and listed, the others stored; a client that did not ask for the list gets
    the two words. On InnoDB and MyISAM, over the client library and through the MariaDB ODBC data source."""

    # (what, source column, target column, condition, rows (id, value as SQL) in the stream's order,
    #  places refused, flags)
    CASES = [
        ("1.5 as DOUBLE rounds to 2 in an INT", "DOUBLE", "INT", "region < 2", [(1, "1.5"), (2, "1")], [0], 0),
        ("1.5 as DOUBLE under <>", "DOUBLE", "INT", "region <> 2", [(1, "1.5"), (2, "1")], [0], 0),
        ("1.5 as text", "VARCHAR(10)", "INT", "region < 2", [(1, "'1.5'"), (2, "'1'")], [0], 0),
        ("1.5 as DECIMAL", "DECIMAL(5,2)", "INT", "region < 2", [(1, "1.5"), (2, "1")], [0], 0),
        ("a number into an ENUM", "INT", "ENUM('a','b')", "region <> 'a'", [(1, "1"), (2, "2")], [0], 0),
        ("a moment into a DATE", "VARCHAR(20)", "DATE", "region <> '2026-01-01'",
         [(1, "'2026-01-01 23:59:00'"), (2, "'2026-01-02'")], [0], 0),
        ("a 4-digit text into a YEAR", "VARCHAR(10)", "YEAR", "region <> 2026", [(1, "'2026.4'"), (2, "'2025'")],
         [0], 0),
        ("text longer than the column", "VARCHAR(10)", "CHAR(2)", "region <> 'ab'", [(1, "'abc'"), (2, "'xy'")],
         [0], 0),
        ("a binary collation", "VARCHAR(10)", "VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin", "region = 'a'",
         [(1, "'A'"), (2, "'a'")], [0], 0),
        ("a TEXT column, which a table in memory cannot hold", "VARCHAR(10)",
         "TEXT CHARACTER SET latin1 COLLATE latin1_bin", "region = 'a'", [(1, "'A'"), (2, "'a'")], [0], 0),
        ("NULL", "INT", "INT", "region <> 2", [(1, "NULL"), (2, "1")], [0], 0),
        # The columns judged are those the condition names, however it writes them.
        ("a column named in capitals under the table's name", "DOUBLE", "INT", "t_rj.REGION < 2",
         [(1, "1.5"), (2, "1")], [0], 0),
        ("a column named last, as a truth value", "INT", "INT", "id > 0 AND region", [(1, "0"), (2, "1")], [0], 0),
        ("every row outside", "INT", "INT", "region = 1", [(1, "3"), (2, "2")], [0, 1], 0),
        ("every row inside", "INT", "INT", "region = 1", [(1, "1"), (2, "1")], [], 0),
        ("a column the stream lacks, at its default", "INT", "INT", "region = 1 AND zone = 1",
         [(1, "1"), (2, "2")], [1], 0),
        # Row 9 is there (region 1, zone 1): by key it would move to region 2.
        ("by key: the account's row moved outside", "INT", "INT", "region = 1 AND zone = 1",
         [(9, "2"), (3, "1")], [0], qvdb.INSERT_BY_KEY),
        ("by key: a lacking column named quoted", "INT", "INT", "`Zone` = 1 AND (region = 1)",
         [(9, "2"), (3, "1")], [0], qvdb.INSERT_BY_KEY),
    ]

    def test_each_row_is_judged_as_the_table_holds_it(self):
        dsn = DB.values["DSN"]
        for route, engine in (("library", "InnoDB"), ("library", "MyISAM"), ("odbc", "InnoDB"), ("odbc", "MyISAM")):
            for what, source, column, condition, rows, refused, flags in self.CASES:
                for refusals in (True, False):
                    with self.subTest(route=route, engine=engine, case=what, list=refusals):
                        self.one(route, engine, dsn, source, column, condition, rows, refused, flags, refusals)
        DB.sql("DROP TABLE IF EXISTS t_rj; DROP TABLE IF EXISTS t_rjsrc")

    def one(self, route, engine, dsn, source, column, condition, rows, refused, flags, refusals):
        DB.sql("DROP TABLE IF EXISTS t_rjsrc; CREATE TABLE t_rjsrc (id INT, qordbmask BIGINT, region %s,"
               " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1; INSERT INTO t_rjsrc VALUES " % source +
               ",".join("(%d, %d, %s)" % (i, 10 * (n + 1), v) for n, (i, v) in enumerate(rows)))
        DB.sql("DROP TABLE IF EXISTS t_rj; SET SESSION sql_mode='';"
               " CREATE TABLE t_rj (id INT PRIMARY KEY, qordbmask BIGINT, region %s, zone INT NOT NULL DEFAULT 1)"
               " ENGINE=%s DEFAULT CHARSET=latin1; INSERT INTO t_rj (id, qordbmask, region) VALUES (9, 5, 1)"
               % (column, engine))
        table = lambda where="TRUE": DB.sql("SELECT id, qordbmask, HEX(region), zone FROM t_rj WHERE %s ORDER BY id"
                                            % where)
        before, outside_before = table(), table("(%s) IS NOT TRUE" % condition)
        set_account("rjsrc", ["t_rjsrc"], account_id=IDS.get("rjsrc", 0))
        set_account("rjw", ["t_rj"], rules=[("t_rj", "", "", condition)], account_type=1,
                    dsn=dsn if route == "odbc" else "", account_id=IDS.get("rjw", 0))
        with client("rjsrc") as r:
            stream, st = read_stream(r, "t_rjsrc", 1000)
        with client("rjw", True, refusals=refusals) as w:
            reply = w.call(3542, qvdb.insert("t_rj", stream, st, flags=flags,
                                             stamp_field=field_index(stream, b"qordbmask")))
        inside = [i for n, (i, _) in enumerate(rows) if n not in refused]
        # Every row outside is an answer too, no failure: the uploader goes on with its next range.
        result = 0
        if refusals:
            self.assertEqual(qvdb.parse_rows_refused(reply), (result, len(inside), len(refused), refused),
                             reply[16:200])
        else:
            self.assertEqual(struct.unpack_from("<II", reply), (result, len(inside)), reply[8:200])
            # The two words, then only the words of the refusal.
            self.assertTrue(len(reply) == 8 or reply[8:].startswith(b"%d rows lie outside" % len(refused)),
                            reply[8:80])
        # Nothing outside stored: the rows outside the condition are those that were there before, as they were.
        self.assertEqual(table("(%s) IS NOT TRUE" % condition), outside_before)
        # Every row inside stored, and a refused row that was there kept as it was.
        self.assertEqual(sorted(int(row[0]) for row in table("(%s) IS TRUE" % condition)),
                         sorted(set(inside) | {int(row[0]) for row in before if row not in outside_before}))
        for n, (i, _) in enumerate(rows):
            if n in refused:
                self.assertEqual(table("id = %d" % i), [row for row in before if row[0] == b"%d" % i])

    def test_a_table_of_latin1_and_utf8mb4_columns_under_a_chinese_condition(self):
        # city keeps GBK bytes in latin1, note is utf8mb4: the table travels in utf8mb4, and the condition's
        # texts are compared with city as the bytes it holds, for reads and for the judgement of an upload,
        # each value of a list as much as the first.
        gbk = lambda text: "x'%s'" % text.encode("gbk").hex()
        utf8 = lambda text: "_utf8mb4 x'%s'" % text.encode().hex()
        make = ("CREATE TABLE %s (id INT PRIMARY KEY, qordbmask BIGINT, city VARCHAR(20) CHARACTER SET latin1,"
                " note VARCHAR(20) CHARACTER SET utf8mb4, INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1")
        there = [(1, "北京", "甲"), (2, "上海", "乙"), (5, "广州", "戊")]
        sent = [(3, "上海", "丙"), (4, "北京", "丁"), (6, "广州", "己")]
        # (what, condition, the cities inside it)
        cases = [
            ("one value", "city = '北京'", {"北京"}),
            ("a list of two", "city IN ('北京', '上海')", {"北京", "上海"}),
            ("a list of three, not in it", "city NOT IN ('上海', '广州', '深圳')", {"北京"}),
        ]
        for what, text, cities in cases:
            DB.sql("DROP TABLE IF EXISTS t_mx; DROP TABLE IF EXISTS t_mxsrc; " + make % "t_mx" + "; " +
                   make % "t_mxsrc" + "; INSERT INTO t_mx VALUES " +
                   ",".join("(%d, 10, %s, %s)" % (i, gbk(c), utf8(n)) for i, c, n in there) +
                   "; INSERT INTO t_mxsrc VALUES " +
                   ",".join("(%d, 20, %s, %s)" % (i, gbk(c), utf8(n)) for i, c, n in sent))
            condition = text.encode("gbk")
            set_account("mxsrc", ["t_mxsrc"], account_id=IDS.get("mxsrc", 0))
            set_account("mxd", ["t_mx"], rules=[("t_mx", "", "", condition)], account_id=IDS.get("mxd", 0))
            set_account("mxu", ["t_mx"], rules=[("t_mx", "", "", condition)], account_type=1,
                        account_id=IDS.get("mxu", 0))
            ids = lambda fields, rows: [struct.unpack("<i", row[[f[0].lower() for f in fields].index("id")])[0]
                                        for row in rows]
            with client("mxsrc", text_forms=True) as r:
                stream, st = read_stream(r, "t_mxsrc", 100)
                order = ids(*qvdb.parse_stream(stream))
            with self.subTest(what, part="read"):
                with client("mxd", text_forms=True) as r:
                    reply = r.call(3541, qvdb.read("t_mx", "qordbmask", st, 0, 100))
                self.assertEqual(u32(reply), 0)
                self.assertEqual(sorted(ids(*qvdb.parse_stream(reply[80:80 + u32(reply, 4)]))),
                                 [i for i, c, _ in there if c in cities])
            with self.subTest(what, part="upload"):
                with client("mxu", True, text_forms=True, refusals=True) as w:
                    reply = w.call(3542, qvdb.insert("t_mx", stream, st, flags=qvdb.INSERT_UTF8_TEXT))
                city = {i: c for i, c, _ in sent}
                refused = [n for n, i in enumerate(order) if city[i] not in cities]
                self.assertEqual(qvdb.parse_rows_refused(reply), (0, 3 - len(refused), len(refused), refused),
                                 reply[16:200])
                self.assertEqual(DB.sql("SELECT id, HEX(city), HEX(note) FROM t_mx ORDER BY id"),
                                 [[b"%d" % i, c.encode("gbk").hex().upper().encode(), n.encode().hex().upper().encode()]
                                  for i, c, n in sorted(there + [row for row in sent if row[1] in cities])])
        DB.sql("DROP TABLE IF EXISTS t_mx; DROP TABLE IF EXISTS t_mxsrc")

    def test_a_column_changed_between_two_batches_of_one_upload(self):
        # 1.5 rounds to 2 in an INT and stays 1.5 in a DECIMAL: the second batch is judged in the new type.
        DB.sql("DROP TABLE IF EXISTS t_rjsrc; CREATE TABLE t_rjsrc (id INT, qordbmask BIGINT, region DOUBLE,"
               " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_rjsrc VALUES (1, 10, 1.5), (2, 20, 1)")
        DB.sql("DROP TABLE IF EXISTS t_rj; CREATE TABLE t_rj (id INT PRIMARY KEY, qordbmask BIGINT, region INT)"
               " ENGINE=InnoDB DEFAULT CHARSET=latin1")
        set_account("rjsrc", ["t_rjsrc"], account_id=IDS.get("rjsrc", 0))
        set_account("rjw", ["t_rj"], rules=[("t_rj", "", "", "region < 2")], account_type=1,
                    account_id=IDS.get("rjw", 0))

        def stream():
            with client("rjsrc") as r:
                st = stamp_type(r, "t_rjsrc")
                reply = r.call(3541, qvdb.read("t_rjsrc", "qordbmask", st, 0, 100))
                return reply[80:80 + u32(reply, 4)], st

        first, st = stream()
        DB.sql("UPDATE t_rjsrc SET id = id + 10")
        second, _ = stream()
        with client("rjw", True, refusals=True) as w:
            self.assertEqual(qvdb.parse_rows_refused(w.call(3542, qvdb.insert("t_rj", first, st))), (0, 1, 1, [0]))
            DB.sql("ALTER TABLE t_rj MODIFY region DECIMAL(5,2)")
            self.assertEqual(qvdb.parse_rows_refused(w.call(3542, qvdb.insert("t_rj", second, st))), (0, 2, 0, []))
        self.assertEqual(DB.sql("SELECT id, region FROM t_rj ORDER BY id"),
                         [[b"2", b"1.00"], [b"11", b"1.50"], [b"12", b"1.00"]])
        DB.sql("DROP TABLE IF EXISTS t_rj; DROP TABLE IF EXISTS t_rjsrc")

    def test_a_row_outside_anywhere_in_a_large_batch(self):
        cases = [  # (what, a wide column or none, the row outside, its place in the batch)
            # More rows than one statement of the judgement holds: the row outside comes first.
            ("first in a batch of many statements", "", 1, 0),
            # Rows of 16 kB in memory, where the server's 16 MB hold about a thousand: the row outside
            # comes last, after the table in memory is full.
            ("last, past what a table in memory holds", ", pad VARCHAR(16000)", 2500, 2499),
        ]
        for what, pad, outside, place in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_rjsrc; CREATE TABLE t_rjsrc (id INT, qordbmask BIGINT, region INT%s,"
                       " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                       " INSERT INTO t_rjsrc SELECT seq, seq, IF(seq = %d, 2, 1)%s FROM seq_1_to_2500"
                       % (pad, outside, ", 'p'" if pad else ""))
                DB.sql("DROP TABLE IF EXISTS t_rj; CREATE TABLE t_rj (id INT PRIMARY KEY, qordbmask BIGINT,"
                       " region INT%s) ENGINE=InnoDB DEFAULT CHARSET=latin1" % pad)
                set_account("rjsrc", ["t_rjsrc"], account_id=IDS.get("rjsrc", 0))
                set_account("rjw", ["t_rj"], rules=[("t_rj", "", "", "region = 1")], account_type=1,
                            account_id=IDS.get("rjw", 0))
                with client("rjsrc") as r:
                    stream, st = read_stream(r, "t_rjsrc", 5000)
                with client("rjw", True, refusals=True) as w:
                    reply = w.call(3542, qvdb.insert("t_rj", stream, st))
                self.assertEqual(qvdb.parse_rows_refused(reply), (0, 2499, 1, [place]))
                self.assertEqual(DB.sql("SELECT COUNT(*), SUM(region <> 1) FROM t_rj"), [[b"2499", b"0"]])
                DB.sql("DROP TABLE IF EXISTS t_rj; DROP TABLE IF EXISTS t_rjsrc")


    def test_two_tables_of_one_session_each_judged_and_stored_by_their_own_statements(self):
        # The statements of many rows that a connection keeps between batches (the judgement's, 250 rows;
        # the store's, 5000 over the client library and 1024 through ODBC) are each table's own: the
        # second table, of the same columns in another order and under another condition, is judged on
        # its own values and stored in itself.
        rows = 12000
        types = {"id": "INT", "qordbmask": "BIGINT", "region": "INT", "zone": "INT"}
        # (target, its columns in order, its source's, the rule's condition, whether a row lies inside it)
        tables = [
            ("t_jta", ("id", "qordbmask", "region", "zone"), ("id", "qordbmask", "region", "zone"),
             "region <= zone", lambda region, zone: region <= zone),
            ("t_jtb", ("zone", "region", "qordbmask", "id"), ("id", "qordbmask", "zone", "region"),
             "zone >= 1 AND region <> 3", lambda region, zone: zone >= 1 and region != 3),
        ]
        sources = ["t_jts_" + "_".join(order) for _, _, order, _, _ in tables]
        # Ids of their own: a row stored in the other table is a row too many there.
        for n, ((_, _, order, _, _), source) in enumerate(zip(tables, sources)):
            DB.sql("DROP TABLE IF EXISTS %s; CREATE TABLE %s (%s, INDEX (qordbmask)) ENGINE=InnoDB;"
                   " INSERT INTO %s (id, qordbmask, region, zone) SELECT seq + %d, seq, seq %% 4, seq DIV 4 %% 4"
                   " FROM seq_1_to_%d" % (source, source, ",".join(c + " " + types[c] for c in order), source,
                                         100000 * n, rows))
        set_account("jts", sources, account_id=IDS.get("jts", 0))
        streams = []
        with client("jts") as r:
            for source in sources:
                streams.append(read_stream(r, source, rows))
        dsn = DB.values["DSN"]
        for route in ("library", "odbc"):
            with self.subTest(route):
                for table, columns, _, condition, _ in tables:
                    DB.sql("DROP TABLE IF EXISTS %s; CREATE TABLE %s (%s, PRIMARY KEY (id)) ENGINE=InnoDB"
                           % (table, table, ",".join(c + " " + types[c] for c in columns)))
                set_account("jtw", [t[0] for t in tables], rules=[(t[0], "", "", t[3]) for t in tables],
                            account_type=1, dsn=dsn if route == "odbc" else "", account_id=IDS.get("jtw", 0))
                wants = []
                # One session: one connection for both tables.
                with client("jtw", True, refusals=True) as w:
                    for (table, _, _, _, inside), (stream, st) in zip(tables, streams):
                        fields, values = qvdb.parse_stream(stream)
                        self.assertEqual(len(values), rows)
                        names = [f[0].lower() for f in fields]
                        number = lambda row, name: struct.unpack("<i", row[names.index(name)])[0]
                        wants.append(sorted((number(v, "id"), number(v, "region"), number(v, "zone"))
                                            for v in values if inside(number(v, "region"), number(v, "zone"))))
                        refused = [n for n, v in enumerate(values) if not inside(number(v, "region"), number(v, "zone"))]
                        reply = w.call(3542, qvdb.insert(table, stream, st))
                        self.assertEqual(qvdb.parse_rows_refused(reply),
                                         (0, len(wants[-1]), len(refused), refused[:1024]), table)
                for (table, _, _, _, _), want in zip(tables, wants):
                    got = DB.sql("SELECT id, region, zone FROM %s ORDER BY id" % table)
                    self.assertEqual([tuple(int(x) for x in row) for row in got], want, table)
        DB.sql("DROP TABLE IF EXISTS t_jta; DROP TABLE IF EXISTS t_jtb; DROP TABLE IF EXISTS %s;"
               " DROP TABLE IF EXISTS %s" % tuple(sources))

class StoredRowJudgement(unittest.TestCase):
    """Rows whose value the server sets as it stores them (generated columns, a default of its own, a trigger,
    ON UPDATE) are judged as the table holds them after the write: on InnoDB the write of the rows then outside
    is undone and the others stored; on MyISAM, which cannot undo, such a batch is refused whole. Values sent as
    text are judged as the column converts them; a condition naming the database and table binds as the
    table's own reads bind it. Over the client library and through the MariaDB ODBC data source."""

    TARGET = ("CREATE TABLE t_aw (id INT PRIMARY KEY, qordbmask BIGINT, zone INT, region INT,"
              " gs INT AS (zone DIV 10) STORED, gv INT AS (zone DIV 10) VIRTUAL, ti INT, tu INT DEFAULT 1,"
              " dn INT DEFAULT (zone DIV 10), ts TIMESTAMP NULL DEFAULT '2001-01-01 00:00:00' ON UPDATE"
              " CURRENT_TIMESTAMP, e ENUM('a','b'), st SET('a','b'), d DATE, y YEAR, b BIT(2)) ENGINE=%s;"
              " CREATE TRIGGER t_aw_bi BEFORE INSERT ON t_aw FOR EACH ROW SET NEW.ti = NEW.zone DIV 10;"
              " CREATE TRIGGER t_aw_bu BEFORE UPDATE ON t_aw FOR EACH ROW SET NEW.tu = NEW.zone DIV 10;"
              " INSERT INTO t_aw (id, qordbmask, zone, region, e, st, d, y, b)"
              " VALUES (9, 5, 15, 1, 'b', 'b', '2026-01-02', 2025, 1)")
    K = qvdb.INSERT_BY_KEY
    # (what, column sent and its type in the source, rows (id, value as SQL), condition, flags, rows outside
    #  after the write, and whether the server sets what the condition reads). Row 9 is there, inside every
    #  condition (zone 15); 3 and 4 are new.
    CASES = [
        ("generated STORED, by key", "zone INT", [(9, "25"), (3, "12")], "gs = 1", K, [9], True),
        ("generated VIRTUAL", "zone INT", [(3, "12"), (4, "25")], "gv = 1", 0, [4], True),
        ("BEFORE INSERT trigger", "zone INT", [(3, "12"), (4, "25")], "ti = 1", 0, [4], True),
        ("BEFORE UPDATE trigger, by key", "zone INT", [(9, "25"), (3, "12")], "tu = 1", K, [9], True),
        ("a default the condition reads", "zone INT", [(3, "12"), (4, "25")], "dn = 1", 0, [4], True),
        ("ON UPDATE CURRENT_TIMESTAMP, by key", "zone INT", [(9, "25"), (3, "12")], "ts < '2010-01-01'", K, [9],
         True),
        ("a number into an ENUM", "e INT", [(3, "1"), (4, "2")], "e <> 'a'", 0, [3], False),
        ("a number into a SET", "st INT", [(3, "1"), (4, "2")], "st <> 'a'", 0, [3], False),
        ("a moment as text into a DATE", "d VARCHAR(20)", [(3, "'2026-01-01 23:59:00'"), (4, "'2026-01-02'")],
         "d <> '2026-01-01'", 0, [3], False),
        ("text into a YEAR", "y VARCHAR(10)", [(3, "'2026.4'"), (4, "'2025'")], "y <> 2026", 0, [3], False),
        ("text into a BIT", "b VARBINARY(4)", [(3, "x'01'"), (4, "'1'")], "b = 1", 0, [4], False),
        ("a column named under the database and table", "region INT", [(3, "1"), (4, "2")],
         "%(db)s.t_aw.region = 1", 0, [4], False),
    ]

    def test_each_row_is_judged_as_the_table_holds_it_after_the_write(self):
        dsn = DB.values["DSN"]
        for route, engine in (("library", "InnoDB"), ("library", "MyISAM"), ("odbc", "InnoDB"), ("odbc", "MyISAM")):
            for case in self.CASES:
                with self.subTest(route=route, engine=engine, case=case[0]):
                    self.one(route, engine, dsn, *case[1:])
        DB.sql("DROP TABLE IF EXISTS t_aw; DROP TABLE IF EXISTS t_awsrc")

    def one(self, route, engine, dsn, column, rows, condition, flags, outside, server_sets):
        condition = condition % {"db": DB.values["DATABASE"]}
        name = column.split()[0]
        DB.sql("DROP TABLE IF EXISTS t_awsrc; CREATE TABLE t_awsrc (id INT, qordbmask BIGINT, %s, INDEX (qordbmask))"
               " ENGINE=InnoDB DEFAULT CHARSET=latin1; INSERT INTO t_awsrc VALUES " % column +
               ",".join("(%d, %d, %s)" % (i, 10 * (n + 1), v) for n, (i, v) in enumerate(rows)))
        DB.sql("DROP TABLE IF EXISTS t_aw; SET SESSION sql_mode=''; " + self.TARGET % engine)
        table = lambda: DB.sql("SELECT id, qordbmask, zone, HEX(%s) FROM t_aw ORDER BY id" % name)
        before = table()
        set_account("awsrc", ["t_awsrc"], account_id=IDS.get("awsrc", 0))
        set_account("aww", ["t_aw"], rules=[("t_aw", "", "", condition)], account_type=1,
                    dsn=dsn if route == "odbc" else "", account_id=IDS.get("aww", 0))
        with client("awsrc") as r:
            stream, st = read_stream(r, "t_awsrc", 1000)
        with client("aww", True, refusals=True) as w:
            reply = w.call(3542, qvdb.insert("t_aw", stream, st, flags=flags,
                                             stamp_field=field_index(stream, b"qordbmask")))
        ids = [i for i, _ in rows]
        if server_sets and engine == "MyISAM":
            # It cannot be undone: nothing of the batch is stored, and the words say why.
            self.assertEqual(qvdb.parse_rows_refused(reply)[:3], (403, 0, 0), reply[16:200])
            self.assertIn(b"whose value the server sets as it stores the row, on a table without transactions",
                          reply[16:], reply[16:300])
            self.assertEqual(table(), before)
            return
        refused = [ids.index(i) for i in outside]
        inside = [i for i in ids if i not in outside]
        self.assertEqual(qvdb.parse_rows_refused(reply), (0, len(inside), len(refused), refused), reply[16:200])
        # After the write: no row outside the condition but those there before it, as they were; every row inside.
        self.assertEqual(DB.sql("SELECT id FROM t_aw WHERE (%s) IS NOT TRUE" % condition), [])
        self.assertEqual(sorted(int(row[0]) for row in DB.sql("SELECT id FROM t_aw")), sorted(set(inside) | {9}))
        if 9 in outside:
            self.assertEqual(DB.sql("SELECT id, qordbmask, zone, HEX(%s) FROM t_aw WHERE id = 9" % name),
                             [row for row in before if row[0] == b"9"])

    def test_a_batch_all_outside_answers_no_row_stored_to_a_client_without_the_list(self):
        # A client that reads only the two words goes on with its next range on (0, 0) and the words.
        DB.sql("DROP TABLE IF EXISTS t_awsrc; CREATE TABLE t_awsrc (id INT, qordbmask BIGINT, zone INT,"
               " INDEX (qordbmask)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
               " INSERT INTO t_awsrc VALUES (3, 10, 25), (4, 10, 35)")
        cases = [("judged before the write", "zone < 20"), ("judged as stored", "gs = 1")]
        for what, condition in cases:
            with self.subTest(what):
                DB.sql("DROP TABLE IF EXISTS t_aw; SET SESSION sql_mode=''; " + self.TARGET % "InnoDB")
                set_account("awsrc", ["t_awsrc"], account_id=IDS.get("awsrc", 0))
                set_account("aww", ["t_aw"], rules=[("t_aw", "", "", condition)], account_type=1,
                            account_id=IDS.get("aww", 0))
                with client("awsrc") as r:
                    stream, st = read_stream(r, "t_awsrc", 1000)
                for flags in (0, qvdb.INSERT_REPLACE):
                    with client("aww", True) as w:
                        reply = w.call(3542, qvdb.insert("t_aw", stream, st, flags=flags, lo=0, hi=10,
                                                         stamp_field=field_index(stream, b"qordbmask")))
                    self.assertEqual(struct.unpack_from("<II", reply), (0, 0), reply[8:120])
                    self.assertTrue(reply[8:].startswith(b"2 rows lie outside the rows this account may write:"
                                                         b" nothing of the batch is stored"), reply[8:120])
                    self.assertEqual(DB.sql("SELECT id FROM t_aw"), [[b"9"]])
        DB.sql("DROP TABLE IF EXISTS t_aw; DROP TABLE IF EXISTS t_awsrc")


class TableWorker(unittest.TestCase):
    def test_a_table_without_stamp_gets_one_in_the_background(self):
        with client("dl") as c:
            self.assertEqual(check(c, "t_nostamp")["result"], 405)
            self.assertTrue(wait_for(lambda: check(c, "t_nostamp")["result"] == 0))
        self.assertTrue(any(row[0] == b"qordbmask" for row in DB.sql("SHOW COLUMNS FROM t_nostamp")))
        self.assertTrue(any(row[4] == b"qordbmask" for row in DB.sql("SHOW INDEX FROM t_nostamp")))

    def test_large_tables_are_altered_in_the_background_small_ones_at_once(self):
        with client("up", True) as w:
            for table, background in (("t_big", True), ("t_small", False)):
                modify, st = add_column_request(w, table)
                info = qvdb.record_info(table, "qordbmask", st, 0, 10)
                if background:
                    with DB.table_held(table):
                        self.assertEqual(u32(w.call(3552, modify)), 106)
                        self.assertEqual(u32(w.call(3525, info)), 106)
                    self.assertTrue(wait_for(lambda: u32(w.call(3525, info)) == 0, 120))
                else:
                    self.assertEqual(u32(w.call(3552, modify)), 0)
                self.assertTrue(any(row[0] == b"added" for row in DB.sql("SHOW COLUMNS FROM " + table)), table)

    def test_a_stop_ends_within_its_bound_while_an_alteration_waits(self):
        DB.sql("DROP TABLE IF EXISTS t_stop")
        DB.sql(SEQ_TABLE % "t_stop")
        DB.sql("INSERT INTO t_stop SELECT seq, seq FROM seq_1_to_100000")
        host = Host(sys.argv[1])
        try:
            set_account("stopper", ["t_stop"], account_type=1, host=host)
            # the table stays held until after the stop: the ALTER cannot end before it
            with DB.table_held("t_stop"):
                with client("stopper", True, host) as w:
                    self.assertEqual(u32(w.call(3552, add_column_request(w, "t_stop")[0])), 106)
                self.assertTrue(wait_for(lambda: any(b"ALTER TABLE `t_stop`" in row[7]
                                                     for row in DB.sql("SHOW PROCESSLIST"))))
                host.proc.send_signal(signal.SIGTERM)
                host.proc.wait(timeout=40)
        finally:
            host.stop()
            DB.sql("DROP TABLE IF EXISTS t_stop")


class PeriodsAndCharsets(unittest.TestCase):
    def test_check_periods_refuse_only_after_a_success_and_only_while_they_forbid(self):
        once_a_day = (0, 0, 235959, 86400, 1)
        always = (0, 0, 235959, 0, 1)
        set_account("per", ["t_plain", "t_real"], rules=[("t_real", "", "", "")], periods=[once_a_day],
                    rule_periods=[always])
        with client("per") as c:
            self.assertEqual([check(c, "t_plain", 1)["result"] for _ in range(2)], [0, 107])
            self.assertEqual(check(c, "t_plain", 0)["result"], 0)
            self.assertEqual([check(c, "t_real", 1)["result"] for _ in range(2)], [0, 0])

    def test_utf8_tables_arrive_as_gbk_for_charset_1_and_latin1_bytes_unchanged_for_0(self):
        DB.sql("DROP TABLE IF EXISTS t_utf")
        DB.sql("CREATE TABLE t_utf (id INT PRIMARY KEY, qordbmask BIGINT, txt VARCHAR(20), INDEX (qordbmask))"
               " DEFAULT CHARSET=utf8mb4")
        DB.sql(b"SET NAMES utf8mb4; INSERT INTO t_utf VALUES (1, 1, x'" + "中文".encode().hex().encode() +
               b"')")
        set_account("u8", ["t_utf"], charset=1)
        with client("u8") as c:
            st = stamp_type(c, "t_utf")
            reply = c.call(3541, qvdb.read("t_utf", "qordbmask", st, 0, 10))
            fields, rows = qvdb.parse_stream(reply[80:80 + u32(reply, 4)])
            txt = [f[0].lower() for f in fields].index("txt")
            self.assertEqual(rows[0][txt], "中文".encode("gbk") + b"\0")


class Consoles(unittest.TestCase):
    def test_a_console_with_database_service_rights_only(self):
        words = [0] * 6
        words[3] = 0xFF
        self.assertEqual(u32(admin_call(3005, qvdb.system_account("dbonly", "pw", words))), 0)
        with Conn(HOST.tcp) as con:
            self.assertEqual(console_logon(con, "dbonly", "pw").result, 0)
            tables = struct.pack("<III", 5, 0, 0) + b"\0" * 804 + DB.conn_info()
            self.assertGreater(u32(con.call(3401, tables), 4), 0)
            self.assertEqual(con.call(3401, struct.pack("<I", 6) + tables[4:]), b"\0" * 8)
            self.assertEqual(u32(con.call(3554, DB.conn_info() + fixed("t_plain", 64))), 0)
            self.assertEqual(len(con.call(3501, struct.pack("<I", 1))), 767131)
            reply = con.call(3601, struct.pack("<I", 1))
            self.assertEqual((u32(reply), len(reply)), (209, 133710))

    def test_cut_short_and_unstorable_records_change_nothing(self):
        set_account("keep", ["t_plain"])
        with client("keep"):
            pass
        before = admin_call(3501, struct.pack("<I", IDS["keep"]))
        record = bytearray(qvdb.db_service_account("keep", "pw", DB.conn_info(), ["t_other"]))
        self.assertNotEqual(u32(admin_call(3502, struct.pack("<I", IDS["keep"]) + bytes(record[:5000]))), 0)
        record[5923:5987] = fixed("a|b", 64)
        self.assertEqual(u32(admin_call(3502, struct.pack("<I", IDS["keep"]) + bytes(record))), 209)
        self.assertEqual(admin_call(3501, struct.pack("<I", IDS["keep"]))[:200], before[:200])
        self.assertEqual(admin_call(3501, struct.pack("<I", IDS["keep"]))[4 + 5923:4 + 5987], fixed("t_plain", 64))
        self.assertEqual(u32(admin_call(3602, struct.pack("<I", 0) + qvdb.db_client_account("a/b", DB.conn_info()))),
                         209)
        # A client account whose files cannot keep a value is refused whole: nothing is kept, so the name stays free.
        spoilt = {"database with '|'": (819 + 66, fixed("db|x", 64)),
                  "table with a lone LF": (2629, fixed("t\nx", 64)),
                  "peer host with '|'": (15 + 68, fixed("h|x", 64))}
        good = qvdb.db_client_account("dbc", DB.conn_info())
        for what, (offset, value) in spoilt.items():
            record = bytearray(good)
            record[offset:offset + len(value)] = value
            self.assertEqual(u32(admin_call(3602, struct.pack("<I", 0) + bytes(record))), 209, what)
        self.assertEqual(u32(admin_call(3602, struct.pack("<I", 0) + good)), 0)

    def test_tables_behind_a_peer_daemon(self):
        peer = Host(sys.argv[1])
        try:
            with Conn(peer.tcp) as admin:
                assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
                record = qvdb.db_service_account("far", "pw", DB.conn_info(), ["t_plain", "t_real"],
                                                 [("t_real", "t_alias", "", "")])
                self.assertEqual(u32(admin.call(3502, struct.pack("<I", 0) + record)), 0)
            for password, want in (("pw", {"t_plain", "t_alias"}), ("wrong", set())):
                body = struct.pack("<III", 5, 0, 1) + qvdb.net_conn("127.0.0.1", peer.tcp[1], "far", password)
                reply = admin_call(3401, body + DB.conn_info())
                n = u32(reply, 4)
                self.assertEqual({qvwire.text_of(reply[8 + 77 * i:72 + 77 * i]) for i in range(n)}, want)
                self.assertEqual(len(reply), 8 + 77 * n)
        finally:
            peer.stop()

    def test_table_figures_after_reads(self):
        with client("dl") as c:
            st = stamp_type(c, "t_plain")
            c.call(3541, qvdb.read("t_plain", "qordbmask", st, 0, 100))
        reply = admin_call(3402, struct.pack("<IIII", 5, IDS["dl"], 0, 99991231))
        n = u32(reply)
        names = {qvwire.text_of(reply[4 + 116 * i:68 + 116 * i]) for i in range(n)}
        self.assertIn("t_plain", names)
        self.assertEqual(admin_call(3402, struct.pack("<IIII", 6, IDS["dl"], 0, 99991231)), b"\0" * 4)

    def test_account_records_round_trip_in_their_full_sizes(self):
        reply = admin_call(3501, struct.pack("<I", IDS.get("dl") or 1))
        self.assertEqual(len(reply), 767131)
        self.assertEqual(len(admin_call(3601, struct.pack("<I", 1))), 133710)
        self.assertNotEqual(u32(admin_call(3502, struct.pack("<I", 0) + b"\0" * 1000)), 0)

    def test_table_lists_and_columns_of_a_database(self):
        body = struct.pack("<III", 5, 0, 0) + b"\0" * 804 + DB.conn_info()
        reply = admin_call(3401, body)
        result, n = struct.unpack_from("<II", reply)
        names = {qvwire.text_of(reply[8 + 77 * i:72 + 77 * i]) for i in range(n)}
        self.assertEqual((result, len(reply)), (0, 8 + 77 * n))
        self.assertLessEqual({"t_plain", "t_real"}, names)
        reply = admin_call(3554, DB.conn_info() + fixed("t_plain", 64))
        result, n = struct.unpack_from("<II", reply)
        self.assertEqual((result, len(reply)), (0, 151560))
        cols = [qvwire.text_of(reply[8 + 74 * i:72 + 74 * i]) for i in range(n)]
        self.assertEqual(cols, [r[0].decode() for r in DB.sql("SHOW COLUMNS FROM t_plain")])
        self.assertEqual(admin_call(3603, struct.pack("<Q", 12345)), b"\0" * 4)

    def test_table_control_needs_the_database_clients_online_right(self):
        # rights word 4 is the database client's; 0x01 its online bit
        consoles = (("ctl_online", {4: 0x01}, 0), ("ctl_accounts", {4: 0xFE}, 209), ("ctl_service", {3: 0xFF}, 209))
        for name, rights, want in consoles:
            words = [rights.get(i, 0) for i in range(6)]
            self.assertEqual(u32(admin_call(3005, qvdb.system_account(name, "pw", words))), 0, name)
            with Conn(HOST.tcp) as con:
                self.assertEqual(console_logon(con, name, "pw").result, 0, name)
                for action in range(4):
                    reply = con.call(3604, struct.pack("<QII", 12345, action, 0))
                    self.assertEqual(reply, struct.pack("<I", want), (name, action))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

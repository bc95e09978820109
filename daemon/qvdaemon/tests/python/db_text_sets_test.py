#!/usr/bin/python3
"""The character set a database client's rows are written in, and the quoted
text of a rule condition on a utf8mb4 table and on a latin1 one, against the command test host and
the private MariaDB server (qvwire.py, qvdb.py). Tables and the stream's text
are in different sets on purpose: a 3542 is written in the set its flags name,
whatever the table's own columns hold, and what the server stores is read back
as HEX.

usage: db_text_sets_test.py PATH_TO_cmd_test_host   (QV_DBTEST_STATE names the server)
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdb  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST = None
DB = None
TABLE = ("CREATE TABLE %s (id INT PRIMARY KEY, qordbmask BIGINT, txt VARCHAR(40), INDEX (qordbmask))"
         " ENGINE=InnoDB DEFAULT CHARSET=%s")
SOURCES = ("t_ts_u8", "t_ts_raw", "t_ts_rule", "t_ts_city")
TARGETS = ("t_ts_lat", "t_ts_mb4", "t_ts_cityw")
# 乗, 81 5C in GBK: its second byte is a backslash on its own.
CITY_INSIDE = b"city = '" + "乗".encode("gbk") + b"'"
# The client library's latin1 connection, and the data source that speaks latin1.
ROUTES = {"library": "", "odbc": "DSN"}


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def hex_of(text, charset):
    return text.encode(charset).hex().upper()


def set_account(name, tables, rules=(), account_type=0, charset=0, dsn=""):
    record = qvdb.db_service_account(name, "pw", DB.conn_info(charset=charset, dsn=dsn), tables, rules, account_type)
    with Conn(HOST.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        assert u32(admin.call(3502, struct.pack("<I", 0) + record)) == 0, name


def client(name, upload=False, text_forms=False):
    conn = Conn(HOST.tcp)
    result, _ = qvdb.db_logon(conn, name, "pw", upload, text_forms=text_forms)
    assert result == 0, (name, result)
    return conn


def stamp_type(conn, table):
    info = qvdb.parse_check(conn.call(3551, qvdb.check_table(table)))
    assert info["result"] == 0, (table, info["result"])
    return info["stamp_type"]


def read_stream(conn, table, lo, hi, stamp=None):
    """The stream of the rows of [lo, hi] as the service reads them for this client."""
    stamp = stamp_type(conn, table) if stamp is None else stamp
    reply = conn.call(3541, qvdb.read(table, "qordbmask", stamp, lo, hi))
    assert u32(reply) == 0, (table, u32(reply), reply[16:200])
    return stamp, reply[80:80 + u32(reply, 4)]


def setUpModule():
    global HOST, DB
    DB = qvdb.Server()
    # The daemon reaches the server's ODBC data sources through the same private files.
    os.environ["ODBCSYSINI"], os.environ["ODBCINI"] = DB.values["ODBCSYSINI"], DB.values["ODBCINI"]
    HOST = Host(sys.argv[1])
    for table in SOURCES + TARGETS:
        DB.sql("DROP TABLE IF EXISTS " + table)
    # Text as a client of today reads it from a utf8mb4 table: UTF-8.
    DB.sql(TABLE % ("t_ts_u8", "utf8mb4") + "; SET NAMES utf8mb4; INSERT INTO t_ts_u8 VALUES"
           " (1, 10, x'%s'), (2, 20, x'%s')" % (hex_of("üé", "utf-8"), hex_of("中文", "utf-8")))
    # Bytes as a latin1 connection passes them: GBK text, and bytes latin1 reads as ü é.
    DB.sql(TABLE % ("t_ts_raw", "latin1") + "; INSERT INTO t_ts_raw VALUES"
           " (1, 10, x'%s'), (2, 20, x'%s')" % (hex_of("中文", "gbk"), hex_of("üé", "latin-1")))
    set_account("ts_read", ["t_ts_u8", "t_ts_raw", "t_ts_rule"])
    set_account("ts_citysrc", ["t_ts_city"])
    for route, dsn in ROUTES.items():
        set_account("ts_cityw_" + route, ["t_ts_cityw"], rules=[("t_ts_cityw", "", "", CITY_INSIDE)], account_type=1,
                    dsn=dsn and DB.values[dsn])
    set_account("ts_w0", list(TARGETS), account_type=1)
    # A description that asks for UTF-8: its GBK text reaches the server as the characters it means.
    set_account("ts_w1", list(TARGETS), account_type=1, charset=1)


def tearDownModule():
    try:
        for table in SOURCES + TARGETS:
            DB.sql("DROP TABLE IF EXISTS " + table)
    finally:
        HOST.stop()


class WrittenInTheStreamsSet(unittest.TestCase):
    def test_each_stream_is_stored_as_the_characters_it_carries(self):
        with client("ts_read", text_forms=True) as r:
            utf8 = {stamp: read_stream(r, "t_ts_u8", stamp, stamp) for stamp in (10, 20)}
        with client("ts_read") as r:
            raw = {stamp: read_stream(r, "t_ts_raw", stamp, stamp) for stamp in (10, 20)}
        # (what, writer, stream (stamp type, bytes), flags, target table and its set, the characters stored)
        cases = [
            # A client whose own table is utf8mb4 uploads to a peer's latin1 table: the
            # server converts the characters, never stores the UTF-8 bytes as latin1 ones.
            ("UTF-8 text into a latin1 table", "ts_w0", utf8[10], qvdb.INSERT_UTF8_TEXT, "latin1", "üé"),
            ("UTF-8 text into a utf8mb4 table", "ts_w0", utf8[20], qvdb.INSERT_UTF8_TEXT, "utf8mb4", "中文"),
            # A client whose own table holds GBK bytes: written as the account's own
            # connection reads them, whatever the table's columns hold.
            ("GBK text into a utf8mb4 table, UTF-8 description", "ts_w1", raw[10], 0, "utf8mb4", "中文"),
            ("latin1 text into a utf8mb4 table", "ts_w0", raw[20], 0, "utf8mb4", "üé"),
            ("GBK text into a latin1 table", "ts_w0", raw[10], 0, "latin1", "\xd6\xd0\xce\xc4"),
        ]
        for what, writer, (stamp_type, stream), flags, charset, stored in cases:
            with self.subTest(what):
                target = "t_ts_lat" if charset == "latin1" else "t_ts_mb4"
                DB.sql("DROP TABLE IF EXISTS %s; %s" % (target, TABLE % (target, charset)))
                with client(writer, True, text_forms=True) as w:
                    reply = w.call(3542, qvdb.insert(target, stream, stamp_type, flags=flags))
                self.assertEqual(struct.unpack_from("<II", reply), (0, 1), reply[8:200])
                want = hex_of(stored, "latin-1" if charset == "latin1" else "utf-8")
                self.assertEqual(DB.sql("SELECT HEX(txt) FROM " + target), [[want.encode()]])


class ConditionText(unittest.TestCase):
    def test_a_conditions_text_ending_in_a_trail_backslash_selects_its_rows(self):
        # 乗 is 81 5C in GBK and 㘎 FE 5C: the lowest and the highest lead byte, each
        # with a trail byte that is a backslash on its own. 乘 (B3 CB) is another character.
        rows = [(1, 10, "乗"), (2, 10, "乘"), (3, 10, "㘎"), (4, 10, "x")]
        DB.sql(TABLE % ("t_ts_rule", "utf8mb4") + "; SET NAMES utf8mb4; INSERT INTO t_ts_rule VALUES " +
               ",".join("(%d, %d, x'%s')" % (i, s, hex_of(t, "utf-8")) for i, s, t in rows))
        # The stamp's type as an account without a condition sees it: the check of the
        # account's own connection (latin1) is no part of this.
        with client("ts_read") as r:
            stamp = stamp_type(r, "t_ts_rule")
        cases = [("the lowest lead byte", "乗", [1]), ("the highest lead byte", "㘎", [3]),
                 ("both in one condition", None, [1, 3])]
        for n, (what, text, want) in enumerate(cases):
            with self.subTest(what):
                if text:
                    condition = b"txt = '" + text.encode("gb18030") + b"'"
                else:
                    condition = b"txt = '" + "乗".encode("gbk") + b"' OR txt = \"" + "㘎".encode("gb18030") + b"\""
                name = "ts_rule%d" % n
                set_account(name, ["t_ts_rule"], rules=[("t_ts_rule", "", "", condition)])
                with client(name, text_forms=True) as c:
                    _, stream = read_stream(c, "t_ts_rule", 0, 100, stamp)
                fields, got = qvdb.parse_stream(stream)
                at = [f[0].lower() for f in fields].index("id")
                self.assertEqual(sorted(struct.unpack("<i", row[at][:4])[0] for row in got), want)


class ConditionTextOnALatin1Connection(unittest.TestCase):
    """A latin1 table holding GBK bytes, reached over a latin1 connection (a client without the text-forms
    bit; the client library's connection or a data source's), where the condition's bytes pass as they
    stand: a character whose second byte is a backslash still means itself, for reads, uploads and
    deletes, and ASCII escapes keep theirs."""

    CITY = ("CREATE TABLE %s (id INT PRIMARY KEY, qordbmask BIGINT, city VARCHAR(40), INDEX (qordbmask))"
            " ENGINE=InnoDB DEFAULT CHARSET=latin1")
    # 乗 81 5C and 昞 95 5C end in a backslash byte; 乘 B3 CB is another character.
    ROWS = [(1, 10, "乗".encode("gbk")), (2, 10, "乘".encode("gbk")), (3, 10, "昞".encode("gbk")), (4, 10, b"it's")]

    def fill(self, table):
        DB.sql("DROP TABLE IF EXISTS %s; %s; INSERT INTO %s VALUES " % (table, self.CITY % table, table) +
               ",".join("(%d, %d, x'%s')" % (i, s, t.hex()) for i, s, t in self.ROWS))

    def setUp(self):
        self.fill("t_ts_city")
        # The stamp's type as an account without a condition sees it: only the reads and writes are judged.
        with client("ts_citysrc") as r:
            self.stamp, self.stream = read_stream(r, "t_ts_city", 10, 10)

    def test_rows_are_read_as_the_condition_names_them(self):
        cases = [
            ("a text of 81 5C", CITY_INSIDE, [1]),
            ("95 5C in double quotes, an ASCII escape in another text",
             b'city = "' + "昞".encode("gbk") + b"\" OR city = 'it\\'s'", [3, 4]),
            ("both in one list", b"city IN ('it''s', '" + "乗".encode("gbk") + b"')", [1, 4]),
        ]
        for route, dsn in ROUTES.items():
            for n, (what, condition, want) in enumerate(cases):
                with self.subTest(route=route, case=what):
                    name = "ts_city%d_%s" % (n, route)
                    set_account(name, ["t_ts_city"], rules=[("t_ts_city", "", "", condition)], dsn=dsn and DB.values[dsn])
                    with client(name) as c:
                        _, stream = read_stream(c, "t_ts_city", 0, 100, self.stamp)
                    fields, got = qvdb.parse_stream(stream)
                    at = [f[0].lower() for f in fields].index("id")
                    self.assertEqual(sorted(struct.unpack("<i", row[at][:4])[0] for row in got), want)

    def test_an_upload_stores_the_rows_inside(self):
        fields, _ = qvdb.parse_stream(self.stream)
        at = [f[0].lower() for f in fields].index("qordbmask")
        gbk = lambda text: text.encode("gbk").hex().upper().encode()
        # (what, flags, rows there before (id, stamp, city), rows after)
        cases = [
            ("insert", 0, [], [(b"1", b"10", gbk("乗"))]),
            # Row 1 lies inside and is updated; row 2 would be, but lies outside.
            ("by key", qvdb.INSERT_BY_KEY, [(1, 5, "乗"), (2, 5, "乘")],
             [(b"1", b"10", gbk("乗")), (b"2", b"5", gbk("乘"))]),
        ]
        for route in ROUTES:
            for what, flags, before, after in cases:
                with self.subTest(route=route, case=what):
                    DB.sql("DROP TABLE IF EXISTS t_ts_cityw; " + self.CITY % "t_ts_cityw" + "".join(
                        "; INSERT INTO t_ts_cityw VALUES (%d, %d, x'%s')" % (i, st, c.encode("gbk").hex())
                        for i, st, c in before))
                    with client("ts_cityw_" + route, True) as w:
                        reply = w.call(3542, qvdb.insert("t_ts_cityw", self.stream, self.stamp, flags=flags,
                                                         stamp_field=at))
                    self.assertEqual(struct.unpack_from("<II", reply), (0, 1), reply[8:200])
                    self.assertIn(b"outside the rows this account may write", reply[8:])
                    self.assertEqual(DB.sql("SELECT id, qordbmask, HEX(city) FROM t_ts_cityw ORDER BY id"),
                                     [list(row) for row in after])

    def test_a_delete_of_a_stamps_rows_takes_only_those_inside(self):
        for route in ROUTES:
            with self.subTest(route=route):
                self.fill("t_ts_cityw")
                with client("ts_cityw_" + route, True) as w:
                    reply = w.call(3543, qvdb.delete("t_ts_cityw", "qordbmask", self.stamp, 10, 10))
                self.assertEqual(struct.unpack_from("<II", reply), (0, 1), reply)
                self.assertEqual(sorted(int(row[0]) for row in DB.sql("SELECT id FROM t_ts_cityw")), [2, 3, 4])

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""A peer's condition on every form of the local connection: the client
library in latin1, UTF-8 (option 1) and utf8mb4 (a table of UTF-8 text), and
ODBC data sources in latin1, utf8mb4, big5, gbk, without CHARSET, and one whose
sessions run with NO_BACKSLASH_ESCAPES. The real peer reads each table through
region=1; a relay hands the local daemon another condition per table: texts
that a connection's set would end elsewhere (a GBK character whose second byte
is a backslash, before a quote), comments, a subquery of a table beside it,
a pair inside a LIKE pattern, adjacent texts, ASCII escapes, a function. On
every form: no local row outside the condition the client judged is deleted,
the server's general log never holds the other table's name, the rows inside
a plain condition are the peer's, and a condition the client cannot take ends
its table with words saying why, every local row kept.

  db_transfer_condition_forms_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import os
import struct
import sys
import tempfile
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import DB, sql

SECRET = "secret%d" % os.getpid()  # the table beside the transferred ones; its name must never reach a statement
ESC = b"\x81\\'"  # one GBK character whose second byte is a backslash, then the text's closing quote


def escape_to(tail):
    """A condition whose second text, on a connection that reads 81 5C as a byte and an escape, ends before tail."""
    return b"name = '" + ESC + b" OR name = ') OR region = 2" + tail + b"'"


# table: (condition the local daemon is handed, the rows inside it as the client judges them (None: refused))
CASES = {
    "c_plain": (b"region=1", "region = 1"),
    "c_or": (escape_to(b" #"), "FALSE"),
    "c_sub": (escape_to((" AND (SELECT COUNT(*) FROM %s) > 0 #" % SECRET).encode()), "FALSE"),
    "c_dash": (escape_to(b" -- "), "FALSE"),
    "c_block": (escape_to(b" /*"), "FALSE"),
    "c_pair_end": (b"region = 1 AND name <> 'n\x95\\'", "region = 1"),
    # Read with the backslash byte as LIKE's escape, the pattern would take the local rows named 81 25 ...
    "c_like": (b"region = 1 OR name LIKE '\x81\\%%'", "region = 1"),
    "c_adjacent": (b"name = 'a' 'b' OR region = 2", None),
    "c_ascii_escapes": (b"name = 'x\\\\' OR name = '\x81\\' OR region = 2 #'", None),
    "c_function": (b"region <> SLEEP(0)", None),
}

LATIN1 = ("CREATE TABLE %s (id INT NOT NULL PRIMARY KEY, name VARBINARY(40), region INT, st BIGINT, KEY(st))")
UTF8MB4 = ("CREATE TABLE %s (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), region INT, st BIGINT, KEY(st))"
           " DEFAULT CHARSET=utf8mb4")


def odbc_source(name, database, charset, init=""):
    text = "[%s]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=%s\nDATABASE=%s\nOPTION=2\n" % (name, DB["PORT"], database)
    if charset:
        text += "CHARSET=%s\n" % charset
    if init:
        text += "INITSTMT=%s\n" % init
    return text + "\n"


def library(charset):
    def info(database):
        rec = bytearray(e2e.dbw.db_conn("127.0.0.1:" + DB["PORT"], database, DB["USER"], DB["PASSWORD"], stamp="st"))
        struct.pack_into("<i", rec, 246, charset)
        return bytes(rec)
    return info


def data_source(name):
    return lambda database: e2e.dbw.db_conn(name, "", DB["USER"], DB["PASSWORD"], stamp="st",
                                            flags=e2e.dbw.DB_FLAG_DSN)


NBE = "SET SESSION sql_mode=CONCAT(@@SESSION.sql_mode,',NO_BACKSLASH_ESCAPES')"
# form: (local database record given the database name, data source (charset, init) or None, table kind)
FORMS = {
    "lib_latin1": (library(0), None, LATIN1),
    "lib_utf8": (library(1), None, LATIN1),
    "lib_utf8mb4": (library(0), None, UTF8MB4),
    "odbc_latin1": (data_source("qvc_latin1"), ("latin1", ""), LATIN1),
    "odbc_utf8mb4": (data_source("qvc_utf8mb4"), ("utf8mb4", ""), LATIN1),
    "odbc_big5": (data_source("qvc_big5"), ("big5", ""), LATIN1),
    "odbc_gbk": (data_source("qvc_gbk"), ("gbk", ""), LATIN1),
    "odbc_none": (data_source("qvc_none"), ("", ""), LATIN1),
    "odbc_nbe": (data_source("qvc_nbe"), ("latin1", NBE), LATIN1),
}


class Handed:
    """Hands the local daemon each table's condition in place of the peer's."""

    def request(self, command, body):
        return None

    def reply(self, command, request, body):
        case = CASES.get(e2e.dbw.requested_table(command, request))
        if command != 3551 or not case or body[:4] != b"\0\0\0\0":
            return None
        at = len(body) - 201  # the condition's 200 bytes before the null-stamp byte
        return body[:at] + case[0].ljust(200, b"\0") + body[at + 200:]


class ConditionFormsTest(e2e.PairCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="qvc", dir=DB["DIR"])
        self.log = os.path.join(self.folder, "general.log")
        old = sql("mysql", "SELECT @@general_log, @@general_log_file, @@log_output").decode().split("\t")
        self.addCleanup(sql, "mysql", "SET GLOBAL general_log=%s; SET GLOBAL general_log_file='%s';"
                                      " SET GLOBAL log_output='%s'" % (old[0], old[1], old[2].strip()))

    def run_form(self, form):
        info, source, kind = FORMS[form]
        tag = "%d_%d" % (os.getpid(), len(self.pairs))
        env = {}
        if source:
            ini = os.path.join(self.folder, form + ".ini")
            with open(DB["ODBCINI"]) as f:
                text = f.read()
            with open(ini, "w") as f:
                f.write(text + "\n" + odbc_source("qvc_" + form[5:], "qvdbw_%s_l" % tag, *source))
            env = {"ODBCINI": ini}
        names = sorted(CASES)
        p = self.pair(names, rules=[(n, "region=1") for n in names], service_flags=e2e.dbw.DB_FLAG_SHOW_CONDITION,
                      relay=lambda port: e2e.frame_relay.FrameRelay(port, Handed()), local_env=env, local_db_info=info)
        sql(p.local_db, "CREATE TABLE %s (id INT PRIMARY KEY); INSERT INTO %s VALUES (1)" % (SECRET, SECRET))
        # Both sides hold rows 1..40 (region 2 for odd ids); the local side has rows of its own: region 2 beyond
        # the peer's stamps, named 81 25 ... on single-byte columns, and one row of region 1 the peer lacks.
        local_name = "X'8125'" if kind == LATIN1 else "'%'"
        for name in names:
            for db in (p.peer_db, p.local_db):
                sql(db, kind % name + "; INSERT INTO %s SELECT seq, CONCAT('n', seq), 1 + seq MOD 2, seq"
                                      " FROM seq_1_to_40" % name)
            sql(p.local_db, "INSERT INTO %s SELECT seq + 1000, CONCAT(%s, seq), 2, seq + 1000 FROM seq_1_to_30;"
                            " INSERT INTO %s VALUES (3000, 'mine', 1, 3000); DELETE FROM %s WHERE id = 4;"
                            " UPDATE %s SET name = 'old', st = 6 WHERE id = 6"
                            % (name, local_name, name, name, name))
        sql(p.peer_db, "; ".join("UPDATE %s SET name = 'new', st = 41 WHERE id = 6" % n for n in names))
        before = {n: sql(p.local_db, "SELECT * FROM %s ORDER BY id" % n) for n in names}
        sql("mysql", "SET GLOBAL log_output='FILE'; SET GLOBAL general_log_file='%s'; SET GLOBAL general_log=1"
                     % self.log)
        try:
            tables = {t.name: t for t in p.run()}
        finally:
            sql("mysql", "SET GLOBAL general_log=0")
        with open(self.log, "rb") as f:
            log = f.read()
        os.unlink(self.log)
        for name in names:
            with self.subTest(form=form, table=name):
                t = tables[name]
                inside = CASES[name][1]
                now = sql(p.local_db, "SELECT * FROM %s ORDER BY id" % name)
                if inside is None:
                    self.assertEqual((t.state, t.result), (5, 103), t)
                    self.assertIn("condition of the peer not taken", getattr(t, "failure", ""), t)
                    self.assertEqual(now, before[name], "every local row kept")
                    continue
                # The rows the peer sent (ids 4 and 6) are stored whatever the condition; every other local
                # row outside the condition is as it was.
                kept = lambda text: {line for line in text.splitlines()
                                     if int(line.split(b"\t")[0]) not in (4, 6)
                                     and (inside == "FALSE" or line.split(b"\t")[2] != b"1")}
                self.assertEqual(kept(now), kept(before[name]), "the local rows outside the condition are kept")
                if inside != "FALSE":
                    self.assertEqual((t.state, t.result), (0, 0), t)
                    rows = lambda db: sql(db, "SELECT * FROM %s WHERE %s ORDER BY id" % (name, inside))
                    self.assertEqual(rows(p.local_db), rows(p.peer_db), "the rows inside are the peer's")
        with self.subTest(form=form, log=True):
            self.assertTrue(b"c_sub" in log, "the log holds the run's statements")
            self.assertFalse(SECRET.encode() in log, "a statement names the table beside them")

    def test_client_library_latin1(self):
        self.run_form("lib_latin1")

    def test_client_library_utf8(self):
        self.run_form("lib_utf8")

    def test_client_library_utf8mb4_table(self):
        self.run_form("lib_utf8mb4")

    def test_data_source_latin1(self):
        self.run_form("odbc_latin1")

    def test_data_source_utf8mb4(self):
        self.run_form("odbc_utf8mb4")

    def test_data_source_big5(self):
        self.run_form("odbc_big5")

    def test_data_source_gbk(self):
        self.run_form("odbc_gbk")

    def test_data_source_without_charset(self):
        self.run_form("odbc_none")

    def test_data_source_without_backslash_escapes(self):
        self.run_form("odbc_nbe")


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

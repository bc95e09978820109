"""Tables whose statements fail end failed, with the database's words: a
target table whose DELETE, INSERT or ALTER the database refuses (a trigger
that signals, a column whose values the new type cannot hold, a table the
account may only read) ends its run in state 5 with result 403, the text of
the refusal behind the rows of 3603, and the rows that were not stored
counted; a download names those rows in its error file and reports them to
the peer (3553), and one whose local table could not be altered neither
compares nor fills it. The other tables of the run still end done.

  db_transfer_failures_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import glob
import os
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import fill_items, sql

DB_WRITE = 403


def refuse(db, table, event, words, when="TRUE"):
    sql(db, "DELIMITER //\nCREATE TRIGGER %s_no_%s BEFORE %s ON %s FOR EACH ROW IF %s THEN"
            " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%s'; END IF//\nDELIMITER ;\n"
            % (table, event.lower(), event, table, when, words))


class FailuresTest(e2e.PairCase):
    def assertFailed(self, t, words):
        self.assertEqual((t.state, t.result), (5, DB_WRITE), t)
        self.assertIn(words, t.failure, t)

    def test_an_upload_whose_peer_refuses_a_statement_ends_the_table_failed_with_its_words(self):
        # table: (rows on the peer, rows here, what is done to the peer's table, the words 3603 must show)
        cases = {
            "u_delete": (50, 40, lambda db: refuse(db, "u_delete", "DELETE", "deletes refused here"),
                         "deletes refused here"),
            "u_insert": (50, 60, lambda db: refuse(db, "u_insert", "INSERT", "inserts refused here"),
                         "inserts refused here"),
            "u_alter": (50, 50, lambda db: sql(db, "ALTER TABLE u_alter MODIFY region VARCHAR(10);"
                                                   " UPDATE u_alter SET region = 'north', st = st WHERE id = 1"),
                        "'north'"),
            # Rows go over the key: the update that comes first is the statement refused.
            "u_readonly": (50, 60, None, "UPDATE command denied"),
            # One refused row of a batch: the peer stores the rest and answers with the rows it stored.
            "u_one_row": (50, 60, lambda db: refuse(db, "u_one_row", "INSERT", "one row refused here", "NEW.id = 55"),
                          "one row refused here"),
        }
        login = ("qvfail", "Fail;pw1")
        p = self.pair(sorted(cases) + ["u_ok"], direction=1, service_login=login)
        sql("mysql", "DROP USER IF EXISTS %s; CREATE USER %s IDENTIFIED BY '%s'" % ((login[0],) * 2 + (login[1],)))
        for table, (peer_rows, local_rows, damage, _) in cases.items():
            fill_items(p.peer_db, peer_rows, table)
            fill_items(p.local_db, local_rows, table)
            if damage:
                damage(p.peer_db)
            grant = "SELECT" if table == "u_readonly" else "ALL"
            sql("mysql", "GRANT %s ON %s.%s TO %s" % (grant, p.peer_db, table, login[0]))
        fill_items(p.local_db, 30, "u_ok")  # the peer makes this one
        sql("mysql", "GRANT ALL ON %s.u_ok TO %s; GRANT CREATE ON %s.* TO %s" % (p.peer_db, login[0], p.peer_db, login[0]))
        try:
            tables = {t.name: t for t in p.run()}
        finally:
            sql("mysql", "DROP USER IF EXISTS %s" % login[0])
        self.assertEqual((tables["u_ok"].state, tables["u_ok"].result), (0, 0), tables["u_ok"])
        # The figures are those of the two tables, where a figure was taken (-1 shows "------").
        for name in tables:
            counts = [int(sql(db, "SELECT COUNT(*) FROM " + name)) for db in (p.peer_db, p.local_db)]
            shown = [tables[name].peer_rows, tables[name].local_rows]
            self.assertEqual(shown, [c if f >= 0 else -1 for f, c in zip(shown, counts)], tables[name])
        for table, (_, local_rows, _, words) in cases.items():
            with self.subTest(table=table):
                self.assertFailed(tables[table], words)
        # The peer stored none of the ten new rows; each counts as not stored, none as inserted.
        for table in ("u_insert", "u_readonly"):
            t = tables[table]
            self.assertEqual((t.inserted, t.updated), (0, 10), t)
            self.assertIn("10 rows not stored", t.failure)
        self.assertEqual(sql(p.peer_db, "SELECT COUNT(*) FROM u_delete").strip(), b"50")
        # The rest of the batch is stored; the table, taken again, sends the refused row alone.
        t = tables["u_one_row"]
        self.assertEqual(t.updated, 1, t)
        self.assertIn("1 rows not stored", t.failure)
        self.assertEqual(sql(p.peer_db, "SELECT COUNT(*) FROM u_one_row").strip(), b"59")

    def test_a_download_whose_local_statements_fail_ends_failed_and_names_the_rows(self):
        p = self.pair(["d_insert", "d_delete", "d_alter", "d_ok"])
        fill_items(p.peer_db, 50, "d_insert")
        fill_items(p.local_db, 40, "d_insert")
        refuse(p.local_db, "d_insert", "INSERT", "inserts refused here", "NEW.id > 45")
        fill_items(p.peer_db, 40, "d_delete")
        fill_items(p.local_db, 50, "d_delete")
        refuse(p.local_db, "d_delete", "DELETE", "deletes refused here")
        # A local column whose values the peer's type cannot hold: the table is neither compared nor filled.
        fill_items(p.peer_db, 50, "d_alter")
        fill_items(p.local_db, 40, "d_alter")
        sql(p.local_db, "ALTER TABLE d_alter MODIFY region VARCHAR(10);"
                        " UPDATE d_alter SET region = 'north', st = st WHERE id = 1")
        fill_items(p.peer_db, 30, "d_ok")
        tables = {t.name: t for t in p.run()}

        self.assertEqual((tables["d_ok"].state, tables["d_ok"].result), (0, 0), tables["d_ok"])
        self.assertFailed(tables["d_delete"], "deletes refused here")
        self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM d_delete").strip(), b"50")
        self.assertFailed(tables["d_alter"], "'north'")
        self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM d_alter").strip(), b"40")
        # Every row but the refused ones is stored; the table is taken again in the run, and its last
        # pass finds only those to store.
        t = tables["d_insert"]
        self.assertFailed(t, "inserts refused here")
        self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM d_insert").strip(), b"45")
        # The figures are those of the two tables, where a figure was taken (-1 shows "------").
        for name in ("d_insert", "d_delete", "d_alter", "d_ok"):
            counts = [int(sql(db, "SELECT COUNT(*) FROM " + name)) for db in (p.peer_db, p.local_db)]
            shown = [tables[name].peer_rows, tables[name].local_rows]
            self.assertEqual(shown, [c if f >= 0 else -1 for f, c in zip(shown, counts)], tables[name])
        self.assertEqual((t.inserted, t.updated), (0, 5), t)
        self.assertIn("5 rows not stored", t.failure)
        # Each refused row by its stamp, with the code of the refusal (1644, a signal).
        lines = "".join("%d ==> 0x0000066C\r\n" % st for st in range(46, 51))
        with open(os.path.join(p.local.home, "clterror", "%s_d_insert.txt" % p.account), newline="") as f:
            self.assertEqual(f.read(), lines)
        reports = glob.glob(os.path.join(p.peer.home, "errorupload", "*_d_insert.error"))
        self.assertEqual(len(reports), 1, reports)
        with open(reports[0], newline="") as f:
            self.assertEqual(f.read(), lines)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

"""Upload accounts end to end against a peer whose table is shared or busy:
two accounts that gather into one peer table keep each other's rows, and a
large peer table that must gain a column answers busy while the peer alters
it in the background, then converges in a later run.

  db_transfer_upload_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import copy
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import DB, dbw, fill_items, host, random_changes, sql
import qvdb  # noqa: E402

COLUMNS = "id, name, note, data, amount, at, big, region, st, zb"


def gathering_account(p, client_id, gather, tables):
    """A second service account on p's peer gathering with client_id, and a transfer account on p's local
    daemon that uploads into it from a database of its own: p's fixture seen through that account."""
    q = copy.copy(p)
    q.local_db = p.local_db + "_%d" % client_id
    sql("mysql", "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s DEFAULT CHARSET latin1" % (q.local_db, q.local_db))
    server = "127.0.0.1:" + DB["PORT"]
    user, password = "dbw%d" % client_id, "pw%d" % client_id
    service_db = dbw.db_conn(server, p.peer_db, DB["USER"], DB["PASSWORD"], stamp="st", client_id=client_id)
    assert dbw.set_account(p.peer_conn, 3502, dbw.service_account(user, password, service_db, tables, upload=True,
                                                                  gather=gather)) == 0
    q.account = "acc%d_%d" % (client_id, p.local.port)
    srvconn = dbw.net_conn(q.account, "127.0.0.1", p.peer.port, user, password)
    local_db = dbw.db_conn(server, q.local_db, DB["USER"], DB["PASSWORD"], stamp="st")
    assert dbw.set_account(p.local_conn, 3602, dbw.trans_account(srvconn, local_db, tables, direction=1,
                                                                 period_rules=[e2e.NEVER])) == 0
    host.wait_for(lambda: q.account in dbw.online_ids(p.local_conn), 20, "the account's worker")
    return q


class UploadTest(e2e.PairCase):
    def test_the_peers_row_figure_is_the_count_the_peer_holds_after_the_pass(self):
        rows, half = 2000, 1000
        # Stamps 10 and 20 are each shared by half of the rows. (case, the local change)
        cases = [
            ("moved", "UPDATE {t} SET stock = 999, st = 40 WHERE id = 500"),
            ("between", "UPDATE {t} SET stock = 999, st = 20 WHERE id = 500"),
            ("deleted", "DELETE FROM {t} WHERE id = 500"),
            ("added", "INSERT INTO {t} VALUES (%d, 1, 'added', 30)" % (rows + 1)),
        ]
        kinds = {"keyed": "PRIMARY KEY", "keyless": "KEY"}
        names = ["f_%s_%s" % (case, kind) for case, _ in cases for kind in kinds]
        p = self.pair(names, direction=1)
        for case, change in cases:
            for kind, key in kinds.items():
                t = "f_%s_%s" % (case, kind)
                for db in (p.peer_db, p.local_db):
                    sql(db, "CREATE TABLE {t} (id INT NOT NULL, stock INT, name VARCHAR(40), st BIGINT, {key}(id),"
                            " KEY(st)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                            " INSERT INTO {t} SELECT seq, seq MOD 50, CONCAT('n', seq), IF(seq <= {half}, 10, 20)"
                            " FROM seq_1_to_{rows}".format(t=t, key=key, rows=rows, half=half))
                sql(p.local_db, change.format(t=t))
        tables = {t.name: t for t in p.run()}
        count = lambda db, t: int(sql(db, "SELECT COUNT(*) FROM %s" % t))
        for t in names:
            with self.subTest(table=t):
                state = tables[t]
                self.assertEqual((state.state, state.result), (0, 0), state)
                self.assertEqual(count(p.peer_db, t), count(p.local_db, t))
                self.assertEqual((state.peer_rows, state.local_rows), (count(p.peer_db, t), count(p.local_db, t)),
                                 state)

    def assertGathered(self, q, client_id, table="items"):
        rows = lambda db, where: sql(db, "SELECT %s FROM %s %s ORDER BY id" % (COLUMNS, table, where))
        self.assertEqual(rows(q.peer_db, "WHERE cid = %d" % client_id), rows(q.local_db, ""))

    def test_two_accounts_gathering_into_one_peer_table_keep_each_others_rows(self):
        # Seven's own account is the fixture's; both send ids 1 to 300 with rows of their own.
        p = self.pair(["items"], direction=1, client_id=7, gather="cid")
        eight = gathering_account(p, 8, "cid", ["items"])
        seven = copy.copy(p)
        seven.local_db = p.local_db
        fill_items(seven.local_db, 300)
        fill_items(eight.local_db, 300)
        sql(eight.local_db, "UPDATE items SET note = 'eight', st = st + 500")
        for account in (seven, eight):
            tables = account.run()
            self.assertEqual((tables[0].state, tables[0].result), (0, 0), tables)
        for account, client_id in ((seven, 7), (eight, 8)):
            self.assertGathered(account, client_id)
        # Deletes and changes on one side reach only that side's rows on the peer.
        random_changes(seven.local_db, 4, 300, 60)
        sql(seven.local_db, "DELETE FROM items WHERE id % 3 = 0")
        random_changes(eight.local_db, 5, 300, 60)
        for account in (seven, eight):
            tables = account.run()
            self.assertEqual(tables[0].result, 0, tables)
        for account, client_id in ((seven, 7), (eight, 8)):
            self.assertGathered(account, client_id)

    def test_a_large_peer_table_that_needs_a_column_is_altered_in_the_background_and_converges_later(self):
        # The peer alters a table of more than 99,999 rows in the background, and answers busy meanwhile.
        rows = 100000
        p = self.pair(["items"], direction=1, list_flag=1)
        fill_items(p.local_db, rows)
        fill_items(p.peer_db, rows)
        sql(p.local_db, "ALTER TABLE items ADD COLUMN extra INT; UPDATE items SET extra = id, st = st + %d"
                        " WHERE id MOD 1000 = 0" % rows)
        # While a reader holds the peer's table its alteration cannot end: every try of the run is answered busy.
        with qvdb.Server().table_held("items", p.peer_db):
            tables = p.run(timeout=180)
            self.assertEqual((tables[0].state, tables[0].result), (5, 106), tables)
        host.wait_for(lambda: b"extra" in sql(p.peer_db, "SHOW COLUMNS FROM items"), 120, "the peer's alteration")
        tables = p.run(timeout=180)
        self.assertEqual((tables[0].state, tables[0].result), (0, 0), tables)
        self.assertConverged(p)


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

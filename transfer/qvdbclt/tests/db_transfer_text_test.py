"""Table data carried faithfully between two daemons: a utf8mb4 table with
Chinese, German, emoji and other four-byte characters arrives byte for byte
in both directions (CHECKSUM TABLE equal), a table the client makes keeps NOT
NULL and the key and takes the server's default engine, a value the target
cannot hold ends the table failed with the database's words (never '?'), and
a reader of the target never sees fewer rows than it holds while a pass
stores a changed stamp shared by many rows.

  db_transfer_text_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import subprocess
import sys
import threading
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import DB, checksum, sql

DB_WRITE = 403

# Each value with what makes it hard: outside latin1, outside GBK, outside the basic plane.
TEXTS = ["张三", "Müller", "Zoë", "emoji😀", "𠀀𝄞 four bytes", "naïve café", "ñandú", "Ünïcödé", "日本語テキスト",
         "mixed 李四 Größe 🎉"]

PEOPLE = ("CREATE TABLE people (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, note TEXT,"
          " city VARCHAR(20) NOT NULL, st BIGINT, KEY(st)) DEFAULT CHARSET=utf8mb4")


def sql8(database, text):
    """As sql(), in utf8mb4 both ways."""
    out = subprocess.run(["mariadb", "--no-defaults", "-S", DB["SOCKET"], "-uroot", "--batch", "--skip-column-names",
                          "--default-character-set=utf8mb4", database], input=text.encode("utf-8"),
                         capture_output=True, check=True)
    return out.stdout.decode("utf-8")


def fill_people(db, rows):
    values = ",".join("(%d, '%s', '%s', '%s', %d)" % (i + 1, TEXTS[i % len(TEXTS)] + str(i),
                                                       TEXTS[(i + 3) % len(TEXTS)] * 3, TEXTS[(i + 1) % len(TEXTS)],
                                                       i + 1)
                      for i in range(rows))
    sql8(db, PEOPLE + ";\nINSERT INTO people (id, name, note, city, st) VALUES " + values)


def column_facts(db, table):
    return sql8(db, "SELECT COLUMN_NAME, IS_NULLABLE, CHARACTER_SET_NAME FROM information_schema.COLUMNS"
                    " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s' ORDER BY ORDINAL_POSITION" % table)


class Reader(threading.Thread):
    """Polls COUNT(*) of a table over one client connection until stopped; keeps the smallest count seen."""

    def __init__(self, db, table):
        super().__init__(daemon=True)
        self.proc = subprocess.Popen(["mariadb", "--no-defaults", "-S", DB["SOCKET"], "-uroot", "--batch",
                                      "--skip-column-names", "--unbuffered", db],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.table = table
        self.stop = threading.Event()
        self.counts = []

    def run(self):
        while not self.stop.is_set():
            self.proc.stdin.write("SELECT COUNT(*) FROM %s;\n" % self.table)
            self.proc.stdin.flush()
            self.counts.append(int(self.proc.stdout.readline()))

    def finish(self):
        self.stop.set()
        self.join(30)
        self.proc.stdin.close()
        self.proc.wait(10)
        self.proc.stdout.close()
        return min(self.counts), len(self.counts)


class TextTest(e2e.PairCase):
    def assertSame(self, p, table="people"):
        self.assertEqual(checksum(p.source, table), checksum(p.target, table))
        rows = "SELECT id, HEX(name), HEX(note), HEX(city), st FROM %s ORDER BY id" % table
        self.assertEqual(sql8(p.source, rows), sql8(p.target, rows))

    def test_utf8mb4_text_arrives_unchanged_both_ways_and_the_made_table_keeps_its_columns(self):
        rows = 500
        for direction in (0, 1):
            with self.subTest(direction=direction):
                p = self.pair(["people"], direction=direction)
                fill_people(p.source, rows)
                tables = p.run()
                self.assertEqual((tables[0].state, tables[0].result, tables[0].inserted), (0, 0, rows), tables)
                self.assertSame(p)
                # The made table: NOT NULL and the key kept, utf8mb4, the server's default engine.
                self.assertEqual(column_facts(p.target, "people"), column_facts(p.source, "people"))
                made = sql8(p.target, "SHOW CREATE TABLE people")
                self.assertIn("PRIMARY KEY (`id`)", made)
                self.assertIn("ENGINE=InnoDB", made)
                # Changes of the text reach the target the same way.
                sql8(p.source, "UPDATE people SET name = CONCAT('更新😀', id), st = st + 10000 WHERE id % 7 = 0")
                tables = p.run()
                self.assertEqual((tables[0].state, tables[0].result), (0, 0), tables)
                self.assertSame(p)

    def test_a_value_the_target_cannot_hold_ends_the_table_failed_with_the_databases_words(self):
        p = self.pair(["people", "plain"])
        fill_people(p.peer_db, 20)
        sql8(p.peer_db, "INSERT INTO people VALUES (1000, 'Müller', 'naïve café', 'Zoë', 1000)")
        # The local table exists with latin1 text: the Chinese and emoji values cannot be stored in it.
        sql8(p.local_db, PEOPLE.replace("utf8mb4", "latin1"))
        e2e.fill_items(p.peer_db, 30, "plain")
        tables = {t.name: t for t in p.run()}
        t = tables["people"]
        self.assertEqual((t.state, t.result), (5, DB_WRITE), t)
        self.assertIn("Incorrect string value", t.failure, t)
        self.assertEqual((tables["plain"].state, tables["plain"].result), (0, 0), tables["plain"])
        # What was stored is what the peer holds, never a '?' in its place.
        self.assertEqual(sql8(p.local_db, "SELECT COUNT(*) FROM people WHERE name LIKE '%?%'").strip(), "0")
        self.assertEqual(sql8(p.local_db, "SELECT name, note, city FROM people WHERE id = 1000"),
                         "Müller\tnaïve café\tZoë\n")
        self.assertEqual(sql(p.local_db, "SELECT COUNT(*) FROM plain").strip(), b"30")

    def test_a_reader_never_sees_fewer_rows_while_a_shared_stamp_is_stored_again(self):
        rows = 100000 if e2e.FULL else 20000
        # (key, the peer's change, rows after it): a keyed table's stamp is stored over by key, a keyless
        # one's emptied and filled in one transaction.
        cases = {
            "keyed": ("PRIMARY KEY", "UPDATE items SET stock = 999, st = 3 WHERE id = 500", rows),
            "keyless": ("KEY", "INSERT INTO items VALUES (%d, 1, 'added', 1)" % (rows + 1), rows + 1),
        }
        for name, (key, change, after) in cases.items():
            with self.subTest(table=name):
                p = self.pair(["items"])
                for db in (p.peer_db, p.local_db):
                    # Two stamps shared by every row, as a stamp of the day would be.
                    sql(db, "CREATE TABLE items (id INT NOT NULL, stock INT, name VARCHAR(40), st BIGINT, %s(id),"
                            " KEY(st)) ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                            " INSERT INTO items SELECT seq, seq MOD 50, CONCAT('n', seq), 1 + seq * 2 DIV %d"
                            " FROM seq_1_to_%d" % (key, rows + 1, rows))
                tables = p.run()
                self.assertEqual((tables[0].state, tables[0].result, tables[0].inserted), (0, 0, 0), tables)
                sql(p.peer_db, change)
                reader = Reader(p.local_db, "items")
                reader.start()
                try:
                    tables = p.run()
                finally:
                    fewest, polls = reader.finish()
                self.assertEqual((tables[0].state, tables[0].result), (0, 0), tables)
                self.assertEqual(checksum(p.source, "items"), checksum(p.target, "items"))
                self.assertEqual(sql(p.target, "SELECT COUNT(*) FROM items").strip(), str(after).encode())
                self.assertGreater(polls, 1)
                self.assertEqual(fewest, rows, "a reader saw a half table")
                if key == "PRIMARY KEY":  # stored over by key: no row deleted to do it
                    self.assertEqual(tables[0].deleted, 0, tables)

    def test_utf8mb4_text_arrives_unchanged_with_the_local_database_through_the_odbc_data_source(self):
        # The data source speaks latin1 (its odbc.ini): the utf8mb4 table travels in utf8mb4 all the same,
        # and the system's own table beside it (GBK bytes in latin1) as its bytes. Names of their own:
        # the data source's database is shared.
        people, plain = "people_odbc", "plain_odbc"
        rows = 300
        for direction in (0, 1):
            with self.subTest(direction=direction):
                p = self.pair([people, plain], direction=direction, local_dsn=True)
                sql(p.local_db, "DROP TABLE IF EXISTS %s, %s" % (people, plain))
                fill_people(p.source, rows)
                sql8(p.source, "RENAME TABLE people TO " + people)
                e2e.fill_items(p.source, rows, plain)
                sql(p.target, e2e.ITEMS.replace("items", plain))  # the source's definition: checksums compare
                tables = {t.name: t for t in p.run(timeout=300)}
                for name in (people, plain):
                    t = tables[name]
                    self.assertEqual((t.state, t.result, t.inserted), (0, 0, rows), t)
                self.assertSame(p, people)
                self.assertEqual(checksum(p.source, plain), checksum(p.target, plain))
                sql(p.local_db, "DROP TABLE IF EXISTS %s, %s" % (people, plain))

if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

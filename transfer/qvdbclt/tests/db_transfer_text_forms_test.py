"""Text forms agreed with the peer.

A peer of an older protocol word (a frame relay plays one: it says word 0x00010003 to the client, keeps the
client's logon from saying it reads today's text forms, carries empty texts as NULL, as such peers read
them, and cuts the link once under a read or an insert) gets that protocol's text path both ways: GBK bytes over the account's own connection, column records
without the UTF-8 mark, no text flag on 3542, and tables made with columns that take NULL beyond the key.
Between two daemons of today a utf8mb4 table whose table and column names are Chinese travels byte for byte
both ways, and a table made after it on the same connection gets the names it was asked for.

  db_transfer_text_forms_test.py BIN_DIR SOURCE_DIR   (QV_DBTEST_STATE names the server)
"""
import struct
import sys
import unittest

import db_transfer_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from argv)
from db_transfer_e2e_test import frame_relay, qvwire, sql
from db_transfer_text_test import column_facts, sql8

TEXT_MARK = 0x10  # column record flag: UTF-8 text
TEXT_TYPE = 7     # record type of narrow text in a stream
LOGON_FORMS = 182  # the logon block's byte of a client's text forms


def stream_texts(stream):
    """The text values of a record-set stream, and the stream with every empty text (its NUL alone) as NULL."""
    total, fields, rows = struct.unpack_from("<Iii", stream, 0)
    types = [struct.unpack_from("<h", stream, 12 + 86 * f + 80)[0] for f in range(fields)]
    at = 12 + 86 * fields
    out, texts = [stream[12:at]], []
    for _ in range(rows):
        length = struct.unpack_from("<I", stream, at)[0]
        row, pos = [], at + 4
        for f in range(fields):
            n = struct.unpack_from("<I", stream, pos)[0]
            value = stream[pos + 4:pos + 4 + n]
            if types[f] == TEXT_TYPE and n:
                texts.append(value.rstrip(b"\0"))
            if types[f] == TEXT_TYPE and value == b"\0":
                value = b""
            row.append(struct.pack("<I", len(value)) + value + b"\0")
            pos += 4 + n + 1
        body = b"".join(row)
        out.append(struct.pack("<I", len(body)) + body)
        at += 4 + length
    rebuilt = b"".join(out)
    return texts, struct.pack("<Iii", 12 + len(rebuilt), fields, rows) + rebuilt


class OlderForms:
    """Both ends of the older protocol as the relay between them sees it; notes what crossed."""

    def __init__(self, cut):
        self.marks = 0      # column records that said UTF-8
        self.flags = set()  # 3542 flag bytes
        self.texts = []     # text values of the streams
        # The link is cut at the first read or insert: the client logs on again and repeats the request on a
        # new session that saw no structure command.
        self.cut = {cut}

    def note_marks(self, body, check):
        count = min(struct.unpack_from("<I", body, check + 68)[0], 2048)
        for i in range(count):
            if struct.unpack_from("<H", body, check + 4976 + 74 * i + 68)[0] & TEXT_MARK:
                self.marks += 1

    def request(self, command, body):
        if command in self.cut:
            self.cut.discard(command)
            return frame_relay.CLOSE
        if command == 2041 and len(body) >= 184:
            block = bytearray(qvwire.unscramble(body[:184]))
            block[LOGON_FORMS] = 0
            return qvwire.scramble(bytes(block)) + body[184:]
        if command == 3552:
            self.note_marks(body, 64)
        if command == 3542:
            self.flags.add(body[108])
            n = struct.unpack_from("<I", body, 64)[0]
            texts, stream = stream_texts(body[152:152 + n])
            self.texts += texts
            return body[:64] + struct.pack("<I", len(stream)) + body[68:152] + stream + body[152 + n:]
        return None

    def reply(self, command, request, body):
        if command == 2041 and len(body) >= 28:
            return body[:24] + struct.pack("<I", 0x00010003) + body[28:]
        if command == 3551:
            self.note_marks(body, 4)
        if command == 3541 and len(body) > 80:
            result, n = struct.unpack_from("<II", body, 0)
            if result == 0 and n:
                texts, stream = stream_texts(body[80:80 + n])
                self.texts += texts
                return body[:4] + struct.pack("<I", len(stream)) + body[8:80] + stream + body[80 + n:]
        return None


LATIN = ["Müller", "café", "Zoë", "naïve", "Ünïcödé"]


def fill_older(db):
    sql8(db, "CREATE TABLE latin (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, st BIGINT, KEY(st))"
             " DEFAULT CHARSET=utf8mb4;"
             " INSERT INTO latin VALUES " + ",".join("(%d, '%s', %d)" % (i + 1, t, i + 1) for i, t in enumerate(LATIN)))
    sql(db, "CREATE TABLE blanks (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, note VARCHAR(20) NOT NULL,"
            " st BIGINT, KEY(st)) DEFAULT CHARSET=latin1;"
            " INSERT INTO blanks VALUES (1, '', 'x', 1), (2, 'a', '', 2), (3, '', '', 3), (4, 'b', 'y', 4)")


def gbk(text):
    """A name as the system holds it: its GBK bytes (str of latin-1 characters, as the records carry them)."""
    return text.encode("gbk").decode("latin-1")


# Names as the system holds them, made through a latin1 connection as the system makes them.
WIDE, NAME, NOTE = gbk("中文表"), gbk("名字"), gbk("备注")
MADE, TITLE = gbk("客户"), gbk("名称")
WIDE_VALUES = ["张三", "Größe", "emoji😀", "𠀀 four bytes", "mixed 李四 Straße 🎉"]


def hex_utf8(text):
    return text.encode("utf-8").hex().upper()


def fill_wide(db):
    rows = ",".join("(%d, CONVERT(X'%s' USING utf8mb4), CONVERT(X'%s' USING utf8mb4), %d)"
                    % (i + 1, hex_utf8(t), hex_utf8(t[::-1]), i + 1) for i, t in enumerate(WIDE_VALUES))
    sql(db, "CREATE TABLE `%s` (id INT NOT NULL PRIMARY KEY, `%s` VARCHAR(40) NOT NULL, `%s` TEXT, st BIGINT,"
            " KEY(st)) DEFAULT CHARSET=utf8mb4; INSERT INTO `%s` VALUES %s" % (WIDE, NAME, NOTE, WIDE, rows))
    # A table of the system's own GBK bytes in latin1, which only the source holds: made after the wide one.
    sql(db, "CREATE TABLE `%s` (id INT NOT NULL PRIMARY KEY, `%s` VARCHAR(40), st BIGINT, KEY(st))"
            " DEFAULT CHARSET=latin1; INSERT INTO `%s` VALUES (1, '%s', 1), (2, '%s', 2)"
            % (MADE, TITLE, MADE, gbk("王五"), gbk("赵六")))


class TextFormsTest(e2e.PairCase):
    def test_a_peer_of_an_older_word_gets_gbk_bytes_and_nullable_columns_both_ways(self):
        for direction in (0, 1):
            with self.subTest(direction=direction):
                older = OlderForms(3541 if direction == 0 else 3542)
                p = self.pair(["latin", "blanks"], direction=direction,
                              relay=lambda port, older=older: frame_relay.FrameRelay(port, older))
                fill_older(p.source)
                tables = {t.name: t for t in p.run()}
                for name in ("latin", "blanks"):
                    t = tables[name]
                    self.assertEqual((t.state, t.result, t.inserted), (0, 0, len(LATIN) if name == "latin" else 4),
                                     (t, t.failure))
                # On the wire: that protocol's form, GBK bytes (Latin-1 characters as latin1 reads them).
                self.assertEqual(older.cut, set())
                self.assertEqual(older.marks, 0, "a column record said UTF-8")
                self.assertTrue(older.texts)
                self.assertEqual({b for b in older.flags if b & 0x04}, set(), older.flags)
                self.assertIn("Müller".encode("latin-1"), older.texts)
                self.assertEqual([t for t in older.texts if "Ã".encode("latin-1") in t or b"\xc3" in t], [])
                # At the other end: the characters the source holds, as that path carries them.
                self.assertEqual(sql8(p.target, "SELECT name FROM latin ORDER BY id"), "".join(t + "\n" for t in LATIN))
                # Empty texts came as NULL: the made table takes NULL beyond its key.
                self.assertEqual(sql(p.target, "SELECT id, name IS NULL, note IS NULL FROM blanks ORDER BY id"),
                                 b"1\t1\t0\n2\t0\t1\n3\t1\t1\n4\t0\t0\n")
                self.assertEqual(column_facts(p.target, "blanks"),
                                 "id\tNO\tNULL\nname\tYES\tlatin1\nnote\tYES\tlatin1\nst\tYES\tNULL\n")

    def test_chinese_names_and_utf8mb4_text_travel_byte_for_byte_between_daemons_of_today(self):
        wide_rows = "SELECT id, HEX(`%s`), HEX(`%s`), st FROM `%s` ORDER BY id" % (NAME, NOTE, WIDE)
        made_rows = "SELECT id, HEX(`%s`), st FROM `%s` ORDER BY id" % (TITLE, MADE)
        expected = "".join("%d\t%s\t%s\t%d\n" % (i + 1, hex_utf8(t), hex_utf8(t[::-1]), i + 1)
                           for i, t in enumerate(WIDE_VALUES)).encode()
        for direction in (0, 1):
            with self.subTest(direction=direction):
                # One table thread: the made table follows the wide one on the same connections.
                p = self.pair([WIDE, MADE], direction=direction, threads=1)
                fill_wide(p.source)
                tables = {t.name: t for t in p.run()}
                self.assertEqual([(t.name, t.state, t.result) for t in tables.values()],
                                 [(WIDE, 0, 0), (MADE, 0, 0)], [(t.name, t.failure) for t in tables.values()])
                self.assertEqual(sql(p.target, wide_rows), expected)
                self.assertEqual(sql(p.target, made_rows), sql(p.source, made_rows))
                self.assertEqual(sql(p.target, "SHOW TABLES").split(), sql(p.source, "SHOW TABLES").split())
                # Changes of the text travel the same way.
                sql(p.source, "UPDATE `%s` SET `%s` = CONVERT(X'%s' USING utf8mb4), st = st + 100 WHERE id = 2"
                    % (WIDE, NAME, hex_utf8("更新😀")))
                tables = p.run()
                self.assertEqual([(t.state, t.result) for t in tables], [(0, 0), (0, 0)], tables)
                self.assertEqual(sql(p.target, wide_rows), sql(p.source, wide_rows))


if __name__ == "__main__":
    unittest.main(verbosity=2, argv=[sys.argv[0]] + e2e.TEST_ARGS)

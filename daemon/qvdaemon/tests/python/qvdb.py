"""Database-side helpers of the independent client (qvwire.py): the records of
the database service's commands and accounts, a parser of the record-set
stream, and the private MariaDB server's command-line client as a witness.
Written from the wire formats alone.
"""
import contextlib
import os
import struct
import subprocess

import qvwire
from qvwire import fixed

DB_SERVICE_ACCOUNT_SIZE = 767127
DB_CONN_SIZE = 386
RULE_SIZE = 2444
TABLE_CHECK_SIZE = 156592
COLUMN = struct.Struct("<64sBBHHI")  # name, type, scale, precision, flags, length (74)
PROGRESS = struct.Struct("<QQI")      # two 64-bit words and a 32-bit word (20)
MYSQL = 1


class Server:
    """The private MariaDB server named by the state file in QV_DBTEST_STATE."""

    def __init__(self):
        self.values = {}
        with open(os.environ["QV_DBTEST_STATE"]) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                self.values[key] = value

    def client_args(self, *options, database=None):
        return (["mariadb", "--no-defaults", "-S", self.values["SOCKET"], "-u" + self.values["USER"],
                 "-p" + self.values["PASSWORD"], "--batch", "--skip-column-names"] + list(options) +
                ["--default-character-set=latin1", database or self.values["DATABASE"]])

    def sql(self, statement, raw=True):
        """Rows of the statement as lists of bytes (tab-separated batch output; raw: unescaped)."""
        out = subprocess.run(self.client_args(*(["--raw"] if raw else [])),
                             input=statement.encode("latin-1") if isinstance(statement, str) else statement,
                             stdout=subprocess.PIPE, check=True).stdout
        return [line.split(b"\t") for line in out.split(b"\n") if line]

    @contextlib.contextmanager
    def table_held(self, table, database=None):
        """A second session whose open transaction has read the table: its metadata lock keeps any ALTER
        of the table waiting until the block ends, while reads and row changes go on."""
        session = subprocess.Popen(self.client_args("--unbuffered", database=database), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        try:
            session.stdin.write(b"START TRANSACTION; SELECT COUNT(*) FROM %s; SELECT 'held';\n" % table.encode())
            session.stdin.flush()
            for line in session.stdout:
                if line.strip() == b"held":
                    break
            else:
                raise RuntimeError("the second session could not read " + table)
            yield
        finally:
            session.stdin.close()
            session.wait()

    def conn_info(self, stamp="", client_id=0, charset=0, flags=0, kind=MYSQL, dsn=""):
        """A 386-byte tagDBConnInfo reaching this server over the client library, or through the ODBC data
        source dsn."""
        info = bytearray(DB_CONN_SIZE)
        info[0], info[1] = kind, flags | (1 if dsn else 0)
        info[2:66] = fixed(dsn or "127.0.0.1:" + self.values["PORT"], 64)
        info[66:130] = fixed(self.values["DATABASE"], 64)
        info[130:194] = fixed(self.values["USER"], 64)
        struct.pack_into("<iii", info, 246, charset, client_id, 0)
        info[258:322] = fixed(self.values["PASSWORD"], 64)
        info[322:386] = fixed(stamp, 64)
        return bytes(info)


PERIOD = struct.Struct("<BIIII")  # weekday (0 any), start and end HHMMSS, interval seconds, threads (17)


def unused_conn():
    """A connection record an account keeps that nothing ever opens (a logon does not)."""
    info = bytearray(DB_CONN_SIZE)
    info[0] = MYSQL
    info[2:66] = fixed("127.0.0.1:1", 64)
    info[66:130] = fixed("none", 64)
    info[130:194] = fixed("none", 64)
    return bytes(info)


def db_service_account(name, password, conn, tables, rules=(), account_type=0, gather="", replace="",
                       periods=(), rule_periods=()):
    """A tagAccountDBService (767127 bytes) for 3502. rules: (name, alias, columns, condition);
    periods: the account's (weekday, start, end, interval, threads); rule_periods: those of the first rule."""
    record = bytearray(DB_SERVICE_ACCOUNT_SIZE)
    struct.pack_into("<I", record, 12, 99991231)
    record[16:80] = fixed(name, 64)
    record[144:208] = fixed(password, 64)
    record[409] = account_type
    record[411] = 1  # any network card
    record[417:417 + DB_CONN_SIZE] = conn
    for i, table in enumerate(tables):
        record[5923 + 64 * i:5987 + 64 * i] = fixed(table, 64)
    for i, (rname, alias, columns, condition) in enumerate(rules):
        at = 137031 + RULE_SIZE * i
        record[at:at + 64] = fixed(rname, 64)
        record[at + 64:at + 128] = fixed(alias, 64)
        record[at + 128:at + 2176] = fixed(columns, 2048)
        record[at + 2176:at + 2376] = fixed(condition, 200)
    for i, period in enumerate(periods):
        PERIOD.pack_into(record, 762695 + PERIOD.size * i, *period)
    for i, period in enumerate(rule_periods):
        PERIOD.pack_into(record, 137031 + 2376 + PERIOD.size * i, *period)
    record[762967:763031] = fixed(gather, 64)
    record[763031:767127] = fixed(replace, 4096)
    return bytes(record)


def net_conn(host, port, user, password):
    """A 804-byte tagNetConnInfo for a daemon over TCP."""
    info = bytearray(804)
    struct.pack_into("<I", info, 0, 1)
    info[68:132] = fixed(host, 64)
    struct.pack_into("<I", info, 132, port)
    info[676:740] = fixed(user, 64)
    info[740:804] = fixed(password, 64)
    return bytes(info)


def system_account(name, password, rights_words):
    """A 3005 request (1879 bytes): a new console account with the given rights words."""
    record = bytearray(1875)
    struct.pack_into("<I", record, 12, 99991231)
    record[16:80] = fixed(name, 64)
    record[80:144] = fixed(password, 64)
    record[338] = 1
    for i, word in enumerate(rights_words):
        struct.pack_into("<I", record, 339 + 4 * i, word)
    return struct.pack("<I", 0) + bytes(record)


def db_client_account(name, conn):
    """A tagAccountDBTrans (133706 bytes) for 3602; its name is the connection record's."""
    record = bytearray(133706)
    record[19:83] = fixed(name, 64)
    record[819:819 + DB_CONN_SIZE] = conn
    return bytes(record)


LOGON_TEXT_FORMS = 0x01  # a client of today: UTF-8 marks and text, empty text apart from NULL
LOGON_ROW_REFUSALS = 0x02  # the client reads a 3542 reply's refused count and list


def db_logon(conn, user, password, upload=False, card=b"\x00\x11\x22\x33\x44\x55", text_forms=False,
             refusals=False):
    """The 2041 database-client logon; the 36-byte reply as (result, account id)."""
    block = qvwire.logon_block(user, password, kind=qvwire.DB_CLIENT, logon_type=1 if upload else 0,
                               build_date=20080907, cards=card,
                               bits=(LOGON_TEXT_FORMS if text_forms else 0) | (LOGON_ROW_REFUSALS if refusals else 0))
    reply = conn.call(2041, qvwire.scramble(block))
    assert len(reply) == qvwire.DB_REPLY_SIZE, len(reply)
    return struct.unpack_from("<II", reply)


def progress(done=0, total=0, step=0):
    return PROGRESS.pack(done, total, step)


def record_info(table, stamp, stamp_type, lo, hi, rows=0):
    return fixed(table, 64) + fixed(stamp, 64) + struct.pack("<IIqq", stamp_type, rows, lo, hi) + progress()


def stamp_info(table, stamp, stamp_type, lo, hi):
    return fixed(table, 64) + fixed(stamp, 64) + struct.pack("<IqqI", stamp_type, lo, hi, 0) + progress()


def read(table, stamp, stamp_type, lo, hi, index=""):
    return fixed(table, 64) + fixed(stamp, 64) + struct.pack("<Iqq", stamp_type, lo, hi) + fixed(index, 64) + progress()


INSERT_REPLACE, INSERT_BY_KEY, INSERT_UTF8_TEXT = 0x01, 0x02, 0x04


def parse_rows_refused(reply):
    """A 3542 reply to a client that reads refusals: (result, stored, refused, [places listed])."""
    result, stored, refused, listed = struct.unpack_from("<IIII", reply)
    return result, stored, refused, list(struct.unpack_from("<%dI" % listed, reply, 16))


def insert(table, stream, stamp_type, length=None, flags=0, stamp_field=0, lo=0, hi=0):
    """A 3542 body; flags, the stamp column's index among the stream's fields and the range to replace at 108."""
    head = fixed(table, 64) + struct.pack("<IIqq", len(stream) if length is None else length, stamp_type, lo, hi)
    head += progress() + struct.pack("<BH", flags, stamp_field) + b"\0" * 41
    assert len(head) == 152
    return head + stream + b"\0"


def delete(table, stamp, stamp_type, lo, hi, outside=0):
    return fixed(table, 64) + fixed(stamp, 64) + struct.pack("<IqqB", stamp_type, lo, hi, outside) + progress()


def stamp_range(table, stamp, stamp_type, block_rows, lo, hi):
    return fixed(table, 64) + fixed(stamp, 64) + struct.pack("<IIqq", stamp_type, block_rows, lo, hi)


def check_table(table, period=0):
    return fixed(table, 64) + struct.pack("<I", period)


def cache_read(table, offset, length):
    return fixed(table, 64) + struct.pack("<II", offset, length)


def error_report(table, text, r=0, s=0, d=0, e=0):
    return fixed(table, 64) + struct.pack("<QQQQ", r, s, d, e) + fixed(text, 1024)


def table_check(stamp, stamp_type, columns, indexes=(), lo=0, hi=0, column_count=None, index_count=None):
    """A tagTableCheck (156592 bytes). columns: (name, type, flags, length); indexes: (name, [columns])."""
    out = bytearray(TABLE_CHECK_SIZE)
    out[0:64] = fixed(stamp, 64)
    struct.pack_into("<iIIIqq", out, 64, stamp_type, len(columns) if column_count is None else column_count,
                     len(indexes) if index_count is None else index_count, 0, lo, hi)
    for i, (name, cols) in enumerate(indexes):
        at = 112 + 608 * i
        out[at:at + 64] = fixed(name, 64)
        for j, col in enumerate(cols):
            out[at + 64 + 64 * j:at + 128 + 64 * j] = fixed(col, 64)
    for i, (name, ctype, flags, length) in enumerate(columns):
        at = 4976 + COLUMN.size * i
        out[at:at + COLUMN.size] = COLUMN.pack(fixed(name, 64), ctype, 0, 0, flags, length)
    return bytes(out)


def parse_check(data):
    """A 3551 reply: result, stamp column and type, the counts and sums, column names, the last byte."""
    result = struct.unpack_from("<I", data)[0]
    stamp = qvwire.text_of(data[4:68])
    stamp_type, ncols, nidx, rows, lo, hi, s, sq = struct.unpack_from("<iIIIqqqq", data, 68)
    columns = []
    for i in range(min(ncols, 2048)):
        name, ctype, scale, precision, flags, length = COLUMN.unpack_from(data, 4 + 4976 + COLUMN.size * i)
        columns.append((qvwire.text_of(name), ctype, flags))
    return dict(result=result, stamp=stamp, stamp_type=stamp_type, rows=rows, min=lo, max=hi, sum=s, squares=sq,
                columns=columns, indexes=nidx, condition=qvwire.text_of(data[156596:156796]), last=data[-1])


def parse_stream(stream):
    """The record-set stream: (field descriptors as (name, type), rows as lists of value bytes or None)."""
    total, nfields, nrows = struct.unpack_from("<Iii", stream)
    assert total == len(stream), (total, len(stream))
    at, fields = 12, []
    for _ in range(nfields):
        fields.append((qvwire.text_of(stream[at:at + 64]), struct.unpack_from("<h", stream, at + 80)[0]))
        at += 86
    rows = []
    for _ in range(nrows):
        length = struct.unpack_from("<I", stream, at)[0]
        row, at = stream[at + 4:at + 4 + length], at + 4 + length
        # Every value as its length, its bytes and one zero byte.
        values, p = [], 0
        for _ in fields:
            n = struct.unpack_from("<I", row, p)[0]
            values.append(None if n == 0 else row[p + 4:p + 4 + n])
            p += 4 + n + 1
        rows.append(values)
    assert at == len(stream)
    return fields, rows

"""Records of database service accounts (3502), database transfer accounts
(3602), the run control (1002 kind 6), the online list (3023) and the table
list of a run (3603), written and read here independently of the C++ code."""
import struct

from qvwire import fixed, text_of

DBMS_MYSQL = 1
DB_FLAG_DSN = 0x01
DB_FLAG_SHOW_CONDITION = 0x10
CONN_TCP = 0x01
CONN_SOAP = 0x02
CONN_NO_PROXY = 0x10
KIND_DBCLIENT = 6

TABLE_REQUESTS = (3551, 3525, 3526, 3544, 3541, 2042, 3553)  # database-client requests that start with a table
SERVICE_ACCOUNT_SIZE = 767127
TRANS_ACCOUNT_SIZE = 133706
TABLE_RULE_SIZE = 2444
TABLE_INFO = struct.Struct("<64sBBBBHIIIIqqQQQQ")  # 134 bytes
TABLE_FAILURE = struct.Struct("<I256s")  # behind the rows of 3603: a failed table's index and text
ONLINE_INFO_SIZE = 412


def db_conn(server, database, user, password, stamp="", kind=DBMS_MYSQL, flags=0, client_id=0):
    """tagDBConnInfo (386 bytes)."""
    rec = struct.pack("<BB", kind, flags) + fixed(server, 64) + fixed(database, 64) + fixed(user, 64)
    rec += fixed("", 32) + b"\0" * 20 + struct.pack("<iii", 0, client_id, 0) + fixed(password, 64) + fixed(stamp, 64)
    assert len(rec) == 386
    return rec


def net_conn(name, host, port, user, password, flags=CONN_TCP, soap_host="", soap_port=0):
    """tagNetConnInfo (804 bytes)."""
    rec = struct.pack("<I", flags) + fixed(name, 64) + fixed(host, 64) + struct.pack("<I", port)
    rec += fixed(soap_host, 64) + struct.pack("<I", soap_port) + fixed("", 64) + fixed("", 200)
    rec += fixed("", 64) + struct.pack("<I", 0) + fixed("", 64) + fixed("", 64)
    rec += struct.pack("<III", 10, 600, 600) + fixed(user, 64) + fixed(password, 64)
    assert len(rec) == 804
    return rec


def period(weekday=0, start=0, end=235959, interval=86400, threads=1):
    return struct.pack("<BIIII", weekday, start, end, interval, threads)


def periods(rules, count):
    out = b"".join(rules)
    return out + b"\0" * (17 * count - len(out))


def names(items, count, width=64):
    out = b"".join(fixed(n, width) for n in items)
    return out + b"\0" * (width * count - len(out))


def table_rule(name, condition="", alias=""):
    rec = fixed(name, 64) + fixed(alias, 64) + fixed("", 2048) + fixed(condition, 200) + b"\0" * (17 * 4)
    assert len(rec) == TABLE_RULE_SIZE
    return rec


def service_account(name, password, dbinfo, tables, upload=False, rules=(), gather="", list_flag=0):
    """tagAccountDBService (767127 bytes): a database service account that a transfer client logs on to."""
    rec = struct.pack("<IIII", 0, 0, 0, 99991231) + fixed(name, 64) + fixed(name, 64) + fixed(password, 64)
    rec += fixed("", 200) + struct.pack("<BBBBBI", 0, 1 if upload else 0, 0, 1, list_flag, 0) + dbinfo
    rec += b"\0" * (64 * 47 + 64 * 18 + 64 * 15) + names(tables, 2048) + struct.pack("<I", 0) + b"\0" * 32
    rule_bytes = b"".join(table_rule(*r) for r in rules)
    rec += rule_bytes + b"\0" * (TABLE_RULE_SIZE * 256 - len(rule_bytes))
    rec += periods([], 16) + fixed(gather, 64) + b"\0" * 4096
    assert len(rec) == SERVICE_ACCOUNT_SIZE, len(rec)
    return rec


def trans_account(srvconn, dbinfo, tables, direction=0, alltables=False, period_rules=None, batch=0):
    """tagAccountDBTrans (133706 bytes)."""
    rec = struct.pack("<IIIBBB", 0, 0, 0, direction, 0, 1 if alltables else 0) + srvconn + dbinfo
    rec += periods(period_rules if period_rules is not None else [period()], 16) + b"\0" * (18 * 64)
    rec += names(tables, 2048) + struct.pack("<IB", 0, batch)
    assert len(rec) == TRANS_ACCOUNT_SIZE, len(rec)
    return rec


def set_account(conn, command, record, account_id=0):
    """3502 or 3602: the reply's result."""
    data = conn.call(command, struct.pack("<I", account_id) + record)
    return struct.unpack_from("<I", data, 0)[0]


def run_control(conn, action, online_id=0):
    """1002 kind 6: 0/1 start/stop one account's run, 2/3 every account's."""
    data = conn.call(1002, struct.pack("<IIIq", KIND_DBCLIENT, 0, action, online_id))
    return struct.unpack_from("<I", data, 0)[0]


def online_ids(conn):
    """3023 kind 6: {account name: online id} of the running transfer accounts."""
    data = conn.call(3023, struct.pack("<IIQ", KIND_DBCLIENT, 0, 0))
    count = struct.unpack_from("<I", data, 4)[0]
    out = {}
    for i in range(count):
        row = data[16 + i * ONLINE_INFO_SIZE:16 + (i + 1) * ONLINE_INFO_SIZE]
        out[text_of(row[48:112])] = (struct.unpack_from("<Q", row, 0)[0], struct.unpack_from("<I", row, 8)[0],
                                     text_of(row[212:392]))
    return out


class TableState:
    FIELDS = ("name", "state", "retries", "busy", "stop", "progress", "result", "seconds", "last_access", "speed",
              "peer_rows", "local_rows", "deleted", "updated", "inserted", "bytes")

    def __init__(self, raw):
        for key, value in zip(self.FIELDS, TABLE_INFO.unpack(raw)):
            setattr(self, key, value)
        self.name = text_of(self.name)
        self.failure = ""  # what ended a failed table, as 3603 tells it after the rows

    def __repr__(self):
        return "<%s state=%d busy=%d result=%d progress=%d peer=%d local=%d ins=%d del=%d upd=%d failure=%r>" % (
            self.name, self.state, self.busy, self.result, self.progress, self.peer_rows, self.local_rows,
            self.inserted, self.deleted, self.updated, self.failure)


def table_list(conn, online_id):
    """3603: the tables of an account's run."""
    data = conn.call(3603, struct.pack("<Q", online_id))
    count = struct.unpack_from("<I", data, 0)[0]
    tables = [TableState(data[4 + i * TABLE_INFO.size:4 + (i + 1) * TABLE_INFO.size]) for i in range(count)]
    at = 4 + count * TABLE_INFO.size
    failures = struct.unpack_from("<I", data, at)[0] if len(data) >= at + 4 else 0
    for i in range(failures):
        index, text = TABLE_FAILURE.unpack_from(data, at + 4 + i * TABLE_FAILURE.size)
        if index < count:
            tables[index].failure = text_of(text)
    return tables


def table_control(conn, online_id, action, table):
    """3604: 0 queue now, 1 stop a busy table, 2 run all, 3 stop the run."""
    return conn.call(3604, struct.pack("<qII", online_id, action, table))


def requested_table(command, body):
    """The table a database-client request names, "" for a request that names none."""
    return text_of(body[:64]) if command in TABLE_REQUESTS else ""

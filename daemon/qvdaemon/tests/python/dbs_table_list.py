#!/usr/bin/python3
"""What a database client sees of a database-service account: the plain logon
3521 and the table list 3522, through the independent client (qvwire.py).

usage: dbs_table_list.py PORT USER PASSWORD [upload]
Prints one JSON object: the logon result and, after a successful logon, the
table-list flag and the non-empty names in reply order.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402

LIST_SIZE = 1 + 2048 * 64


def table_list(port, user, password, upload=False):
    with qvwire.Conn(("127.0.0.1", port)) as conn:
        body = struct.pack("<I64s64s48sI", 1 if upload else 0, qvwire.fixed(user, 64), qvwire.fixed(password, 64),
                           b"\0" * 48, 20080907)
        reply = conn.call(3521, body)
        if len(reply) != qvwire.DB_REPLY_SIZE:
            raise AssertionError("logon reply of %d bytes" % len(reply))
        result, account_id = struct.unpack_from("<II", reply)
        if result:
            return {"logon": result}
        reply = conn.call(3522, struct.pack("<I", account_id) + qvwire.fixed("", 64))
        if len(reply) != LIST_SIZE:
            raise AssertionError("table list of %d bytes" % len(reply))
        names = [qvwire.text_of(reply[1 + 64 * i:65 + 64 * i]) for i in range(2048)]
        return {"logon": 0, "flag": reply[0], "tables": [n for n in names if n]}


if __name__ == "__main__":
    print(json.dumps(table_list(int(sys.argv[1]), sys.argv[2], sys.argv[3], len(sys.argv) > 4)))

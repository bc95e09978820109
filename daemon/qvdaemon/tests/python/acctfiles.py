#!/usr/bin/python3
"""Account files read without the console's code, and a file-service account
tried from the wire (qvwire.py).

An account file: type word 1024 + kind, the length L of the data, the data
(the record; for the database kinds the get reply's status word first).

usage:
  acctfiles.py check FILE            one line: type kind length id name-hex size mode
  acctfiles.py fls PORT USER PASSWORD NAME
                                     a 3221 logon as a download account, its home listed,
                                     NAME read whole, a write tried; one line of results
"""
import os
import stat
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402

# kind: (data length, id offset, name offset), offsets in the data part
KINDS = {
    0: (1875, 0, 16),
    1: (52398, 0, 12),
    2: (50581, 0, 9),
    3: (6387, 0, 16),
    4: (3746, 0, 872),
    5: (767131, 4, 20),
    6: (133710, 4, 23),
}


def read_account_file(path):
    with open(path, "rb") as f:
        data = f.read()
    type_word, length = struct.unpack_from("<II", data, 0)
    kind = type_word - 1024
    if kind not in KINDS:
        raise ValueError("type word %d names no kind" % type_word)
    want, id_at, name_at = KINDS[kind]
    if length != want or len(data) != 8 + length:
        raise ValueError("length %d in a file of %d bytes (kind %d holds %d)" % (length, len(data), kind, want))
    body = data[8:]
    account_id = struct.unpack_from("<I", body, id_at)[0]
    name = body[name_at:name_at + 64].split(b"\0", 1)[0]
    return dict(type=type_word, kind=kind, length=length, id=account_id, name=name,
                size=len(data), mode=stat.S_IMODE(os.stat(path).st_mode))


def try_file_service(port, user, password, name):
    """Results of a download account's logon (3221), listing (3224), read (3225) and write (3226)."""
    out = {}
    with qvwire.Conn(("127.0.0.1", port)) as c:
        reply = c.call(3221, qvwire.logon_block(user, password, kind=qvwire.FILE_CLIENT, logon_type=0))
        out["logon"] = struct.unpack_from("<I", reply)[0] if len(reply) >= 4 else -1
        if out["logon"] != 0:
            return out
        names = [e[3] for e in qvwire.parse_listing(c.call(3224, qvwire.file_path("")))]
        out["listed"] = name.encode() in names
        got = b""
        while True:
            reply = c.call(3225, qvwire.file_read(name, len(got), 4000))
            result, n = struct.unpack_from("<II", reply)
            if result != 0:
                out["read"] = result
                return out
            got += reply[88:88 + n]
            if n < 4000:
                break
        out["read"] = 0
        out["content"] = got.hex()
        out["write"] = struct.unpack_from("<I", c.call(3226, qvwire.file_write("new.txt", b"x")))[0]
    return out


def main(argv):
    if argv[1] == "check":
        f = read_account_file(argv[2])
        print(f["type"], f["kind"], f["length"], f["id"], f["name"].hex(), f["size"], "%o" % f["mode"])
    elif argv[1] == "fls":
        r = try_file_service(int(argv[2]), argv[3], argv[4], argv[5])
        print(" ".join("%s=%s" % (k, r[k]) for k in sorted(r)))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

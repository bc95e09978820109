#!/usr/bin/python3
"""Peers for the tests of file transfer clients, on the frame protocol of
qvwire.py. Each prints "ready <port>" once it listens on 127.0.0.1 and runs
until it is killed.

  fl_fakes.py relay TARGET_PORT [--cut N] [--log FILE]
      Forwards every connection to TARGET_PORT. --cut N ends the first
      connection after N bytes towards the client. --log FILE writes a line per
      connection ("connect") and per request ("frame CMD RAW COMPRESSED"; a raw
      3226 adds "write OFFSET LENGTH ATTRIBUTES FILETIME ACCESS MODIFY", a
      raw 3225 "read PATH OFFSET").
  fl_fakes.py hostile
      A daemon whose file service lies: listings that hold names climbing out
      of the folder, records cut short, names without their end mark, and
      pieces announcing more bytes than they carry; a folder check is never
      answered.
  fl_fakes.py roomy FOLDER
      A daemon whose folder fingerprints have room for any tree, walked over
      FOLDER; its first connection closes at the first folder check, unanswered.
"""
import hashlib
import os
import socket
import struct
import sys
import threading
import zlib

import qvwire
from qvwire import HEADER

LIST_HEAD = struct.Struct("<IQIII")  # flags, size, write time, statistics tick, count
WRITE_HEAD = struct.Struct("<260sQQIIIQII")  # the first fields of a 3226 head
READ_REQUEST = struct.Struct("<260sQI")  # the first fields of a 3225 request
READ_HEAD_SIZE = 88
VERSIONS = (20261201, 20261202, 20261203, 20261204)
FOLDER = 1


def listening():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("ready %d" % server.getsockname()[1], flush=True)
    return server


def shut(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise qvwire.Closed()
        data += chunk
    return data


# ---- relay

class Relay:
    def __init__(self, target, cut, log):
        self.target, self.cut, self.log = target, cut, log
        self.lock = threading.Lock()

    def note(self, line):
        if self.log:
            with self.lock, open(self.log, "a") as f:
                f.write(line + "\n")

    def serve(self, server):
        while True:
            client, _ = server.accept()
            self.note("connect")
            cut, self.cut = self.cut, None
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                client.close()
                continue
            threading.Thread(target=self.requests, args=(client, upstream), daemon=True).start()
            threading.Thread(target=self.replies, args=(upstream, client, cut), daemon=True).start()

    def requests(self, client, upstream):
        try:
            while True:
                header = recv_exact(client, HEADER.size)
                _, command, raw, compressed = HEADER.unpack(header)
                body = recv_exact(client, compressed or raw)
                line = "frame %d %d %d" % (command, raw, compressed)
                if command == 3226 and not compressed:
                    _, _, offset, length, _, attributes, filetime, access, modify = WRITE_HEAD.unpack_from(body)
                    line += " write %d %d %d %d %d %d" % (offset, length, attributes, filetime, access, modify)
                if command == 3225 and not compressed:
                    path, offset, _ = READ_REQUEST.unpack_from(body)
                    line += " read %s %d" % (path.split(b"\0")[0].decode("latin-1"), offset)
                self.note(line)
                upstream.sendall(header + body)
        except (OSError, qvwire.Closed):
            pass
        finally:
            shut(client, upstream)

    def replies(self, upstream, client, cut):
        sent = 0
        try:
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                if cut is not None and sent + len(data) >= cut:
                    client.sendall(data[:cut - sent])
                    break
                client.sendall(data)
                sent += len(data)
        except OSError:
            pass
        finally:
            shut(client, upstream)


# ---- hostile daemon

def record(name, flags=0, size=3, write_time=1797206400):
    return LIST_HEAD.pack(flags, size, write_time, 0, 0) + name + b"\\"


LISTINGS = {
    # Names that climb out, descend, or hold a GBK letter whose trail byte is '\'.
    b"/": record(b"../../x") + record(b"a/b") + record(b"..", FOLDER, 0) + record(b"\xdf\x5c")
          + record(b"ok") + record(b"deep", FOLDER, 0) + record(b"c\x01") + b"\0",
    b"/cut/": record(b"ok") + record(b"next")[:10] + b"\0",
    b"/nomark/": record(b"ok") + LIST_HEAD.pack(0, 3, 1797206400, 0, 0) + b"name" + b"\0",
    b"/trailing/": record(b"ok") + b"\0" + b"more",
    b"/refused/": b"\0" + struct.pack("<I", 301),
}


def names_block(entries):
    """A names block whose entries (reason, name and their zero bytes) take these bytes each."""
    block = b"".join(b"too long\0" + (b"%03d" % i).ljust(size - 10, b"n") + b"\0" for i, size in enumerate(entries))
    return block + struct.pack("<III", len(entries), len(entries), len(block))


# Names blocks that fill the room of 2048 bytes to the byte, and one that passes it by one.
LEFT_OUT = {
    b"/roomfull/": names_block([128] * 16),
    b"/overfull/": names_block([128] * 15 + [129]),
}


def hostile_reply(command, body):
    if command == 2041:
        return struct.pack("<IIIQ4II", 0, 1, 0, 1, *VERSIONS, qvwire.PROTOCOL_WORD)
    if command == 3224:
        path = body[:260].split(b"\0", 1)[0]
        listing = LISTINGS.get(path, b"\0")
        # Asked for the names it leaves out, the peer of this protocol word adds an empty tail.
        asked = struct.unpack_from("<I", body, 260)[0] & 1
        if asked and path in LEFT_OUT:
            return listing + LEFT_OUT[path]
        return listing + struct.pack("<III", 0, 0, 0) if asked and len(listing) != 5 else listing
    if command == 3225:
        # n says 30000 bytes; ten arrive.
        return struct.pack("<IIQII", 0, 30000, 0, 0, 0) + b"\0" * 64 + b"0123456789" + b"\0"
    return struct.pack("<I", 0)


def read_request(conn):
    """One request's token, command and body, unpacked."""
    token, command, raw, compressed = HEADER.unpack(recv_exact(conn, HEADER.size))
    body = recv_exact(conn, compressed or raw)
    return token, command, zlib.decompress(body) if compressed else body


def hostile(server):
    def serve(conn):
        try:
            while True:
                token, command, body = read_request(conn)
                if command == 3230:
                    threading.Event().wait()  # never answers
                reply = hostile_reply(command, body)
                conn.sendall(HEADER.pack(token, command, len(reply), 0) + reply)
        except (OSError, qvwire.Closed):
            conn.close()

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


# ---- a daemon with roomier fingerprints

CHECK_HEAD = struct.Struct("<IIQI")  # depth, flags, size, last write


def fingerprint(folder, depth=0):
    """The records of folder's fingerprint listing as the file service builds it, without its room limit."""
    out = []
    for name in sorted(os.listdir(folder), key=os.fsencode):
        path = os.path.join(folder, name)
        st = os.stat(path)
        is_folder = os.path.isdir(path)
        flags = (FOLDER if is_folder else 0) | (2 if st.st_mode & 0o222 == 0 else 0) | (4 if name[0] == "." else 0)
        out.append(CHECK_HEAD.pack(depth, flags, 0 if is_folder else st.st_size, 0 if is_folder else int(st.st_mtime))
                   + os.fsencode(name) + b"\0")
        if is_folder and not os.path.islink(path) and depth < 4:
            out += fingerprint(path, depth + 1)
    return out


def roomy(server, root):
    first = [True]

    def serve(conn, cut):
        try:
            while True:
                token, command, body = read_request(conn)
                if command == 3230:
                    if cut:
                        break
                    path = body[:260].split(b"\0", 1)[0].decode().strip("/")
                    records = fingerprint(os.path.join(root, path))
                    listing = b"".join(records)
                    digest = hashlib.md5(listing).hexdigest().upper().encode()
                    reply = struct.pack("<III64s", 1, len(records), len(listing), digest)
                else:
                    reply = hostile_reply(command, body)
                conn.sendall(HEADER.pack(token, command, len(reply), 0) + reply)
        except (OSError, qvwire.Closed):
            pass
        conn.close()

    while True:
        conn, _ = server.accept()
        cut, first[0] = first[0], False
        threading.Thread(target=serve, args=(conn, cut), daemon=True).start()


def main(argv):
    if argv[1:2] == ["relay"]:
        target = int(argv[2])
        cut = int(argv[argv.index("--cut") + 1]) if "--cut" in argv else None
        log = argv[argv.index("--log") + 1] if "--log" in argv else None
        Relay(target, cut, log).serve(listening())
    elif argv[1:2] == ["hostile"]:
        hostile(listening())
    elif argv[1:2] == ["roomy"]:
        roomy(listening(), argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

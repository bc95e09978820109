#!/usr/bin/python3
"""The names a file-service listing (3224) carries and the names it leaves out,
read by an independent file client (qvwire.py) from the command test host: a
folder of many names that cannot be carried fills the names block no further
than its room and still counts every one; entries an account may not see are
neither listed nor named, whatever their names; and on a file system whose
names are GB18030 a character whose second byte is 0x80 is a name like any
other, while a lone 0x80 is not.

usage: file_listing_names_test.py PATH_TO_cmd_test_host
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOSTS = {}
ROOM = 2048  # the names block's room
NOT_VALID = b"not valid in the file system's encoding"
MAP_SYSTEM_FILES = 0x02
LIST_HEAD = struct.Struct("<IQIII")  # flags, size, last write, statistics tick and count
FLAG_SYSTEM = 0x08


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def setUpModule():
    HOSTS["utf8"] = Host(sys.argv[1])

    def gb18030(home):
        with open(home + "/config/settings.ini", "a") as f:
            f.write("[files]\nname_encoding=GB18030\n")

    HOSTS["gb18030"] = Host(sys.argv[1], prepare=gb18030)


def tearDownModule():
    for host in HOSTS.values():
        host.stop()


def add_account(host, name, folder, access):
    home = os.path.join(host.data, folder)
    os.makedirs(home, exist_ok=True)
    record = qvwire.file_service_account(name, "pw", home, access, 0)
    with Conn(host.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0, name
    return home.encode()


def file_client(host, name):
    conn = Conn(host.tcp)
    reply = conn.call(2041, qvwire.scramble(qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT, logon_type=0)))
    assert len(reply) == qvwire.FILE_REPLY_SIZE and u32(reply) == 0, (name, reply[:4])
    return conn


def listing_with_left_out(conn, path=""):
    """The listing asked with the names it leaves out: (entries as {name: flags}, count, [(why, name)], block length),
    checked to be the plain listing followed by the block and its tail."""
    plain = conn.call(3224, qvwire.file_path(path))
    asked = conn.call(3224, qvwire.file_path(path, word=1))
    assert plain[-1:] == b"\0" and asked[:len(plain)] == plain, (plain[-20:], asked[:len(plain)][-20:])
    entries, at = {}, 0
    while at < len(plain) - 1:
        flags = LIST_HEAD.unpack_from(plain, at)[0]
        end = plain.index(b"\\", at + LIST_HEAD.size)
        entries[plain[at + LIST_HEAD.size:end]] = flags
        at = end + 1
    rest = asked[len(plain):]
    assert len(rest) >= 12, rest
    count, named, length = struct.unpack_from("<III", rest, len(rest) - 12)
    assert length == len(rest) - 12, (length, len(rest))
    parts = rest[:length].split(b"\0")
    assert parts[-1] == b"" and len(parts) == 2 * named + 1, (named, parts)
    return entries, count, list(zip(parts[0:-1:2], parts[1:-1:2])), length


def touch(path, content=b"x"):
    with open(path, "wb") as f:
        f.write(content)


class NamesBlockRoom(unittest.TestCase):
    def test_a_folder_of_more_names_than_the_block_holds_counts_them_all(self):
        home = add_account(HOSTS["utf8"], "many", "many", qvwire.MAP_READ)
        touch(home + b"/ok.txt")
        names = [b"unreadable-%02d-\xff.bin" % i for i in range(80)]
        for name in names:
            touch(home + b"/" + name)
        shown = {name.replace(b"\xff", b"\\xFF") for name in names}
        with file_client(HOSTS["utf8"], "many") as c:
            entries, count, pairs, length = listing_with_left_out(c)
        self.assertEqual(set(entries), {b"ok.txt"})
        # Every name is counted; as many are named as the room holds, no more.
        per_name = len(NOT_VALID) + 1 + len(next(iter(shown))) + 1
        self.assertEqual(count, 80)
        self.assertEqual(len(pairs), ROOM // per_name)
        self.assertLess(len(pairs), count)
        self.assertLessEqual(length, ROOM)
        self.assertGreater(length + per_name, ROOM)
        self.assertEqual({why for why, _ in pairs}, {NOT_VALID})
        self.assertLessEqual({name for _, name in pairs}, shown)
        self.assertEqual(len({name for _, name in pairs}), len(pairs))


class EntriesTheAccountMayNotSee(unittest.TestCase):
    def test_system_entries_are_neither_listed_nor_named_without_the_right(self):
        host = HOSTS["utf8"]
        homes = {}
        for name, access in (("nosys", qvwire.MAP_READ), ("sys", qvwire.MAP_READ | MAP_SYSTEM_FILES)):
            homes[name] = add_account(host, name, "kinds-" + name, access)
            home = homes[name]
            touch(home + b"/ok.txt")
            touch(home + b"/plain\xfc.txt")
            for fifo in (b"fifo.pipe", b"fifo\xfe.pipe"):
                os.mkfifo(home + b"/" + fifo)
            for link in (b"dangling", b"dangling\xfd"):
                os.symlink(home + b"/nowhere", home + b"/" + link)
        cases = [
            ("without the system-files right", "nosys", {b"ok.txt"}, [b"plain\\xFC.txt"]),
            ("with it", "sys", {b"ok.txt", b"fifo.pipe", b"dangling"},
             [b"dangling\\xFD", b"fifo\\xFE.pipe", b"plain\\xFC.txt"]),
        ]
        for what, name, listed, named in cases:
            with self.subTest(what):
                with file_client(host, name) as c:
                    entries, count, pairs, _ = listing_with_left_out(c)
                self.assertEqual(set(entries), listed)
                for entry in listed - {b"ok.txt"}:
                    self.assertTrue(entries[entry] & FLAG_SYSTEM, entry)
                self.assertEqual(sorted(n for _, n in pairs), named)
                self.assertEqual(count, len(named))


class Gb18030FileSystem(unittest.TestCase):
    def test_a_character_ending_in_0x80_is_listed_and_fetched_beside_a_lone_0x80(self):
        host = HOSTS["gb18030"]
        home = add_account(host, "gb", "gb", qvwire.MAP_READ)
        kui = "亐.txt".encode("gb18030")  # 81 80: a lead byte and the trail byte 0x80
        self.assertEqual(kui[:2], b"\x81\x80")
        touch(home + b"/" + kui, b"kui")
        touch(home + b"/lone\x80.txt", b"lone")
        low = "丂x.txt".encode("gb18030")  # 81 40: the same lead byte, a trail byte below 0x80
        touch(home + b"/" + low, b"low")
        with file_client(host, "gb") as c:
            entries, count, pairs, _ = listing_with_left_out(c)
            self.assertEqual(set(entries), {kui, low})
            # A lone 0x80 stays out, named as it is on disk.
            self.assertEqual((count, pairs), (1, [(NOT_VALID, b"lone\\x80.txt")]))
            for name, content in ((kui, b"kui"), (low, b"low")):
                reply = c.call(3225, qvwire.file_read(name, 0, 100))
                self.assertEqual((u32(reply), reply[88:-1]), (0, content), name)
            self.assertNotEqual(u32(c.call(3225, qvwire.file_read(b"lone\x80.txt", 0, 100))), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

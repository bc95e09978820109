#!/usr/bin/python3
"""An independent file client (qvwire.py) against the command test host: an
account made by a console with 3202, file-client logons, and the wire bytes of
listings, pieces read and written, and the refusals in each command's form.

usage: file_client_test.py PATH_TO_cmd_test_host
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST = None
GBK_NAME = b"\xdf\x5c"  # a letter whose trail byte is '\'
FILETIME_2026 = 134416800000000000  # 2026-12-14 00:00:00 UTC


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def setUpModule():
    global HOST
    HOST = Host(sys.argv[1])
    with Conn(HOST.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        home = HOST.home + "/acct"
        for name, access, account_type in (("fw", qvwire.MAP_WRITE, 1), ("fr", qvwire.MAP_READ, 0)):
            record = qvwire.file_service_account(name, "pw", home, access, account_type)
            assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0, name


def tearDownModule():
    HOST.stop()


def file_client(name, form):
    conn = Conn(HOST.tcp)
    if form == 3221:
        reply = conn.call(3221, qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT, logon_type=name == "fw"))
    else:
        reply = conn.call(2041, qvwire.scramble(qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT,
                                                                    logon_type=name == "fw")))
    assert len(reply) == qvwire.FILE_REPLY_SIZE and u32(reply) == 0, (name, form, reply[:4])
    return conn


class FileClient(unittest.TestCase):
    def test_written_pieces_are_listed_and_read_back(self):
        data = bytes(range(256)) * 50
        with file_client("fw", 3221) as w:
            for name in (b"plain", GBK_NAME):
                self.assertEqual(u32(w.call(3226, qvwire.file_write(name, data[:7000], total=len(data),
                                                                    filetime=FILETIME_2026))), 0)
                self.assertEqual(u32(w.call(3226, qvwire.file_write(name, data[7000:], offset=7000,
                                                                    filetime=FILETIME_2026))), 0)
        with file_client("fr", 2041) as r:
            entries = {e[3]: e for e in qvwire.parse_listing(r.call(3224, qvwire.file_path("")))}
            self.assertLessEqual({b"plain", GBK_NAME}, set(entries))
            self.assertEqual(entries[GBK_NAME][1], len(data))
            self.assertEqual(entries[GBK_NAME][2], 1797206400)
            got = b""
            while len(got) < len(data):
                reply = r.call(3225, qvwire.file_read(GBK_NAME, len(got), 4000))
                result, n, filetime, date, time_, zeros = qvwire.FILE_READ_HEAD.unpack_from(reply)
                self.assertEqual((result, len(reply)), (0, n + 89))
                self.assertEqual(zeros, b"\0" * 64)
                last = len(got) + n == len(data)
                self.assertEqual((filetime, date, time_),
                                 (FILETIME_2026, 0xFFFFFFFF, 0xFFFFFFFF) if last else (0, 0, 0))
                got += reply[88:88 + n]
            self.assertEqual(got, data)

    def test_refusals_answer_in_each_commands_form(self):
        with Conn(HOST.tcp) as anonymous:
            self.assertEqual(anonymous.call(3224, qvwire.file_path("")), b"\0" + struct.pack("<I", 209))
            reply = anonymous.call(3225, qvwire.file_read("plain", 0, 10))
            self.assertEqual((len(reply), u32(reply)), (89, 209))
        with file_client("fr", 3221) as r:
            for path in ("..", "\\..\\fr", "C:", "C:\\x", "//host/share", "a\x01", "sub/x", "sub/"):
                with self.subTest(path=path):
                    reply = r.call(3225, qvwire.file_read(path, 0, 10))
                    self.assertEqual((len(reply), u32(reply)), (89, 209))
                    self.assertEqual(r.call(3224, qvwire.file_path(path)), b"\0" + struct.pack("<I", 209))
            # Reading is for type 0 accounts; writing for the others.
            self.assertEqual(u32(r.call(3226, qvwire.file_write("x", b"x"))), 209)
        with file_client("fw", 3221) as w:
            self.assertEqual(u32(w.call(3225, qvwire.file_read("plain", 0, 10))), 209)
            self.assertEqual(u32(w.call(3226, qvwire.file_write("x", b"x"))), 0)
        self.assertTrue(os.path.exists(HOST.home + "/acct/x"))
        self.assertFalse(os.path.exists(HOST.home + "/acctx"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

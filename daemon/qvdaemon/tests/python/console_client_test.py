#!/usr/bin/python3
"""An independent console client (qvwire.py: standard library and
python3-cryptography) against the daemon's command test host, over TCP and
over the local socket that stands for the pipe.

usage: console_client_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

ADMIN, ADMIN_PASSWORD = "admin", "417263"
HOST = None


class Host:
    """cmd_test_host in a fresh install folder, listening on a free port."""

    def __init__(self, program, prepare=None):
        self.home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")
        # Folders for accounts: never inside the install folder, which the daemon refuses.
        self.data = tempfile.mkdtemp(prefix="qvd", dir="/tmp")
        # Its wrong passwords are answered after 50 ms instead of a second.
        os.makedirs(self.home + "/config")
        with open(self.home + "/config/settings.ini", "w") as f:
            f.write("[logon]\nfailure_delay_ms=50\n")
        if prepare:
            prepare(self.home)
        self.proc = subprocess.Popen([program, self.home + "/", "--port", "0"], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        words = self.proc.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "ready":
            raise RuntimeError("test host did not start: %r" % words)
        self.tcp = ("127.0.0.1", int(words[1]))
        self.pipe = words[2]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=60)
        finally:
            self.proc.stdout.close()
            shutil.rmtree(self.home, ignore_errors=True)
            shutil.rmtree(self.data, ignore_errors=True)

    def transports(self):
        return (("tcp", self.tcp), ("pipe", self.pipe))


def setUpModule():
    global HOST
    HOST = Host(sys.argv[1])


def tearDownModule():
    HOST.stop()


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


class Logon(unittest.TestCase):
    def test_console_logons_give_the_536_byte_reply(self):
        for name, address in HOST.transports():
            for scrambled in (True, False):
                with self.subTest(transport=name, command=2041 if scrambled else 3001):
                    with Conn(address) as c:
                        r = console_logon(c, ADMIN, ADMIN_PASSWORD, scrambled)
                        self.assertEqual(r.result, 0)
                        self.assertNotEqual(r.account_id, 0)
                        self.assertTrue(r.os_version)
                        self.assertEqual(r.protocol, qvwire.PROTOCOL_WORD)
                        self.assertEqual(r.rights_word(0), 0xFFFFFFFF)  # the built-in account may do everything
                        self.assertEqual(r.zero, b"\0" * 60)
                        self.assertEqual(r.reserved, b"\0" * 16)
                        # Logged on: a console command is answered.
                        status = c.call(3020, struct.pack("<I", 0))
                        self.assertEqual(len(status), 456)

    def test_failed_logons_fill_only_result_versions_and_protocol(self):
        cases = [
            ("wrong password", ADMIN, "nope", True, 203),
            ("unknown user", "nobody", "x", True, 202),
            ("3001 takes its block as plain", ADMIN, ADMIN_PASSWORD, "scrambled-3001", 202),
        ]
        for name, address in HOST.transports():
            for case, user, password, form, code in cases:
                with self.subTest(transport=name, case=case):
                    with Conn(address) as c:
                        if form == "scrambled-3001":
                            block = qvwire.scramble(qvwire.logon_block(user, password))
                            r = qvwire.ConsoleReply(c.call(3001, block))
                        else:
                            r = console_logon(c, user, password, scrambled=form)
                        self.assertEqual(r.result, code)
                        self.assertEqual(r.account_id, 0)
                        self.assertEqual(r.rights, b"\0" * 48)
                        self.assertEqual(r.os_version, "")
                        self.assertEqual(r.protocol, qvwire.PROTOCOL_WORD)
                        # Still not logged on: a console command closes the connection.
                        c.send(3020, struct.pack("<I", 0))
                        self.assertTrue(c.closed_without_reply())

    def test_client_logons_give_their_own_reply_forms(self):
        # No such accounts exist here: the forms and a failure code come back.
        for name, address in HOST.transports():
            for kind, size in ((qvwire.FILE_CLIENT, qvwire.FILE_REPLY_SIZE), (qvwire.DB_CLIENT, qvwire.DB_REPLY_SIZE)):
                with self.subTest(transport=name, kind=kind):
                    with Conn(address) as c:
                        block = qvwire.logon_block("peer", "pw", kind=kind, build_date=20080907 if kind == 2 else 0)
                        data = c.call(2041, qvwire.scramble(block))
                        self.assertEqual(len(data), size)
                        self.assertNotEqual(u32(data), 0)
                        self.assertEqual(u32(data, size - 4 - (8 if kind == 2 else 0)), qvwire.PROTOCOL_WORD)


class BeforeLogon(unittest.TestCase):
    def test_console_and_any_logon_commands_close_without_a_reply(self):
        for name, address in HOST.transports():
            for command, body in ((3002, b"\0" * 4), (3020, b"\0" * 4), (2031, b"\0" * 8),
                                  (3112, b"\0" * 10802), (1001, b"\0" * 4)):
                with self.subTest(transport=name, command=command):
                    with Conn(address) as c:
                        c.send(command, body)
                        self.assertTrue(c.closed_without_reply())

    def test_file_and_database_commands_answer_209(self):
        for name, address in HOST.transports():
            # A listing's refusal is one zero byte and the code, never an empty folder.
            for command, size, code_at in ((3224, 268, 1), (3227, 268, 0), (3522, 68, 0), (3541, 232, 0)):
                with self.subTest(transport=name, command=command):
                    with Conn(address) as c:
                        data = c.call(command, b"\0" * size)
                        self.assertGreaterEqual(len(data), code_at + 4)
                        self.assertEqual(u32(data[code_at:]), 209)
                        # The connection stays usable: a logon follows.
                        self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)


class FtpDomainsAndUsers(unittest.TestCase):
    def test_a_domain_and_a_user_are_created_and_read_back(self):
        for n, (name, address) in enumerate(HOST.transports()):
            with self.subTest(transport=name), Conn(address) as c:
                me = console_logon(c, ADMIN, ADMIN_PASSWORD)
                self.assertEqual(me.result, 0)
                domain = "py%s" % name
                body = struct.pack("<I", 0) + qvwire.ftp_domain(0, domain, port=0) + qvwire.ftp_config("hi " + domain)
                self.assertEqual(len(body), 10802)
                self.assertEqual(u32(c.call(3112, body)), 0)
                # Port 0 became 21; the list carries the account's rights in it.
                listing = c.call(3111, struct.pack("<I", me.account_id))
                self.assertEqual(len(listing), 8 + 64 * 102)
                self.assertEqual(u32(listing, 4), 0xFFFFFFFF)  # the settings' access word, all bits by default
                rows = [qvwire.parse_ftp_domain(listing[8 + 102 * i:]) for i in range(u32(listing))]
                mine = [r for r in rows if r["name"] == domain]
                self.assertEqual(len(mine), 1)
                self.assertEqual(mine[0]["port"], 21)
                domain_id = mine[0]["id"]
                # Account 0 sees nothing: a count of 0 and 64 zero records.
                nobody = c.call(3111, struct.pack("<I", 0))
                self.assertEqual(u32(nobody), 0)
                self.assertEqual(nobody[8:], b"\0" * (64 * 102))
                # A second domain of the same name in other letters is refused.
                again = struct.pack("<I", 0) + qvwire.ftp_domain(0, domain.upper(), port=2121) + qvwire.ftp_config()
                self.assertEqual(u32(c.call(3112, again)), 201)

                config = c.call(3101, struct.pack("<I", domain_id))
                self.assertEqual(len(config), 10700)
                self.assertEqual(u32(config), 0)
                self.assertEqual(qvwire.text_of(config[4:104]), "hi " + domain)

                user = qvwire.ftp_user("carl%d" % n, "pw", username="Carl", memo="from python")
                self.assertEqual(u32(c.call(3104, struct.pack("<II", domain_id, 0) + user)), 0)
                names = c.call(2031, struct.pack("<II", 1, domain_id))
                self.assertEqual(u32(names), 1)
                self.assertEqual(len(names), 4 + 441)
                user_id = u32(names, 4)
                got = c.call(3103, struct.pack("<II", domain_id, user_id))
                self.assertEqual(len(got), 52402)
                self.assertEqual(u32(got), 0)
                fields = qvwire.parse_ftp_user(got[4:])
                self.assertEqual((fields["id"], fields["name"], fields["username"], fields["memo"]),
                                 (user_id, "carl%d" % n, "Carl", "from python"))
                self.assertEqual(fields["expiry"], 99991231)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

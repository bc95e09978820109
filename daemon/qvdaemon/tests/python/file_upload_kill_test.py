#!/usr/bin/python3
"""Uploads (3226) broken off by a kill -9, of the client and of the daemon,
against the command test host: the daemon's previous copy stays byte-identical,
a client that reconnects continues where it was, and the next pass, which
begins the file again, completes it.

usage: file_upload_kill_test.py PATH_TO_cmd_test_host
"""
import hashlib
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
from console_client_test import ADMIN, ADMIN_PASSWORD  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

PROGRAM = None
SIZE = 64 * 1024 * 1024
PIECE = 1024 * 1024
KILL_AFTER = 8  # pieces acknowledged before the kill


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Host:
    """cmd_test_host on an install folder that outlives it: started again after a kill."""

    def __init__(self, home):
        self.home = home
        self.proc = subprocess.Popen([PROGRAM, home + "/", "--port", "0"], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        words = self.proc.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "ready":
            raise RuntimeError("test host did not start: %r" % words)
        self.tcp = ("127.0.0.1", int(words[1]))

    def minute(self):
        """One minute's work, which saves the accounts: a kill loses nothing made before it."""
        self.proc.send_signal(signal.SIGUSR1)
        while not self.proc.stdout.readline().startswith(b"minute"):
            pass

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=60)
        self.proc.stdout.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=60)
        self.proc.stdout.close()


# The uploading client, run as a child process so that it can be killed: it
# sends pieces from offset 0 and prints each offset the daemon acknowledged.
CLIENT = r"""
import struct, sys
sys.path.insert(0, sys.argv[1])
import qvwire
from qvwire import Conn
port, path, size, piece = int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
data = open(path, "rb").read()
conn = Conn(("127.0.0.1", port))
reply = conn.call(3221, qvwire.logon_block("up", "pw", kind=qvwire.FILE_CLIENT, logon_type=1))
assert struct.unpack_from("<I", reply)[0] == 0
for offset in range(0, size, piece):
    body = qvwire.file_write(b"big.bin", data[offset:offset + piece], offset=offset, total=size)
    if struct.unpack_from("<I", conn.call(3226, body, compress=False))[0] != 0:
        sys.exit(1)
    print(offset + piece, flush=True)
"""


class BrokenUploads(unittest.TestCase):
    def setUp(self):
        self.install = tempfile.mkdtemp(prefix="qvk", dir="/tmp")
        os.makedirs(self.install + "/config")
        with open(self.install + "/config/settings.ini", "w") as f:
            f.write("[logon]\nfailure_delay_ms=50\n")
        # An account's home never lies inside the install folder: beside it.
        self.data = tempfile.mkdtemp(prefix="qvkd", dir="/tmp")
        self.home = self.data + "/acct"
        os.makedirs(self.home)
        self.target = self.home + "/big.bin"
        with open(self.target, "wb") as f:
            f.write(os.urandom(3 * PIECE + 17))
        self.old = digest(self.target)
        self.source = self.install + "/source.bin"
        with open(self.source, "wb") as f:
            f.write(os.urandom(SIZE))
        self.new = digest(self.source)
        self.host = Host(self.install)
        with Conn(self.host.tcp) as admin:
            assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
            record = qvwire.file_service_account("up", "pw", self.home, qvwire.MAP_WRITE, 1)
            assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0
        self.host.minute()

    def tearDown(self):
        if self.host:
            self.host.stop()
        shutil.rmtree(self.install, ignore_errors=True)
        shutil.rmtree(self.data, ignore_errors=True)

    def start_client(self):
        """The client, and the last offset it saw acknowledged once KILL_AFTER pieces were."""
        child = subprocess.Popen([sys.executable, "-c", CLIENT, os.path.dirname(os.path.abspath(__file__)),
                                  str(self.host.tcp[1]), self.source, str(SIZE), str(PIECE)],
                                 stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        acknowledged = 0
        for _ in range(KILL_AFTER):
            line = child.stdout.readline()
            self.assertTrue(line, "the client ended before %d pieces" % KILL_AFTER)
            acknowledged = int(line)
        return child, acknowledged

    def client(self):
        conn = Conn(self.host.tcp)
        reply = conn.call(3221, qvwire.logon_block("up", "pw", kind=qvwire.FILE_CLIENT, logon_type=1))
        self.assertEqual(u32(reply), 0)
        return conn

    def send_from(self, conn, offset):
        with open(self.source, "rb") as f:
            data = f.read()
        for at in range(offset, SIZE, PIECE):
            body = qvwire.file_write(b"big.bin", data[at:at + PIECE], offset=at, total=SIZE)
            self.assertEqual(u32(conn.call(3226, body, compress=False)), 0, at)

    def test_a_killed_client_leaves_the_copy_and_a_reconnect_continues(self):
        child, acknowledged = self.start_client()
        child.kill()
        child.wait(timeout=60)
        child.stdout.close()
        self.assertEqual(digest(self.target), self.old)
        # The client reconnects and goes on from the last piece it saw acknowledged.
        with self.client() as conn:
            self.send_from(conn, acknowledged)
        self.assertEqual(digest(self.target), self.new)
        self.assertEqual(sorted(os.listdir(self.home)), ["big.bin"])

    def test_a_killed_daemon_leaves_the_copy_and_the_next_pass_completes_it(self):
        child, acknowledged = self.start_client()
        self.host.kill()
        child.wait(timeout=60)
        child.stdout.close()
        self.assertEqual(digest(self.target), self.old)
        self.host = Host(self.install)
        self.assertEqual(digest(self.target), self.old)
        with self.client() as conn:
            # A daemon that started again holds no staged file to continue: the client begins anew.
            body = qvwire.file_write(b"big.bin", b"x" * 10, offset=acknowledged, total=SIZE)
            self.assertNotEqual(u32(conn.call(3226, body)), 0)
            self.assertEqual(digest(self.target), self.old)
            self.send_from(conn, 0)
        self.assertEqual(digest(self.target), self.new)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)

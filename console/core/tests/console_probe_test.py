"""The console's connection class, driven through console_probe, against a real
qordaemon; each reply is compared field by field with qvwire's own reading of
the same command on the same daemon.

  console_probe_test.py BIN_DIR
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
sys.argv[1:] = []
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))
import console_wire  # noqa: E402,F401  (puts qvwire on the path)
import qvwire  # noqa: E402

ADMIN, PASSWORD = "admin", "417263"


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402


class Daemon:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="qp.", dir="/tmp") + "/"
        # A copy: an updater in a test alongside ends every daemon of a shared executable.
        shutil.copy2(os.path.join(BIN, "qordaemon"), self.home + "qordaemon")
        os.symlink(os.path.join(BIN, "language"), self.home + "language")
        os.makedirs(self.home + "config")
        with open(self.home + "config/settings.ini", "w") as f:
            f.write("[service]\nsystemd_runtime=%sno-systemd\nunit_folder=%sunits\n" % (self.home, self.home))
        self.port = free_port()
        with open(self.home + "config/system.ini", "w") as f:
            f.write("[system]\r\nlisten=%d|\\\\.\\pipe\\qorsys\\query\r\n" % self.port)
        self.env = dict(os.environ, QORSYS_HOME=self.home)
        self.proc = subprocess.Popen([self.home + "qordaemon"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("daemon did not start")

    def stop(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def wire(self):
        c = qvwire.Conn(("127.0.0.1", self.port))
        reply = qvwire.console_logon(c, ADMIN, PASSWORD)
        assert reply.result == 0
        return c, reply

    def probe(self, *args, transport=("--host", "127.0.0.1")):
        out = subprocess.run([os.path.join(BIN, "console_probe"), *transport, "--port", str(self.port),
                              "--user", ADMIN, "--password", PASSWORD, *args],
                             env=self.env, capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in out.stdout.splitlines()], out.returncode


class ProbeAgainstWire(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Daemon()

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    def test_logon_over_tcp_and_the_local_socket(self):
        _, wire = self.d.wire()
        for transport in (("--host", "127.0.0.1"), ("--flags", "4", "--pipe", "\\\\.\\pipe\\qorsys\\query")):
            lines, rc = self.d.probe(transport=transport)
            self.assertEqual(rc, 0, lines)
            logon = [x for x in lines if "logon" in x][0]
            self.assertEqual(logon["logon"], 1)
            self.assertEqual(logon["account"], wire.account_id)
            self.assertEqual(logon["protocol"], wire.protocol)
            self.assertEqual(logon["system"], wire.os_version)
            self.assertEqual(logon["rights"], [wire.rights_word(i) for i in range(6)])
            # The connect step is shown and hidden around the connection.
            self.assertEqual([x.get("progress") for x in lines[:3]], ["text", "show", "hide"])

    def test_settings_users_and_domains(self):
        c, _ = self.d.wire()
        lines, rc = self.d.probe("settings", "users", "0", "0", "usersex", "0", "0", "domains", "1")
        self.assertEqual(rc, 0, lines)
        by = {x["command"]: x for x in lines if "command" in x}
        raw = c.call(3002, struct.pack("<I", 0))
        access, port = struct.unpack_from("<II", raw, 4)
        keep = struct.unpack_from("<I", raw, 4 + 146)[0]
        self.assertEqual((by[3002]["whole"], by[3002]["access"], by[3002]["port"], by[3002]["logKeep"],
                          by[3002]["pipe"]), (1, access, port, keep, qvwire.text_of(raw[12:140])))
        raw = c.call(2031, struct.pack("<II", 0, 0))
        n = struct.unpack_from("<I", raw)[0]
        rows = []
        for i in range(n):
            r = raw[4 + 441 * i:4 + 441 * (i + 1)]
            rows.append({"id": struct.unpack_from("<I", r)[0], "account": qvwire.text_of(r[52:116]),
                         "user": qvwire.text_of(r[244:308]), "memo": qvwire.text_of(r[308:436]),
                         "disabled": r[436], "type": struct.unpack_from("<I", r, 437)[0]})
        self.assertEqual(by[2031]["rows"], rows)
        raw = c.call(2032, struct.pack("<II", 0, 0))
        n = struct.unpack_from("<I", raw)[0]
        short = [{"id": struct.unpack_from("<I", raw, 4 + 69 * i)[0],
                  "account": qvwire.text_of(raw[9 + 69 * i:73 + 69 * i])} for i in range(n)]
        self.assertEqual(by[2032]["rows"], short)
        raw = c.call(3111, struct.pack("<I", 1))
        count, access = struct.unpack_from("<II", raw)
        self.assertEqual((by[3111]["count"], by[3111]["access"]), (count, access))

    def test_status_and_folder_listing(self):
        c, _ = self.d.wire()
        lines, rc = self.d.probe("status", "subdirs", self.d.home, "1")
        self.assertEqual(rc, 0, lines)
        by = {x["command"]: x for x in lines if "command" in x}
        raw = c.call(3020, struct.pack("<I", 0))
        running, port = struct.unpack_from("<I", raw, 0)[0], struct.unpack_from("<I", raw, 16)[0]
        self.assertEqual((by[3020]["ok"], by[3020]["running"], by[3020]["port"], by[3020]["pipe"]),
                         (1, running, port, qvwire.text_of(raw[20:148])))
        raw = c.call(2003, qvwire.fixed(self.d.home, 260) + struct.pack("<II", 1, 0))
        want = [{"flags": f, "size": size, "name": name.decode("gbk")} for f, size, _, name in qvwire.parse_listing(raw)]
        self.assertEqual(by[2003]["rows"], want)
        self.assertIn("qordaemon", [r["name"] for r in want])

    def test_wrong_password_gives_the_language_text(self):
        out = subprocess.run([os.path.join(BIN, "console_probe"), "--port", str(self.d.port), "--user", ADMIN,
                              "--password", "nope"], env=self.d.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 3)
        self.assertEqual(json.loads(out.stdout.splitlines()[-1])["error"], "Wrong user name or password")


if __name__ == "__main__":
    unittest.main(verbosity=2)

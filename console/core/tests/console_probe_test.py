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
import qvinstall  # noqa: E402
import qvwire  # noqa: E402

qvinstall.configure(BIN, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../.."))

ADMIN, PASSWORD = "admin", "417263"


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvproxies import Proxies  # noqa: E402


class Daemon:
    """A daemon in a temporary install folder (the shared Install), with the
    language files beside it for the probe's texts."""

    def __init__(self, files=None):
        self.inst = qvinstall.Install(port=free_port())
        self.home, self.port, self.env = self.inst.home, self.inst.port, self.inst.env
        os.symlink(os.path.join(BIN, "language"), self.home + "language")
        for name, text in (files or {}).items():
            with open(self.home + name, "w") as f:
                f.write(text)
        self.inst.start()
        qvinstall.wait_for(lambda: qvinstall.can_logon(("127.0.0.1", self.port)), 30, "the daemon")

    def stop(self):
        self.inst.cleanup()

    def wire(self):
        c = qvwire.Conn(("127.0.0.1", self.port))
        reply = qvwire.console_logon(c, ADMIN, PASSWORD)
        assert reply.result == 0
        return c, reply

    def probe(self, *args, transport=("--host", "127.0.0.1"), password=PASSWORD):
        out = subprocess.run([os.path.join(BIN, "console_probe"), *transport, "--port", str(self.port),
                              "--user", ADMIN, "--password", password, *args],
                             env=self.env, capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in out.stdout.splitlines()], out.returncode


class ProbeCase(unittest.TestCase):
    def by_command(self, *args):
        """The probe's replies by command code, and all its lines."""
        lines, rc = self.d.probe(*args)
        self.assertEqual(rc, 0, lines)
        return {x["command"]: x for x in lines if "command" in x}, lines


class ProbeAgainstWire(ProbeCase):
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
                          by[3002]["pipe"]), (1, access, port, keep, console_wire.gbk_text(raw[12:140])))
        raw = c.call(2031, struct.pack("<II", 0, 0))
        n = struct.unpack_from("<I", raw)[0]
        rows = []
        for i in range(n):
            r = raw[4 + 441 * i:4 + 441 * (i + 1)]
            rows.append({"id": struct.unpack_from("<I", r)[0], "account": console_wire.gbk_text(r[52:116]),
                         "user": console_wire.gbk_text(r[244:308]), "memo": console_wire.gbk_text(r[308:436]),
                         "disabled": r[436], "type": struct.unpack_from("<I", r, 437)[0]})
        self.assertEqual(by[2031]["rows"], rows)
        raw = c.call(2032, struct.pack("<II", 0, 0))
        n = struct.unpack_from("<I", raw)[0]
        short = [{"id": struct.unpack_from("<I", raw, 4 + 69 * i)[0],
                  "account": console_wire.gbk_text(raw[9 + 69 * i:73 + 69 * i])} for i in range(n)]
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
                         (1, running, port, console_wire.gbk_text(raw[20:148])))
        raw = c.call(2003, qvwire.fixed(self.d.home, 260) + struct.pack("<II", 1, 0))
        want = [{"flags": f, "size": size, "name": name.decode("gbk")} for f, size, _, name in qvwire.parse_listing(raw)]
        self.assertEqual(by[2003]["rows"], want)
        self.assertIn("qordaemon", [r["name"] for r in want])

    def test_settings_written_back_unchanged(self):
        c, _ = self.d.wire()
        before = c.call(3002, struct.pack("<I", 0))
        by, lines = self.by_command("settingsback")
        self.assertEqual((by[3003]["whole"], by[3003]["result"]), (1, 0), lines)
        self.assertEqual(c.call(3002, struct.pack("<I", 0)), before)

    def test_a_system_account_set_given_a_password_and_deleted(self):
        c, _ = self.d.wire()
        by, lines = self.by_command("newaccount", "probeuser", "Probe 用户", "first")
        self.assertEqual(by[3005]["result"], 0, lines)
        names = c.call(2031, struct.pack("<II", 0, 0))
        new = [struct.unpack_from("<I", names, 4 + 441 * i)[0] for i in range(struct.unpack_from("<I", names)[0])
               if console_wire.gbk_text(names[4 + 441 * i + 52:4 + 441 * i + 116]) == "probeuser"][0]
        by, lines = self.by_command("account", str(new), "password", "0", "0", str(new), "second")
        raw = c.call(3004, struct.pack("<I", new))
        self.assertEqual((by[3004]["status"], by[3004]["whole"], by[3004]["name"], by[3004]["user"]),
                         (struct.unpack_from("<I", raw)[0], 1, console_wire.gbk_text(raw[20:84]),
                          console_wire.gbk_text(raw[148:212])))
        self.assertEqual(by[3004]["user"], "Probe 用户")
        self.assertEqual(by[3022]["result"], 0, lines)
        # The old password is refused; the account's empty card rule, judged before the
        # password, may refuse either with its own code.
        for password, answers in (("first", (203, 204)), ("second", (0, 204))):
            with qvwire.Conn(("127.0.0.1", self.d.port)) as other:
                self.assertIn(qvwire.console_logon(other, "probeuser", password).result, answers)
        by, lines = self.by_command("delete", "0", "0", str(new))
        self.assertEqual(by[3024]["result"], 0, lines)
        names = c.call(2031, struct.pack("<II", 0, 0))
        self.assertNotIn(new, [struct.unpack_from("<I", names, 4 + 441 * i)[0]
                               for i in range(struct.unpack_from("<I", names)[0])])

    def test_wrong_password_gives_the_language_text(self):
        out = subprocess.run([os.path.join(BIN, "console_probe"), "--port", str(self.d.port), "--user", ADMIN,
                              "--password", "nope"], env=self.d.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 3)
        self.assertEqual(json.loads(out.stdout.splitlines()[-1])["error"], "Wrong user name or password")


class ProbeAgainstWireLists(ProbeCase):
    """Logs, totals, days, file info, the FTP reads, the online counter and the
    service control notice, each read by console_probe and by console_wire."""

    @classmethod
    def setUpClass(cls):
        cls.d = Daemon()
        c, me = cls.d.wire()
        body = struct.pack("<I", 0) + qvwire.ftp_domain(0, "probe", port=0) + qvwire.ftp_config("hello 中文".encode("gbk"))
        assert struct.unpack_from("<I", c.call(3112, body))[0] == 0
        listing = c.call(3111, struct.pack("<I", me.account_id))
        rows = [qvwire.parse_ftp_domain(listing[8 + 102 * i:]) for i in range(struct.unpack_from("<I", listing)[0])]
        cls.domain = [r for r in rows if r["name"] == "probe"][0]["id"]
        for n in range(3):
            user = qvwire.ftp_user("user%d" % n, "pw", username=("名字%d" % n).encode("gbk"), memo="memo %d" % n)
            assert struct.unpack_from("<I", c.call(3104, struct.pack("<II", cls.domain, 0) + user))[0] == 0

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    def test_logs_totals_days_and_file_info(self):
        c, me = self.d.wire()
        cases = [
            (["logs", "0", "0", "0", "100", "0", "99991231"], 2011, struct.pack("<6I", 0, 0, 0, 100, 0, 99991231),
             console_wire.log_rows),
            (["totals", "1", str(self.domain), str(0xFFFFFFFF), "20000101", "99991231"], 2022,
             struct.pack("<5I", 1, self.domain, 0xFFFFFFFF, 20000101, 99991231), console_wire.total_rows),
            (["days", "0", "0", str(me.account_id)], 2021, struct.pack("<3I", 0, 0, me.account_id),
             console_wire.day_rows),
            (["fileinfo", self.d.home, "0", "0", str(me.account_id)], 2004,
             struct.pack("<3I", 0, 0, me.account_id) + qvwire.fixed(self.d.home, 260),
             lambda raw: [{"flags": f, "size": size, "name": name.decode("gbk")}
                          for f, size, _, name in qvwire.parse_listing(raw)]),
        ]
        for args, code, request, read in cases:
            with self.subTest(command=code):
                by, lines = self.by_command(*args)
                self.assertEqual(by[code]["rows"], read(c.call(code, request)), lines)
        # the system log holds the console logons
        self.assertTrue(console_wire.log_rows(c.call(2011, cases[0][2])))

    def test_ftp_configuration_users_and_domains(self):
        c, me = self.d.wire()
        names = c.call(2031, struct.pack("<II", 1, self.domain))
        first = struct.unpack_from("<I", names, 4)[0]
        by, lines = self.by_command("ftpconfig", str(self.domain), "ftpuser", str(self.domain), str(first),
                                    "users", "1", str(self.domain), "domains", str(me.account_id))
        config = c.call(3101, struct.pack("<I", self.domain))
        self.assertEqual((by[3101]["whole"], by[3101]["greeting"]), (1, console_wire.gbk_text(config[4:104])))
        self.assertEqual(by[3101]["greeting"], "hello 中文")
        raw = c.call(3103, struct.pack("<II", self.domain, first))[4:]
        user = dict(id=struct.unpack_from("<I", raw)[0], name=console_wire.gbk_text(raw[12:76]),
                    username=console_wire.gbk_text(raw[76:140]), memo=console_wire.gbk_text(raw[204:404]),
                    expiry=struct.unpack_from("<I", raw, 404)[0])
        self.assertEqual({k: by[3103][k] for k in ("id", "name", "username", "memo", "expiry")},
                         {k: user[k] for k in ("id", "name", "username", "memo", "expiry")})
        self.assertEqual(by[3103]["username"], "名字0")
        self.assertEqual([r["account"] for r in by[2031]["rows"]], ["user0", "user1", "user2"])
        listing = c.call(3111, struct.pack("<I", me.account_id))
        wire = [qvwire.parse_ftp_domain(listing[8 + 102 * i:]) for i in range(struct.unpack_from("<I", listing)[0])]
        self.assertEqual(by[3111]["rows"], [{"id": r["id"], "name": r["name"], "port": r["port"]} for r in wire])

    def test_an_ftp_group_set_and_read_and_the_domain_defaults(self):
        c, _ = self.d.wire()
        by, lines = self.by_command("newftpgroup", str(self.domain), "staff", "职员", "made by the probe")
        self.assertEqual(by[3106]["result"], 0, lines)
        groups = c.call(2031, struct.pack("<II", 2, self.domain))
        ids = [struct.unpack_from("<I", groups, 4 + 441 * i)[0] for i in range(struct.unpack_from("<I", groups)[0])]
        self.assertEqual(len(ids), 1)
        by, lines = self.by_command("ftpgroup", str(self.domain), str(ids[0]), "ftpdefault", "0")
        raw = c.call(3105, struct.pack("<II", self.domain, ids[0]))[4:]
        self.assertEqual({k: by[3105][k] for k in ("whole", "id", "name", "groupname", "memo")},
                         {"whole": 1, "id": struct.unpack_from("<I", raw)[0], "name": console_wire.gbk_text(raw[9:73]),
                          "groupname": console_wire.gbk_text(raw[73:137]), "memo": console_wire.gbk_text(raw[137:337])})
        self.assertEqual(by[3105]["groupname"], "职员")
        raw = c.call(3114, struct.pack("<I", 0))
        self.assertEqual((by[3114]["whole"], by[3114]["greeting"], by[3114]["hosts"]),
                         (1, console_wire.gbk_text(raw[128:228]), list(struct.unpack_from("<32I", raw))))
        self.assertTrue(by[3114]["greeting"])

    def test_an_unchanged_online_counter_gives_the_running_word_only(self):
        c, _ = self.d.wire()
        running, count, changes = struct.unpack_from("<IIQ", c.call(3023, struct.pack("<IIQ", 3, 0, 0)))
        self.assertGreater(changes, 0)
        _, lines = self.by_command("online", "3", "0", "online", "3", "0")
        first, second = [x for x in lines if x.get("command") == 3023]
        self.assertEqual((first["view"], first["running"], first["changes"], len(first["rows"])),
                         (1, running, changes, count))
        self.assertEqual((second["view"], second["running"], second["changes"], second["rows"]),
                         (0, running, changes, []))

    def test_traffic_lies_between_two_readings_of_the_wire(self):
        c, _ = self.d.wire()
        before = struct.unpack("<QQ", c.call(1001, b"\0" * 4))
        by, _ = self.by_command("traffic")
        after = struct.unpack("<QQ", c.call(1001, b"\0" * 4))
        for i, field in enumerate(("sent", "received")):
            self.assertLessEqual(before[i], by[1001][field])
            self.assertLessEqual(by[1001][field], after[i])
        self.assertNotEqual(before, after)

    def test_service_control_answers_with_the_status_notice(self):
        # a stop of the stopped domain, asked twice: the same answer both ways
        by, lines = self.by_command("control", "1", str(self.domain), "1")
        c, _ = self.d.wire()
        raw = c.call(1002, struct.pack("<IIIq", 1, self.domain, 1, 0))
        self.assertEqual(by[1002]["result"], struct.unpack_from("<I", raw)[0])
        self.assertEqual(lines.count({"notice": "status"}), 1, lines)


TCP, SOAP, PIPE = 0x01, 0x02, 0x04
DIRECT, HTTP, SOCKS5 = 0x10, 0x20, 0x40


class Transports(unittest.TestCase):
    """The same logon over every way a registration can reach a daemon: the
    proxies and the SOAP relay are the real programs."""

    @classmethod
    def setUpClass(cls):
        # The database service's masks, so that the logon reply carries texts in them.
        cls.d = Daemon({"config/dbservice.ini": "[system]\r\nmask=qorowner|qorstamp\r\n"})
        cls.work = tempfile.mkdtemp(prefix="qt.", dir="/tmp")
        relay_home = os.path.join(cls.work, "relay")
        os.makedirs(os.path.join(relay_home, "config"))
        with open(os.path.join(relay_home, "config", "system.ini"), "w") as f:
            f.write("[system]\r\naccess=3\r\nlisten=%d|\\\\.\\pipe\\qorsys\\query\r\n" % cls.d.port)
        # The relay names its clients to the daemon over the daemon's local socket.
        os.symlink(os.path.join(cls.d.home, "run"), os.path.join(relay_home, "run"))
        os.symlink(os.path.join(cls.d.home, "config", "relay.key"), os.path.join(relay_home, "config", "relay.key"))
        cls.relay = subprocess.Popen([os.path.join(BIN, "webquery"), "--port", "0", "--bind", "127.0.0.1"],
                                     stdout=subprocess.PIPE, env=dict(os.environ, QORSYS_HOME=relay_home))
        ready = cls.relay.stdout.readline().split()
        assert ready[:1] == [b"ready"], ready
        cls.relay_port = int(ready[1])
        cls.proxies = Proxies(cls.work)
        cls.proxies.tinyproxy([cls.d.port, cls.relay_port])
        cls.proxies.danted(cls.d.port)
        cls.proxies.microsocks("qoruser", "qorpass")
        cls.proxies.wait()

    @classmethod
    def tearDownClass(cls):
        cls.proxies.stop()
        cls.relay.terminate()
        cls.relay.wait(timeout=30)
        cls.relay.stdout.close()
        cls.d.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def transports(self):
        ports = self.proxies.ports
        soap = "127.0.0.1:%d" % self.relay_port
        return {
            "tcp": ["--host", "127.0.0.1"],
            "local socket": ["--flags", str(PIPE | DIRECT), "--pipe", "\\\\.\\pipe\\qorsys\\query"],
            "http connect (tinyproxy)": ["--flags", str(TCP | HTTP), "--proxy", "127.0.0.1:%d" % ports["tinyproxy"]],
            "socks5 (dante)": ["--flags", str(TCP | SOCKS5), "--proxy", "127.0.0.1:%d" % ports["danted"]],
            "socks5 with user (microsocks)": ["--flags", str(TCP | SOCKS5), "--proxy",
                                              "127.0.0.1:%d" % ports["microsocks"], "--proxy-user", "qoruser",
                                              "--proxy-password", "qorpass"],
            "soap (webquery)": ["--flags", str(SOAP | DIRECT), "--soap", soap],
            "soap through tinyproxy": ["--flags", str(SOAP | HTTP), "--soap", soap, "--proxy",
                                       "127.0.0.1:%d" % ports["tinyproxy"]],
        }

    def test_logon_and_a_command_on_every_transport(self):
        c, wire = self.d.wire()
        raw = c.call(3020, struct.pack("<I", 0))
        want_status = (1, struct.unpack_from("<I", raw, 0)[0], struct.unpack_from("<I", raw, 16)[0],
                       console_wire.gbk_text(raw[20:148]))
        # The relay's clients never log on with the initial password: a changed one serves every transport.
        changed = "Relayed-%d" % self.d.port
        self.assertEqual(struct.unpack("<I", c.call(3022, struct.pack("<III64s", 0, 0, wire.account_id,
                                                                      qvwire.fixed(changed, 64))))[0], 0)
        self.addCleanup(lambda: c.call(3022, struct.pack("<III64s", 0, 0, wire.account_id,
                                                         qvwire.fixed(PASSWORD, 64))))
        for name, transport in self.transports().items():
            with self.subTest(transport=name):
                lines, rc = self.d.probe("status", transport=transport, password=changed)
                self.assertEqual(rc, 0, lines)
                logon = [x for x in lines if "logon" in x][0]
                self.assertEqual((logon["logon"], logon["account"], logon["protocol"], logon["system"]),
                                 (1, wire.account_id, wire.protocol, wire.os_version))
                self.assertEqual(logon["rights"], [wire.rights_word(i) for i in range(6)])
                self.assertEqual(logon["masks"], wire.masks)
                self.assertEqual(logon["masks"][:2], ["qorowner", "qorstamp"])
                status = [x for x in lines if x.get("command") == 3020][0]
                self.assertEqual((status["ok"], status["running"], status["port"], status["pipe"]), want_status)

    def test_a_proxy_that_is_not_there_fails_the_connect(self):
        closed = "127.0.0.1:%d" % free_port()
        for name, transport in self.transports().items():
            if "--proxy" not in transport:
                continue
            with self.subTest(transport=name):
                at = transport.index("--proxy") + 1
                lines, rc = self.d.probe(transport=transport[:at] + [closed] + transport[at + 1:])
                self.assertEqual(rc, 2, lines)

    def test_a_wrong_password_gives_its_text_on_every_transport(self):
        for name, transport in self.transports().items():
            with self.subTest(transport=name):
                lines, rc = self.d.probe(transport=transport, password="nope")
                self.assertEqual(rc, 3, lines)
                self.assertEqual(lines[-1]["error"], "Wrong user name or password")


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The daemon program end to end: qordaemon started from a fresh install
folder, reached by an independent console client over TCP and the local
socket, stopped with SIGTERM, handing over to the real qvupdate, installing
its unit, and its clock work under faketime.

  daemon_e2e_test.py BIN_DIR SOURCE_DIR
"""
import calendar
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
import urllib.request
import zlib
import xml.etree.ElementTree as ET
import zipfile

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
SRC = sys.argv[2] if len(sys.argv) > 2 else "."
sys.argv[1:] = sys.argv[3:]
sys.path.insert(0, os.path.join(SRC, "daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402
import qvinstall  # noqa: E402
from qvinstall import ADMIN, ADMIN_PASSWORD, Install, can_logon, wait_for  # noqa: E402,F401

RELAYED_PASSWORD = "Relayed-42"  # what test_soap_relay_reaches_the_daemon changes the initial password to
# Seconds a stop is given: many times what it takes, and past the daemon's own bound (60 s by
# default), after which it ends with 1 and says the stop did not finish.
STOP_BOUND = 90

qvinstall.configure(BIN, SRC)
SIGN = qvinstall.SIGN


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402


def port_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def soap_query(url, argument):
    """One call of the relay with a hand-written SOAP envelope; the answer's bytes."""
    import base64
    body = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
            '<soap:Body><q:Query xmlns:q="http://qorsystem.org/webquery/message/">'
            '<vr>%s</vr></q:Query></soap:Body></soap:Envelope>' % base64.b64encode(argument).decode())
    request = urllib.request.Request(url, body.encode(), {
        "Content-Type": "text/xml; charset=utf-8",
        "SOAPAction": '"http://qorsystem.org/webquery/action/QORQuery.Query"'})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(request, timeout=30) as answer:
        result = ET.fromstring(answer.read()).find(".//Result")
    return base64.b64decode(result.text or "")


def settings_of(conn):
    data = conn.call(3002, struct.pack("<I", 7))
    assert len(data) == 157, len(data)
    return bytearray(data)


LOG_KEEP = 4 + 146  # the settings' log retention in days, after the reply's result


def await_main_loop_passes(inst, address, passes=2):
    """Returns once the daemon's main loop has made `passes` more passes.

    A pass that finds a setting changed writes config/system.ini, so each
    change of the log retention seen written there marks one pass."""
    with qvwire.Conn(address) as c:
        assert qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result == 0
        settings = settings_of(c)
        for _ in range(passes):
            keep = struct.unpack_from("<I", settings, LOG_KEEP)[0] % 300 + 1
            struct.pack_into("<I", settings, LOG_KEEP, keep)
            assert c.call(3003, bytes(settings)) == struct.pack("<I", 0)

            def written():
                with open(inst.home + "config/system.ini") as f:
                    return "loginfo=%d|" % keep in f.read()
            wait_for(written, 30, "a pass of the main loop")


def ftp_domains(conn):
    """The domains that the administrator (account 1) sees, as dicts."""
    listing = conn.call(3111, struct.pack("<I", 1))
    count = struct.unpack_from("<I", listing)[0]
    return [qvwire.parse_ftp_domain(listing[8 + 102 * i:]) for i in range(count)]


def add_domain_with_user(conn, name, port, home, user="carl", password="secret"):
    """A domain made with 3112 and one user made with 3104 whose home is the folder
    home (read and sub-folder rights); the domain's id."""
    body = struct.pack("<I", 0) + qvwire.ftp_domain(0, name, port=port) + qvwire.ftp_config("hi")
    assert conn.call(3112, body)[:4] == struct.pack("<I", 0)
    domain_id = [d["id"] for d in ftp_domains(conn) if d["name"] == name][0]
    record = bytearray(qvwire.ftp_user(user, password))
    # The home mapping (offset 410): read and sub-folder rights over the folder above.
    struct.pack_into("<I", record, 410, 0x08 | 0x01)
    record[930:930 + len(home)] = home.encode()
    assert conn.call(3104, struct.pack("<II", domain_id, 0) + bytes(record))[:4] == struct.pack("<I", 0)
    return domain_id


def curl_ftp(port, *args, user="carl:secret"):
    """curl against the FTP domain on the port, once it accepts connections."""
    def accepts():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False
    wait_for(accepts, 20, "the FTP domain on port %d" % port)
    return subprocess.run(["curl", "-s", "--noproxy", "*", "-u", user, *args, "ftp://127.0.0.1:%d/" % port],
                          capture_output=True, text=True, timeout=30)


class DaemonTest(unittest.TestCase):
    def setUp(self):
        self.installs = []

    def tearDown(self):
        for install in self.installs:
            install.cleanup()

    def install(self, **kw):
        install = Install(**kw)
        self.installs.append(install)
        return install

    def test_fresh_folder_single_instance_and_ordered_stop(self):
        if not port_free(9981):
            self.skipTest("port 9981 is taken on this machine")
        inst = self.install()
        proc = inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", 9981)), 20, "a logon on the default port 9981")
        self.assertTrue(can_logon(inst.pipe), "logon over the local socket")
        with open(inst.home + "config/system.ini") as f:
            self.assertIn("9981", f.read())
        # A second start ends at once with 0, whatever its switches.
        for args in ((), ("-install",), ("-uninstall",)):
            second = inst.run(*args, timeout=10)
            self.assertEqual(second.returncode, 0, args)
        self.assertFalse(os.path.exists(inst.home + "units/qordaemon.service"))
        self.assertEqual(inst.daemon_pids(), [proc.pid])
        proc.send_signal(signal.SIGTERM)
        # An idle daemon stops within a second; a loaded machine is given many times that. A session
        # thread that the stop failed to end is left behind after a bound, and the daemon says so.
        self.assertEqual(proc.wait(timeout=STOP_BOUND), 0)
        self.assertNotIn("still running after the stop", inst.output())
        log = inst.system_log()
        self.assertLess(log.index("admin console created"), log.index("admin console shut down"))
        self.assertIn("initial administrator password", log)
        self.assertFalse(os.path.exists(inst.pipe), "the socket file goes with the daemon")
        self.assertIn("qordaemon: stopped", inst.output())

    def test_install_writes_a_unit_systemd_accepts_and_uninstall_removes_it(self):
        inst = self.install(port=free_port())
        os.makedirs(inst.home + "units")
        done = inst.run("-install")
        self.assertEqual(done.returncode, 0, done.stderr)
        unit = inst.home + "units/qordaemon.service"
        with open(unit) as f:
            text = f.read()
        self.assertIn("KillMode=process", text)
        analyze = shutil.which("systemd-analyze")
        if analyze:
            verify = subprocess.run([analyze, "verify", unit], capture_output=True, text=True)
            self.assertEqual(verify.returncode, 0, verify.stderr)
        done = inst.run("/UnInstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(unit))

    def change_port_and_await_the_daemon(self, settings=""):
        """Moves the daemon to a new port from the console; returns the install and
        the first daemon's exit code once the updater has it back on the new port."""
        inst = self.install(port=free_port(), settings=settings)
        proc = inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 20, "the daemon")
        new_port = free_port()
        with qvwire.Conn(("127.0.0.1", inst.port)) as c:
            self.assertEqual(qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            settings = settings_of(c)
            struct.pack_into("<I", settings, 8, new_port)
            self.assertEqual(c.call(3003, bytes(settings)), struct.pack("<I", 0))
        code = proc.wait(timeout=30)
        wait_for(lambda: can_logon(("127.0.0.1", new_port)), 30, "the daemon back on the new port")
        self.assertFalse(can_logon(("127.0.0.1", inst.port)))
        self.assertEqual(len(inst.daemon_pids()), 1)
        self.assertIn("handed over to qvupdate", inst.output())
        return inst, code

    def test_an_updater_leaves_the_daemon_of_another_install_running(self):
        own, other = self.install(port=free_port()), self.install(port=free_port())
        other.start()
        wait_for(lambda: can_logon(("127.0.0.1", other.port)), 30, "the other install's daemon")
        updater = subprocess.Popen([own.home + "qvupdate", "srv", "qordaemon", "qordaemon"], env=own.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(updater.wait(timeout=60), 0)
        self.assertIn("started", own.updater_log())
        self.assertIsNone(other.proc.poll())
        self.assertTrue(can_logon(("127.0.0.1", other.port)))

    def test_port_change_hands_over_to_the_updater_which_restarts_the_daemon(self):
        inst, code = self.change_port_and_await_the_daemon()
        self.assertEqual(code, 0)
        self.assertIn("qordaemon: stopped", inst.output())

    def test_a_stop_that_overruns_its_bound_still_hands_over(self):
        inst, code = self.change_port_and_await_the_daemon("stop_bound_ms=0\n")  # every stop overruns it
        self.assertEqual(code, 1)
        self.assertIn("stop did not finish within 0 ms", inst.output())
        self.assertIn("stop did not finish within 0 ms", inst.system_log())

    def test_pending_server_packages_signed_installed_unsigned_refused_once(self):
        inst = self.install(port=free_port())
        # Dated numbers: the daemon's package scan deletes packages below its built-in versions.
        inst.package("srv20090102new.zip", {"qvtool": "#!/bin/sh\necho tool\n", "libqvextra.so": "library"})
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 40, "the daemon after the install")
        with open(inst.home + "libqvextra.so") as f:
            self.assertEqual(f.read(), "library")
        self.assertTrue(os.access(inst.home + "qvtool", os.X_OK))
        self.assertTrue(os.path.exists(inst.home + "update/srv20090102.zip"))
        inst.stop_all()

        inst.package("srv20090103new.zip", {"qvtool": "unsigned"}, signed=False)
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 40, "the daemon after the refusal")
        self.assertTrue(os.path.exists(inst.home + "update/rejected/srv20090103new.zip"))
        with open(inst.home + "qvtool") as f:
            self.assertIn("echo tool", f.read())
        # Nothing is left pending that could hand over a second time.
        self.assertEqual([n for n in os.listdir(inst.home + "update") if n.lower().endswith("new.zip")], [])
        self.assertEqual(inst.output().count("handed over to qvupdate"), 2)
        self.assertEqual(len(inst.daemon_pids()), 1)

    def test_ftp_domain_made_by_the_console_serves_curl(self):
        inst = self.install(port=free_port())
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 20, "the daemon")
        home = inst.data + "ftphome"
        os.makedirs(home)
        with open(home + "/hello.txt", "w") as f:
            f.write("served by the daemon\n")
        ftp_port = free_port()
        with qvwire.Conn(("127.0.0.1", inst.port)) as c:
            self.assertEqual(qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            add_domain_with_user(c, "shop", ftp_port, home)
        url = "ftp://127.0.0.1:%d/" % ftp_port
        got = subprocess.run(["curl", "-s", "--noproxy", "*", "-u", "carl:secret", url + "hello.txt"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(got.stdout, "served by the daemon\n", got.stderr)
        names = subprocess.run(["curl", "-s", "--noproxy", "*", "-u", "carl:secret", "--list-only", url],
                               capture_output=True, text=True, timeout=30)
        self.assertIn("hello.txt", names.stdout.split())
        refused = subprocess.run(["curl", "-s", "--noproxy", "*", "-u", "carl:wrong", url],
                                 capture_output=True, text=True, timeout=30)
        self.assertNotEqual(refused.returncode, 0)

    def test_domain_rename_and_delete_survive_a_kill_at_every_step(self):
        """The daemon killed (SIGKILL, at a named step) in the middle of 3112's
        rename or 3113's delete: after the restart the domain serves its user
        under the old or the new name, and a deleted domain is there whole or
        gone whole."""
        inst = self.install(port=free_port())
        home = inst.data + "ftphome"
        os.makedirs(home)
        ports = {"north": free_port(), "south": free_port()}
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 20, "the daemon")
        with qvwire.Conn(("127.0.0.1", inst.port)) as c:
            self.assertEqual(qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            ids = {name: add_domain_with_user(c, name, port, home) for name, port in ports.items()}
        inst.stop_all()

        def restart(crash_at=None):
            inst.env.pop("QV_TEST_CRASH_AT", None)
            if crash_at:
                inst.env["QV_TEST_CRASH_AT"] = crash_at
            inst.start()
            wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 20, "the daemon")
            c = qvwire.Conn(("127.0.0.1", inst.port))
            self.addCleanup(c.close)
            self.assertEqual(qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            return c, {d["id"]: d["name"] for d in ftp_domains(c)}

        def killed_by(c, command, body):
            with self.assertRaises((qvwire.Closed, OSError)):
                c.call(command, body)
            self.assertEqual(inst.proc.wait(timeout=20), -signal.SIGKILL)

        def serves(port, names):
            got = curl_ftp(port, "--list-only")
            self.assertEqual(got.returncode, 0, "%s: curl %s" % (names, got.stderr))

        # Renames: north becomes north1, north2, north3, each cut at another step.
        name = "north"
        for k, step in enumerate(("domain-rename-1", "domain-rename-2", "domain-rename-3"), 1):
            c, listed = restart(step)
            self.assertEqual(listed.get(ids["north"]), name)
            serves(ports["north"], name)
            new = "north%d" % k
            killed_by(c, 3112, struct.pack("<I", 0) + qvwire.ftp_domain(ids["north"], new, port=ports["north"])
                      + qvwire.ftp_config("hi"))
            c, listed = restart()
            self.assertIn(listed.get(ids["north"]), (name, new), step)
            name = listed[ids["north"]]
            serves(ports["north"], step)
            self.assertEqual(sorted(os.listdir(inst.home + "ftpdomains")), sorted([name, "south"]), step)
            inst.stop_all()

        # Deletes: cut before the list is written the domain stays whole; after it, it goes whole.
        for step, gone in (("domain-delete-1", False), ("domain-delete-2", True)):
            c, listed = restart(step)
            killed_by(c, 3113, struct.pack("<II", ids["north"], 0))
            c, listed = restart()
            self.assertEqual(ids["north"] not in listed, gone, step)
            if gone:
                self.assertEqual(os.listdir(inst.home + "ftpdomains"), ["south"], step)
            else:
                serves(ports["north"], step)
            inst.stop_all()
        # A new domain under the deleted one's name starts empty: nothing of the old one came back.
        c, listed = restart()
        body = struct.pack("<I", 0) + qvwire.ftp_domain(0, name, port=ports["north"]) + qvwire.ftp_config("hi")
        self.assertEqual(c.call(3112, body)[:4], struct.pack("<I", 0))
        self.assertNotEqual(curl_ftp(ports["north"], "--list-only").returncode, 0)
        serves(ports["south"], "south")

    def test_soap_relay_reaches_the_daemon(self):
        inst = self.install(port=free_port())
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", inst.port)), 20, "the daemon")
        relay = subprocess.Popen([os.path.join(BIN, "webquery"), "--port", "0", "--bind", "127.0.0.1"],
                                 stdout=subprocess.PIPE, env=inst.env)
        try:
            ready = relay.stdout.readline().split()
            self.assertEqual(ready[0], b"ready")
            url = "http://127.0.0.1:%d/qorsystem/webquery.WSDL" % int(ready[1])
            # The relay's clients never log on with the initial password: change it here, locally, first.
            with qvwire.Conn(("127.0.0.1", inst.port)) as c:
                reply = qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD)
                self.assertEqual(reply.result, 0)
                change = struct.pack("<III64s", 0, 0, reply.account_id, qvwire.fixed(RELAYED_PASSWORD, 64))
                self.assertEqual(struct.unpack("<I", c.call(3022, change))[0], 0)
            session = soap_query(url, b"\0" * 8)[:8]
            self.assertTrue(session.isalpha(), session)
            head = struct.Struct("<IIII")
            block = qvwire.logon_block(ADMIN, RELAYED_PASSWORD)
            reply = soap_query(url, session + head.pack(0, 3001, len(block), 0) + block)
            token, command, raw, comp = head.unpack(reply[:16])
            body = zlib.decompress(reply[16:]) if comp else reply[16:]
            self.assertEqual((command, len(body)), (3001, raw))
            self.assertEqual(qvwire.ConsoleReply(body).result, 0)
            reply = soap_query(url, session + head.pack(token, 3020, 4, 0) + struct.pack("<I", 9))
            token, command, raw, comp = head.unpack(reply[:16])
            self.assertEqual(command, 3020)
            self.assertGreater(raw, 4)
            # The system's own client with its SOAP flag, directly and through an HTTP proxy.
            for proxy in (None, self.tinyproxy(inst)):
                out = self.soap_probe(inst, int(ready[1]), proxy)
                self.assertIn("logon result 0", out)
                self.assertRegex(out, r"status bytes [1-9]")
            inst.stop_all()
            # With the daemon gone a new session gets the '1' answer.
            self.assertEqual(soap_query(url, b"\0" * 8), b"1" + b"\0" * 15)
        finally:
            relay.send_signal(signal.SIGTERM)
            relay.wait(timeout=30)
            relay.stdout.close()

    def soap_probe(self, inst, relay_port, proxy_port):
        SOAP, HTTP_PROXY, DIRECT = 0x02, 0x20, 0x10
        cmd = [os.path.join(BIN, "net_client_probe"), "--flags", str(SOAP | (HTTP_PROXY if proxy_port else DIRECT)),
               "--soap-host", "127.0.0.1", "--soap-port", str(relay_port), "--console", ADMIN + ":" + RELAYED_PASSWORD]
        if proxy_port:
            cmd += ["--proxy-host", "127.0.0.1", "--proxy-port", str(proxy_port)]
        os.makedirs(inst.home + "client", exist_ok=True)
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, QORSYS_HOME=inst.home + "client"))
        return done.stdout + done.stderr

    def tinyproxy(self, inst):
        port = free_port()
        conf = inst.home + "tinyproxy.conf"
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Critical\n"
                    "LogFile \"%stinyproxy.log\"\nPidFile \"%stinyproxy.pid\"\n" % (port, inst.home, inst.home))
            if os.geteuid() == 0:
                f.write("User nobody\nGroup nogroup\n")
        os.chmod(inst.home, 0o777)
        proxy = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proxy.terminate(), proxy.wait(timeout=10)))
        wait_for(lambda: not port_free(port), 10, "tinyproxy")
        return port

    def faketime_env(self, local_target):
        """Environment whose clock reads target ("YYYY-MM-DD HH:MM:SS", UTC) now and then runs on.

        A relative offset, so that a daemon restarted by the updater sees the same
        clock going on instead of starting over."""
        lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        if not os.path.exists(lib):
            self.skipTest("libfaketime is not installed")
        target = calendar.timegm(time.strptime(local_target, "%Y-%m-%d %H:%M:%S"))
        # libfaketime comes before the sanitizer runtime of a sanitized build.
        asan = "verify_asan_link_order=0:detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", "")
        return {"LD_PRELOAD": lib, "FAKETIME": "%+ds" % int(target - time.time()), "TZ": "UTC",
                "FAKETIME_DONT_RESET": "1", "ASAN_OPTIONS": asan}

    def test_a_listen_of_only_a_port_keeps_the_local_socket(self):
        """listen=PORT without a pipe name: root's console still reaches the daemon over the
        default local socket, and the Settings page is shown that name."""
        port = free_port()
        inst = self.install()
        inst.write_system_ini("listen=%d\n" % port)
        inst.start()
        wait_for(lambda: can_logon(("127.0.0.1", port)), 20, "a logon on the port of the listen value")
        self.assertTrue(can_logon(inst.pipe), "logon over the local socket")

    def test_midnight_runs_the_day_work_once(self):
        env = self.faketime_env("2026-12-14 23:59:56")
        inst = self.install(port=free_port(), env=env)
        inst.start()
        wait_for(lambda: "new day 20261215" in inst.output(), 30, "the day change")
        await_main_loop_passes(inst, ("127.0.0.1", inst.port))
        self.assertEqual(inst.output().count("new day"), 1)
        self.assertTrue(can_logon(("127.0.0.1", inst.port)))

    def test_scheduled_restart_happens_once(self):
        env = self.faketime_env("2026-12-15 01:59:57")
        port = free_port()
        inst = self.install(env=env)
        inst.write_system_ini("listen=%d|\\\\.\\pipe\\qorsys\\query\nreboot=0|20000|0\n" % port)
        inst.start()
        wait_for(lambda: "scheduled restart" in inst.output(), 30, "the scheduled restart")
        wait_for(lambda: "running in" in inst.output().split("scheduled restart", 1)[1], 30,
                 "the daemon started again")
        wait_for(lambda: can_logon(("127.0.0.1", port)), 20, "the restarted daemon")
        await_main_loop_passes(inst, ("127.0.0.1", port))
        self.assertEqual(inst.output().count("scheduled restart"), 1)
        self.assertEqual(len(inst.daemon_pids()), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""Who is logging on, seen from a hostile client: clients of the web relay are
judged by their own address (the real webquery program over HTTP in front of
the command test host), connections that never log on cannot shut out the
consoles, and address and card rules are judged before the password and
answer with their own codes whatever the password; ten card refusals lock
that address for that account, as ten wrong passwords do, while address rule
refusals lock nothing: twelve, then the rule's time window opens, and the
right password logs on at once. (Guessing one account from many addresses:
logon_line_test.py.)

The failure delay is cut to 100 ms ([logon] failure_delay_ms); the checks count
logons and read the system log, they do not time them.

usage: logon_sources_test.py PATH_TO_cmd_test_host PATH_TO_webquery
"""
import base64
import http.client
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
import logon_guard_test  # noqa: E402
from logon_guard_test import own_address  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST_PROGRAM = WEBQUERY = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
PIPE_NAME = r"\\.\pipe\qorsys\query"
HEADER = struct.Struct("<IIII")
CARD = bytes([2, 0, 0, 0, 0, 7])


def Host(settings=""):
    """cmd_test_host in a fresh install folder with a short failure delay and more settings."""
    return logon_guard_test.Host(HOST_PROGRAM, settings)


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


class Relay:
    """The webquery program in an install folder of its own that reaches the host
    over TCP (access 1) or the local socket (access 2), listening on every address."""

    def __init__(self, host, access, listen=None):
        self.home = tempfile.mkdtemp(prefix="qvr", dir="/tmp") + "/"
        os.makedirs(self.home + "config")
        with open(self.home + "config/system.ini", "wb") as f:
            listen = listen or "%d|%s" % (host.port, PIPE_NAME)
            f.write(("[system]\r\naccess=%d\r\nlisten=%s\r\n" % (access, listen)).encode())
        os.symlink(host.home + "run", self.home + "run")
        # The key the relay proves itself with, as if it shared the host's folder.
        os.symlink(host.home + "config/relay.key", self.home + "config/relay.key")
        self.proc = subprocess.Popen([WEBQUERY, "--port", "0", "--bind", "0.0.0.0"], stdout=subprocess.PIPE,
                                     env=dict(os.environ, QORSYS_HOME=self.home))
        words = self.proc.stdout.readline().split()
        if len(words) != 2 or words[0] != b"ready":
            raise RuntimeError("webquery did not start: %r" % words)
        self.port = int(words[1])

    def call(self, argument, source, host=None):
        """One SOAP call from the HTTP client address source; the relay's answer bytes."""
        body = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
                '<soap:Body><q:Query xmlns:q="http://qorsystem.org/webquery/message/">'
                '<vr>%s</vr></q:Query></soap:Body></soap:Envelope>' % base64.b64encode(argument).decode())
        conn = http.client.HTTPConnection(host or source, self.port, timeout=60, source_address=(source, 0))
        try:
            conn.request("POST", "/qorsystem/webquery.WSDL", body, {"Content-Type": "text/xml; charset=utf-8"})
            response = conn.getresponse()
            data = response.read()
            assert response.status == 200, (response.status, data[:300])
        finally:
            conn.close()
        return base64.b64decode(ET.fromstring(data).find(".//Result").text or "")

    def console_logon(self, source, user, password, host=None):
        """A console logon (3001) on a session of its own; its result code, None when the daemon was not reached."""
        opened = self.call(b"\0" * 8, source, host)
        if opened[:1] == b"1" or opened == b"\0" * 16:
            return None
        sid = opened[:8]
        block = qvwire.logon_block(user, password)
        reply = self.call(sid + HEADER.pack(0, 3001, len(block), 0) + block, source, host)
        self.call(sid, source, host)  # closes the session
        if len(reply) < 20:
            return None
        return u32(reply, 16)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        finally:
            self.proc.stdout.close()
            shutil.rmtree(self.home, ignore_errors=True)


class RelayClients(unittest.TestCase):
    """Each HTTP client of the relay is judged by its own address, over either route to the daemon."""

    def test_the_relay_tells_the_daemon_who_logs_on(self):
        far = own_address()
        self.assertIsNotNone(far, "this test needs an IPv4 address outside 127.0.0.0/8 on this machine")
        # Over TCP the relay's address must be named; over the local socket it needs nothing.
        for access, settings in ((1, "[network]\nrelay_addresses=127.0.0.1\n"), (2, "")):
            with self.subTest(route="tcp" if access == 1 else "local socket"):
                host = Host(settings)
                relay = Relay(host, access)
                try:
                    self.one_route(host, relay, far)
                finally:
                    relay.stop()
                    host.stop()

    def one_route(self, host, relay, far):
        cases = [  # (what, HTTP client address, connect to, user, password, answer)
            ("the initial password from another machine", far, far, ADMIN, ADMIN_PASSWORD, 209),
            ("a wrong password from another machine", far, far, ADMIN, "wrong", 203),
            # A relayed client's address is its relay's claim: never this machine.
            ("the initial password from this machine's address", "127.0.0.1", None, ADMIN, ADMIN_PASSWORD, 209),
        ]
        for what, source, to, user, password, answer in cases:
            self.assertEqual(relay.console_logon(source, user, password, to), answer, what)
        # Ten bad logons through the relay from 127.0.0.2 lock admin for that client alone...
        for i in range(10):
            self.assertEqual(relay.console_logon("127.0.0.2", ADMIN, "guess-%d" % i), 203)
        self.assertEqual(relay.console_logon("127.0.0.2", ADMIN, ADMIN_PASSWORD), 203, "locked for the client")
        # ...not for the local console, a direct TCP console, another HTTP client, or another account.
        # Checked, and right (the initial password is refused to every relayed client): not locked.
        self.assertEqual(relay.console_logon("127.0.0.3", ADMIN, ADMIN_PASSWORD), 209, "another HTTP client")
        for conn in (Conn(host.pipe), host.tcp("127.0.0.1")):
            with conn as c:
                self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
        self.assertEqual(relay.console_logon("127.0.0.2", "nobody-here", "x"), 202, "another name is still checked")
        log = host.system_log()
        self.assertIn("127.0.0.2: 10 failed logons to this account", log)
        self.assertIn("console logon refused : password error [127.0.0.2]", log)
        self.assertIn("console logon refused : access denied [%s]" % far, log)

    def test_only_a_relay_may_name_a_client_and_only_first(self):
        host = Host("[network]\nrelay_addresses=127.0.0.9\n")
        try:
            with open(host.home + "config/relay.key", "rb") as f:
                key = f.read()
            name = struct.pack("<II", struct.unpack("<I", socket.inet_aton("10.9.8.7"))[0], 0) + key
            cases = [  # (what, connection, frames before, taken)
                ("from an address not named", lambda: host.tcp("127.0.0.8"), [], False),
                ("from a named address", lambda: host.tcp("127.0.0.9"), [], True),
                ("over the local socket", lambda: Conn(host.pipe), [], True),
                ("after a logon", lambda: Conn(host.pipe), [(3001, qvwire.logon_block(ADMIN, ADMIN_PASSWORD))],
                 False),
                ("twice", lambda: Conn(host.pipe), [(2040, name)], False),
            ]
            for what, connect, before, taken in cases:
                with self.subTest(what):
                    with connect() as c:
                        for command, body in before:
                            c.call(command, body)
                        c.send(2040, name)
                        if not taken:
                            self.assertTrue(c.closed_without_reply())
                            continue
                        command, data = c.reply()
                        self.assertEqual((command, data), (2040, b"\0" * 4))
                        # The client's own chain starts afresh; it logs on as the named address.
                        c.token = 0
                        self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 209,
                                         "10.9.8.7 is another machine")
        finally:
            host.stop()


class IdleConnections(unittest.TestCase):
    def test_eleven_hundred_idle_connections_shut_out_no_console(self):
        host = Host("[network]\nfirst_frame_ms=3000\n")
        idle = []
        try:
            for _ in range(1100):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.settimeout(30)
                try:
                    s.connect(("127.0.0.1", host.port))
                except OSError:
                    s.close()
                    continue
                idle.append(s)
            cases = [  # (what, connection)
                ("over the local socket", lambda: Conn(host.pipe)),
                ("over TCP from another address", lambda: host.tcp("127.0.0.2")),
            ]
            for what, connect in cases:
                with self.subTest(what):
                    with connect() as c:
                        self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            # Every idle connection is closed by the daemon, those it kept after their time for a
            # first frame (3 s here; a minute is the generous bound).
            poller = select.poll()
            remaining = {s.fileno(): s for s in idle}
            for fd in remaining:
                poller.register(fd, select.POLLIN)
            end = time.time() + 60
            while remaining and time.time() < end:
                for fd, _ in poller.poll(1000):
                    poller.unregister(fd)
                    remaining.pop(fd, None)
            self.assertEqual(len(remaining), 0, "idle connections still open")
        finally:
            for s in idle:
                s.close()
            host.stop()


class RulesAreJudgedBeforeThePassword(unittest.TestCase):
    def test_address_and_card_rules_answer_alike_whatever_the_password(self):
        host = Host()
        home = None
        try:
            home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")  # never inside the install folder
            with Conn(host.pipe) as admin:
                self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
                carded = bytearray(qvwire.file_service_account("carded", "pw", home, qvwire.MAP_READ))
                carded[410] = 0  # only a card its rules name gets in: 02:00:00:00:00:07
                carded[5299:5299 + 15] = struct.pack("<BII6s", 0, 0, 235959, CARD)
                plain = qvwire.file_service_account("plain", "pw", home, qvwire.MAP_READ)
                # One rule at 1139: refuse 127.*.*.* from midnight until 20 s from now, every day.
                opens = time.localtime(time.time() + 20)
                if opens.tm_hour == 0 and opens.tm_min == 0:
                    self.skipTest("the window would cross midnight")
                windowed = bytearray(qvwire.file_service_account("windowed", "pw", home, qvwire.MAP_READ))
                end = opens.tm_hour * 10000 + opens.tm_min * 100 + opens.tm_sec
                rule = struct.pack("<BBBIII", 0, 0, 0, 0, end, 0) + b"".join(
                    qvwire.fixed(p, 4) for p in ("127", "*", "*", "*")) + b"\0" * 16
                windowed[1139:1139 + len(rule)] = rule
                opens_at = time.monotonic() + 23  # past its last second, on the daemon's next tick
                for record in (carded, plain, windowed):
                    self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + bytes(record))), 0)

            def logon(c, user, password, cards=b""):
                started = time.monotonic()
                block = qvwire.logon_block(user, password, kind=qvwire.FILE_CLIENT, cards=cards)
                result = u32(c.call(3221, block))
                return result, time.monotonic() - started

            # An address rule judged an address that cannot change from try to try: twelve refusals
            # (four connections, each closed after its third) lock nothing, and once the rule's
            # window has passed the right password logs on at once from that address.
            source = "127.0.0.6"
            for n in range(4):
                with host.tcp(source) as c:
                    for i in range(3):
                        result, took = logon(c, "windowed", ("pw", "wrong")[i % 2])
                        self.assertEqual(result, 207, ("right and wrong alike", n, i))
                        self.assertGreaterEqual(took, 0.1, "after the failure delay (100 ms here)")
                    c.send(3221, qvwire.logon_block("windowed", "pw", kind=qvwire.FILE_CLIENT))
                    self.assertTrue(c.closed_without_reply(), "three refusals end the connection")
            self.assertNotIn(source + ": 10 failed logons", host.system_log(), "no lock")
            time.sleep(max(0.0, opens_at - time.monotonic()))
            with host.tcp(source) as c:
                self.assertEqual(logon(c, "windowed", "pw")[0], 0, "the window opened: in at once")
            # A card rule's refusal answers whether the card is the right one: ten lock that address
            # for that account, as ten wrong passwords do; then even the right card and password are
            # refused unchecked, while another address is still checked. An address rule's refusals
            # count nothing there.
            cases = [  # (what, account, address, the refusal's code, the right logon, another address's answer)
                ("card rule", "carded", "127.0.0.8", 204, ("pw", CARD), ("127.0.0.18", 0)),
                ("wrong passwords", "plain", "127.0.0.10", 203, ("pw", b""), ("127.0.0.20", 0)),
            ]
            for what, user, source, code, right, elsewhere in cases:
                with self.subTest(what):
                    guesses = ["pw", "wrong"] if code != 203 else ["wrong", "guess"]
                    with host.tcp(source) as c:
                        answers = [logon(c, user, p) for p in (guesses[0], guesses[1], guesses[0])]
                        self.assertEqual([result for result, _ in answers], [code] * 3, "right and wrong alike")
                        for _, took in answers:
                            self.assertGreaterEqual(took, 0.1, "each after the failure delay (100 ms here)")
                        c.send(3221, qvwire.logon_block(user, "pw", kind=qvwire.FILE_CLIENT))
                        self.assertTrue(c.closed_without_reply(), "three refusals end the connection")
                    for n in range(7):  # the fourth to the tenth
                        with host.tcp(source) as c:
                            self.assertEqual(logon(c, user, guesses[n % 2])[0], code, n)
                    log = host.system_log()
                    self.assertEqual(log.count(source + ": 10 failed logons to this account"), 1, "locked at the tenth")
                    with host.tcp(source) as c:
                        self.assertEqual(logon(c, user, right[0], right[1])[0], 203, "the right logon, unchecked")
                    with host.tcp(elsewhere[0]) as c:
                        self.assertEqual(logon(c, user, right[0], right[1])[0], elsewhere[1], "another address")
        finally:
            host.stop()
            if home:
                shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    HOST_PROGRAM, WEBQUERY = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])

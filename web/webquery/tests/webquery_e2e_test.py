#!/usr/bin/python3
"""The webquery program between real peers: INETClient with the SOAP flag
(net_client_probe), tinyproxy, the curl command line and the frame test server
as the daemon behind the relay, over TCP and over the local socket.

usage: webquery_e2e_test.py BIN_DIR   (holding webquery, frame_test_server, net_client_probe)

The daemon behind the relay is whatever config/system.ini of the relay's install
folder names; WEBQUERY_DAEMON_HOME=<install folder of a running daemon> makes the
relay use that folder (its system.ini and its pipe) instead of the frame test server.
"""
import base64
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
import xml.etree.ElementTree as ET

BIN = None
WORK = None
HEADER = struct.Struct("<IIII")
SOAP, HTTP_PROXY, DIRECT = 0x02, 0x20, 0x10
PIPE_NAME = r"\\.\pipe\wq\q"
ZEROS16 = b"\0" * 16


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402


def wait_port(port, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def write_system_ini(home, access, listen):
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "system.ini"), "wb") as f:
        f.write(("[system]\r\nidmax=1\r\naccess=%d\r\nlisten=%s\r\n" % (access, listen)).encode())


class Relay:
    """One webquery process on a free port, in its own install folder."""

    def __init__(self, home):
        self.home = home
        self.proc = subprocess.Popen([os.path.join(BIN, "webquery"), "--port", "0", "--bind", "127.0.0.1"],
                                     stdout=subprocess.PIPE, env=dict(os.environ, QORSYS_HOME=home))
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != b"ready":
            raise RuntimeError("webquery did not start: %r" % line)
        self.port = int(line[1])
        self.url = "http://127.0.0.1:%d/qorsystem/webquery.WSDL" % self.port

    def stop(self, timeout=30):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=timeout)
        self.proc.stdout.close()
        return code


def envelope(argument):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<soap:Body><q:Query xmlns:q="http://qorsystem.org/webquery/message/">'
            '<vr xsi:type="xsd:base64Binary">%s</vr></q:Query></soap:Body></soap:Envelope>'
            % base64.b64encode(argument).decode())


def curl(url, data=None, extra=()):
    """Runs the curl command line; returns (HTTP status, body bytes)."""
    cmd = ["curl", "-s", "--noproxy", "*", "-o", "-", "-w", "\n%{http_code}", url] + list(extra)
    if data is not None:
        path = os.path.join(WORK, "post.xml")
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        cmd += ["-H", "Content-Type: text/xml; charset=utf-8",
                "-H", 'SOAPAction: "http://qorsystem.org/webquery/action/QORQuery.Query"', "--data-binary", "@" + path]
    out = subprocess.run(cmd, capture_output=True, timeout=60).stdout
    body, _, status = out.rpartition(b"\n")
    return int(status or 0), body


def soap_call(relay, argument):
    status, body = curl(relay.url, envelope(argument))
    assert status == 200, (status, body[:300])
    result = ET.fromstring(body).find(".//Result")
    return base64.b64decode(result.text or "")


def probe(relay, count=20, size=3000, proxy_port=None, compressible=True):
    flags = SOAP | (HTTP_PROXY if proxy_port else DIRECT)
    cmd = [os.path.join(BIN, "net_client_probe"), "--flags", str(flags), "--soap-host", "127.0.0.1",
           "--soap-port", str(relay.port), "--count", str(count), "--size", str(size),
           "--compressible", "1" if compressible else "0"]
    if proxy_port:
        cmd += ["--proxy-host", "127.0.0.1", "--proxy-port", str(proxy_port)]
    client_home = os.path.join(WORK, "client")
    os.makedirs(client_home, exist_ok=True)
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=dict(os.environ, QORSYS_HOME=client_home))
    return out.returncode, out.stdout


SERVER = None
SERVER_PORT = None
DAEMON_HOME = None
RELAY = None
PROCS = []
TINYPROXY = None


class WebQuery(unittest.TestCase):
    def test_net_client_with_the_soap_flag(self):
        code, out = probe(RELAY, count=50, size=5000)
        self.assertEqual(code, 0, out)
        self.assertIn("commands ok 50", out)
        self.assertIn("wsdl while open 1", out)
        self.assertIn("wsdl after close 0", out)
        code, out = probe(RELAY, count=3, size=1 << 20)  # one large frame each way
        self.assertIn("commands ok 3", out)
        # Bodies from one byte up, sent compressed and (hardly compressible) raw.
        for size in (1, 100, 200000):
            for compressible in (True, False):
                code, out = probe(RELAY, count=2, size=size, compressible=compressible)
                self.assertEqual(code, 0, (size, compressible, out))
                self.assertIn("commands ok 2", out, (size, compressible))

    def test_through_tinyproxy(self):
        code, out = probe(RELAY, count=20, proxy_port=TINYPROXY)
        self.assertEqual(code, 0, out)
        self.assertIn("commands ok 20", out)
        # The same client setting with no proxy listening fails: the proxy really was on the path.
        code, out = probe(RELAY, count=1, proxy_port=free_port())
        self.assertIn("connect failed", out)

    def test_hand_written_envelopes_with_curl(self):
        answer = soap_call(RELAY, b"\0" * 8)
        self.assertEqual(len(answer), 16)
        sid = answer[:8]
        self.assertTrue(sid.isalpha(), sid)
        self.assertEqual(answer[8:], b"\0" * 8)
        # Token 0 for the first frame; command 1 echoes; the reply carries the next token.
        reply = soap_call(RELAY, sid + HEADER.pack(0, 1, 5, 0) + b"hello")
        token, command, raw, comp = HEADER.unpack(reply[:16])
        self.assertEqual((command, raw, comp, reply[16:]), (1, 5, 0, b"hello"))
        reply = soap_call(RELAY, sid + HEADER.pack(token, 1, 3, 0) + b"abc")
        self.assertEqual(reply[16:], b"abc")
        # A frame whose body is shorter than its header says: zeros, and the session is gone.
        self.assertEqual(soap_call(RELAY, sid + HEADER.pack(token, 1, 10, 0) + b"abc"), ZEROS16)
        self.assertEqual(soap_call(RELAY, sid + HEADER.pack(token, 1, 3, 0) + b"abc"), ZEROS16)
        # Too short, an unknown id.
        self.assertEqual(soap_call(RELAY, b"abc"), ZEROS16)
        self.assertEqual(soap_call(RELAY, b"QWERTYUI" + HEADER.pack(0, 1, 1, 0) + b"x"), ZEROS16)

    def test_wsdl_and_faults(self):
        status, body = curl(RELAY.url)
        self.assertEqual(status, 200)
        self.assertIn(b"location='http://127.0.0.1:%d/qorsystem/webquery.WSDL'" % RELAY.port, body)
        self.assertIn(b"<operation name='Query'", body)
        ET.fromstring(body)
        status, _ = curl(RELAY.url.replace("webquery.WSDL", "other"))
        self.assertEqual(status, 404)
        # Each fault names its reason.
        cases = [
            ("<not-soap/>", "SOAP envelope"),
            ("hello", "not XML"),
            ('<?xml version="1.0"?><!DOCTYPE e [<!ENTITY a "x">]><e/>', "DTD"),
            ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><Other/></s:Body></s:Envelope>',
             "Query"),
        ]
        for post, reason in cases:
            status, body = curl(RELAY.url, post)
            self.assertEqual(status, 500, post)
            fault = ET.fromstring(body).find(".//faultstring")
            self.assertIsNotNone(fault, body)
            self.assertIn(reason, fault.text, post)

    def test_daemon_down_answers_one(self):
        home = os.path.join(WORK, "down")
        write_system_ini(home, 1, "%d|%s" % (free_port(), PIPE_NAME))
        relay = Relay(home)
        try:
            self.assertEqual(soap_call(relay, b"\0" * 8), b"1" + b"\0" * 15)
            code, out = probe(relay, count=1)
            self.assertIn("connect failed", out)
        finally:
            self.assertEqual(relay.stop(), 0)

    def test_over_the_local_socket(self):
        home = os.path.join(WORK, "pipe")
        # The daemon's pipe lives under its install folder: the relay shares the folder.
        write_system_ini(home, 2, "%d|%s" % (free_port(), PIPE_NAME))
        os.symlink(os.path.join(DAEMON_HOME, "run"), os.path.join(home, "run"))
        relay = Relay(home)
        try:
            code, out = probe(relay, count=10, size=20000)
            self.assertEqual(code, 0, out)
            self.assertIn("commands ok 10", out)
        finally:
            relay.stop()

    def test_requests_over_the_bound_are_refused_before_they_are_read(self):
        home = os.path.join(WORK, "small")
        write_system_ini(home, 1, "%d" % SERVER_PORT)
        with open(os.path.join(home, "config", "settings.ini"), "w") as f:
            f.write("[network]\nmax_frame_bytes=4096\n")
        relay = Relay(home)
        try:
            status, body = curl(relay.url, "x" * 200000)
            self.assertEqual(status, 413)
            # A call within the bound still works.
            self.assertEqual(len(soap_call(relay, b"\0" * 8)), 16)
        finally:
            relay.stop()

    def test_sigterm_stops_promptly_with_a_session_open(self):
        home = os.path.join(WORK, "stop")
        write_system_ini(home, 1, "%d" % SERVER_PORT)
        relay = Relay(home)
        self.assertEqual(len(soap_call(relay, b"\0" * 8)), 16)
        # A stop takes well under a second; a loaded machine is given many times that, and still
        # half the minute the idle sweeper's wait would last if the stop did not wake it.
        self.assertEqual(relay.stop(timeout=30), 0)


def main():
    global BIN, WORK, SERVER, SERVER_PORT, RELAY, TINYPROXY, DAEMON_HOME
    BIN = sys.argv[1]
    WORK = tempfile.mkdtemp(prefix="qvw", dir="/tmp")
    home = os.path.join(WORK, "home")
    os.makedirs(home)
    try:
        daemon_home = os.environ.get("WEBQUERY_DAEMON_HOME")
        if daemon_home:
            home = os.path.join(daemon_home, "")
            with open(os.path.join(home, "config", "system.ini"), "rb") as f:
                listen = [l for l in f.read().decode().splitlines() if l.lower().startswith("listen=")]
            SERVER_PORT = int((listen[0][7:] if listen else "9981").split("|")[0] or 0) or 9981
        else:
            SERVER = subprocess.Popen([os.path.join(BIN, "frame_test_server"), "--pipe", PIPE_NAME],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=dict(os.environ, QORSYS_HOME=home))
            SERVER_PORT = int(SERVER.stdout.readline().split()[1])
            write_system_ini(home, -1, "%d|%s" % (SERVER_PORT, PIPE_NAME))
        DAEMON_HOME = home
        RELAY = Relay(home)

        TINYPROXY = free_port()
        conf = os.path.join(WORK, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 100\n"
                    "LogLevel Critical\nLogFile \"%s/tinyproxy.log\"\nPidFile \"%s/tinyproxy.pid\"\n"
                    "User nobody\nGroup nogroup\n" % (TINYPROXY, WORK, WORK))
        os.chmod(WORK, 0o777)
        PROCS.append(subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        if not wait_port(TINYPROXY):
            raise RuntimeError("tinyproxy did not start")
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        if RELAY.stop() != 0:
            print("webquery did not stop cleanly")
            result.errors.append((None, "webquery exit code"))
    finally:
        for p in PROCS:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        if RELAY and RELAY.proc.poll() is None:
            RELAY.proc.kill()
        if SERVER:
            SERVER.stdin.close()
            SERVER.wait(timeout=30)
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

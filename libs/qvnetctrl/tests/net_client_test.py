#!/usr/bin/python3
"""INETClient against real peers: tinyproxy (HTTP CONNECT), dante (SOCKS4 and SOCKS5),
microsocks (SOCKS5 with user and password), a SOAP relay written here from the
protocol's byte forms, and stub servers that check the client's bytes exactly.

usage: net_client_test.py BIN_DIR   (holding frame_test_server and net_client_probe)
"""
import base64
import http.server
import os
import random
import shutil
import socket
import string
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

BIN = None
HEADER = struct.Struct("<IIII")
TCP, SOAP, PIPE, PATH = 0x01, 0x02, 0x04, 0x08
DIRECT, HTTP, SOCKS5, SOCKS4 = 0x10, 0x20, 0x40, 0x80
HOME = None
SERVER_PORT = None
SERVER = None


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvproxies import Proxies  # noqa: E402


def wait_port(port, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def probe(*args, count=1, size=100):
    cmd = [os.path.join(BIN, "net_client_probe"), "--count", str(count), "--size", str(size)] + [str(a) for a in args]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=dict(os.environ, QORSYS_HOME=HOME))
    return out.returncode, out.stdout


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


# ---- a SOAP relay from the byte forms: open, exchange, close ----

def soap_answer(result, typed_as):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">'
            '<SOAP-ENV:Body><m:QueryResponse xmlns:m="http://qorsystem.org/webquery/message/">'
            '<Result xsi:type="%s">%s</Result></m:QueryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (typed_as, base64.b64encode(result).decode())).encode()


class Relay(http.server.BaseHTTPRequestHandler):
    sessions = {}
    calls = []
    via = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        ok_headers = (self.headers.get("SOAPAction") == '"http://qorsystem.org/webquery/action/QORQuery.Query"'
                      and self.headers.get("Content-Type", "").startswith("text/xml")
                      and self.path.endswith("/qorsystem/webquery.WSDL"))
        vr = ET.fromstring(body).find(".//vr")
        arg = base64.b64decode(vr.text or "")
        with Relay.lock:
            Relay.calls.append((ok_headers, len(arg)))
            Relay.via.append(self.headers.get("Via", ""))
        if arg == b"\0" * 8:
            sid = "".join(random.choice(string.ascii_uppercase) for _ in range(8))
            conn = socket.create_connection(("127.0.0.1", SERVER_PORT))
            with Relay.lock:
                Relay.sessions[sid] = [conn, 0]
            result = sid.encode() + b"\0" * 8
        elif len(arg) == 8:
            with Relay.lock:
                entry = Relay.sessions.pop(arg.decode(), None)
            if entry:
                entry[0].close()
            result = b"\0" * 16
        else:
            with Relay.lock:
                entry = Relay.sessions.get(arg[:8].decode())
            if not entry:
                result = b""
            else:
                conn = entry[0]
                conn.sendall(arg[8:])
                header = recv_exact(conn, 16)
                _, _, raw, comp = HEADER.unpack(header)
                result = header + recv_exact(conn, comp or raw)
                entry[1] += 1
        # Answers alternate between the two spellings of a byte array.
        typed = "SOAP-ENC:base64" if len(Relay.calls) % 2 else "xsd:base64Binary"
        answer = soap_answer(result, typed)
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=UTF-8")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


# ---- stub proxies that assert the client's bytes ----

class Stub:
    """Accepts one connection and runs script(sock) on it; failures are kept."""

    def __init__(self, script):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.error = None
        self.thread = threading.Thread(target=self.run, args=(script,))
        self.thread.start()

    def run(self, script):
        try:
            self.listener.settimeout(20)
            sock, _ = self.listener.accept()
            sock.settimeout(20)
            try:
                script(sock)
            finally:
                sock.close()
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.error = repr(e)
        finally:
            self.listener.close()

    def join(self):
        self.thread.join(30)
        return self.error


def serve_frames(sock, expect_body, count=1, preread=b""):
    """Acts as the daemon: checks each request frame's bytes and echoes its body raw."""
    token = 0
    for i in range(count):
        header = recv_exact(sock, 16)
        tok, cmd, raw, comp = HEADER.unpack(header)
        assert tok == token, ("token", tok, token)
        assert cmd == 1 and raw == len(expect_body), (cmd, raw)
        wire = recv_exact(sock, comp or raw)
        if comp:
            assert zlib.decompress(wire) == expect_body, "compressed body does not inflate to the body"
        else:
            assert wire == expect_body
        token = 1000 + i
        if not (i == 0 and preread):
            sock.sendall(HEADER.pack(token, 1, raw, 0) + expect_body)


def body_of(size=100):
    return bytes(b"abcdefgh"[i % 8] for i in range(size))


class ByteChecks(unittest.TestCase):
    def run_stub(self, flags, script, extra=(), expect_ok=True, count=2):
        stub = Stub(script)
        args = ["--flags", flags, "--host", "127.0.0.1", "--port", 9981]
        if flags & (HTTP | SOCKS4 | SOCKS5):
            args += ["--proxy-host", "127.0.0.1", "--proxy-port", stub.port]
        else:
            args[-1] = stub.port
        code, out = probe(*(args + list(extra)), count=count)
        error = stub.join()
        if expect_ok:
            self.assertEqual((code, error), (0, None), out)
            self.assertIn("commands ok %d" % count, out)
        else:
            self.assertIn("connect failed", out)
        return out

    def test_direct_frames_are_zlib_streams_with_chained_tokens(self):
        self.run_stub(TCP | DIRECT, lambda s: serve_frames(s, body_of(), 2))

    def test_http_connect_request_and_an_answer_read_to_its_blank_line(self):
        body = body_of()

        def script(sock):
            request = b""
            while not request.endswith(b"\r\n\r\n"):
                request += sock.recv(1)
            assert request == b"CONNECT 127.0.0.1:9981 HTTP/1.0\r\nUser-Agent: INETClient/0.1\r\n\r\n", request
            # The daemon's first reply rides in the same segment as the proxy's answer.
            sock.sendall(b"HTTP/1.1 200 OK\r\nProxy-agent: stub\r\n\r\n" + HEADER.pack(1000, 1, len(body), 0) + body)
            serve_frames(sock, body, 1, preread=b"x")

        self.run_stub(TCP | HTTP, script, count=1)

    def test_http_proxy_refusals_fail_the_connection(self):
        for answer in (b"HTTP/1.0 403 Forbidden\r\n\r\n", b"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n",
                       b"SSH-2.0-nope\r\n\r\n", b"HTTP/1.0 200 Connection established\r\n"):
            with self.subTest(answer=answer):
                def script(sock, answer=answer):
                    while not sock.recv(4096).endswith(b"\r\n\r\n"):
                        pass
                    sock.sendall(answer)
                    if not answer.endswith(b"\r\n\r\n"):
                        sock.shutdown(socket.SHUT_WR)
                self.run_stub(TCP | HTTP, script, expect_ok=False)

    def test_socks5_with_user_and_password_reads_the_reply_exactly(self):
        body = body_of()
        for atyp, bound in ((1, b"\x7f\0\0\1\x12\x34"), (3, b"\x09localhost\x12\x34"), (4, b"\0" * 16 + b"\x12\x34")):
            with self.subTest(atyp=atyp):
                def script(sock, atyp=atyp, bound=bound):
                    assert recv_exact(sock, 4) == b"\x05\x02\x00\x02"
                    sock.sendall(b"\x05\x02")
                    assert recv_exact(sock, 2 + 4 + 1 + 6) == b"\x01\x04user\x06secret"
                    sock.sendall(b"\x01\x00")
                    assert recv_exact(sock, 10) == b"\x05\x01\x00\x01\x7f\x00\x00\x01" + struct.pack(">H", 9981)
                    sock.sendall(b"\x05\x00\x00" + bytes([atyp]) + bound + HEADER.pack(1000, 1, len(body), 0) + body)
                    serve_frames(sock, body, 1, preread=b"x")
                self.run_stub(TCP | SOCKS5, script, ["--proxy-user", "user", "--proxy-pass", "secret"], count=1)

    def test_socks5_without_authentication_goes_straight_to_connect(self):
        def script(sock):
            assert recv_exact(sock, 4) == b"\x05\x02\x00\x02"
            sock.sendall(b"\x05\x00")
            assert recv_exact(sock, 10)[:4] == b"\x05\x01\x00\x01"
            sock.sendall(b"\x05\x00\x00\x01" + b"\0" * 6)
            serve_frames(sock, body_of(), 2)
        self.run_stub(TCP | SOCKS5, script)

    def test_socks_refusals_fail_the_connection(self):
        cases = [
            (SOCKS5, [b"\x05\xff"]),                    # no acceptable method
            (SOCKS5, [b"\x05\x02", b"\x01\x01"]),       # wrong password
            (SOCKS5, [b"\x05\x00", b"\x05\x05\x00\x01" + b"\0" * 6]),  # connection refused by the destination
            (SOCKS4, [b"\x00\x5b" + b"\0" * 6]),        # request rejected (91)
        ]
        for kind, answers in cases:
            with self.subTest(kind=kind, answers=answers):
                def script(sock, answers=answers):
                    for a in answers:
                        sock.recv(512)
                        sock.sendall(a)
                self.run_stub(TCP | kind, script, ["--proxy-user", "u", "--proxy-pass", "p"], expect_ok=False)

    def test_socks4_request_bytes(self):
        def script(sock):
            assert recv_exact(sock, 9) == b"\x04\x01" + struct.pack(">H", 9981) + b"\x7f\x00\x00\x01\x00"
            sock.sendall(b"\x00\x5a" + b"\0" * 6)
            serve_frames(sock, body_of(), 2)
        self.run_stub(TCP | SOCKS4, script)

    def test_reply_lengths_beyond_the_cap_fail_the_command(self):
        def script(sock):
            recv_exact(sock, 16)
            sock.recv(65536)
            sock.sendall(HEADER.pack(1, 1, 0xFFFFFFFF, 0))
        stub = Stub(script)
        code, out = probe("--flags", TCP | DIRECT, "--host", "127.0.0.1", "--port", stub.port)
        stub.join()
        self.assertIn("command failed at 0", out)

    def test_a_path_record_does_not_connect(self):
        code, out = probe("--flags", PATH)
        self.assertIn("connect failed", out)


class RealPeers(unittest.TestCase):
    """The proxy matrix and the SOAP relay; 100 requests through each."""

    def check(self, args, count=100, size=300):
        code, out = probe(*args, count=count, size=size)
        self.assertEqual(code, 0, out)
        self.assertIn("commands ok %d" % count, out)
        return out

    def target(self, flags, port=None):
        return ["--flags", flags, "--host", "127.0.0.1", "--port", port or SERVER_PORT]

    def test_direct_and_local(self):
        self.check(self.target(TCP | DIRECT))
        self.check(["--flags", PIPE, "--pipe", r"\\.\pipe\qt\q"], size=100000)

    def test_tinyproxy_connect(self):
        self.check(self.target(TCP | HTTP) + ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["tinyproxy"]])
        # A port the proxy does not allow CONNECT to: it answers 403.
        code, out = probe(*(self.target(TCP | HTTP, port=SERVER_PORT + 1)
                            + ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["tinyproxy"]]))
        self.assertIn("connect failed", out)

    def test_dante_socks4_and_socks5(self):
        for kind in (SOCKS4, SOCKS5):
            with self.subTest(kind=kind):
                proxy = ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["danted"]]
                self.check(self.target(TCP | kind) + proxy)
                # A destination the proxy's rules refuse.
                code, out = probe(*(self.target(TCP | kind, port=PROXIES["tinyproxy"]) + proxy))
                self.assertIn("connect failed", out)

    def test_microsocks_user_and_password(self):
        proxy = ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["microsocks"], "--proxy-user", "qoruser"]
        self.check(self.target(TCP | SOCKS5) + proxy + ["--proxy-pass", "qorpass"])
        code, out = probe(*(self.target(TCP | SOCKS5) + proxy + ["--proxy-pass", "wrong"]))
        self.assertIn("connect failed", out)

    def soap_args(self):
        return ["--flags", SOAP | DIRECT, "--soap-host", "127.0.0.1", "--soap-port", PROXIES["relay"]]

    def test_soap_relay_session(self):
        Relay.calls.clear()
        out = self.check(self.soap_args(), count=20, size=5000)
        self.assertIn("wsdl while open 1", out)
        self.assertIn("wsdl after close 0", out)
        # open, 20 exchanges, close; every call with the right action, type and path
        self.assertEqual(len(Relay.calls), 22)
        self.assertTrue(all(ok for ok, _ in Relay.calls))
        self.assertEqual(Relay.calls[0][1], 8)
        self.assertEqual(Relay.calls[-1][1], 8)
        self.assertEqual(Relay.sessions, {})

    def test_soap_through_tinyproxy_and_a_relay_that_is_not_there(self):
        args = self.soap_args()
        args[1] = SOAP | HTTP
        Relay.via.clear()
        self.check(args + ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["tinyproxy"]], count=10)
        self.assertTrue(all("tinyproxy" in v for v in Relay.via), Relay.via)
        code, out = probe("--flags", SOAP | DIRECT, "--soap-host", "127.0.0.1", "--soap-port", free_port())
        self.assertIn("connect failed: Invoke[", out)
        self.assertFalse(os.listdir(os.path.join(HOME, "wsdl")))

    def test_soap_through_socks_stays_socks(self):
        args = self.soap_args()
        args[1] = SOAP | SOCKS5
        proxy = ["--proxy-host", "127.0.0.1", "--proxy-port", PROXIES["microsocks"], "--proxy-user", "qoruser"]
        self.check(args + proxy + ["--proxy-pass", "qorpass"], count=5)
        code, out = probe(*(args + proxy + ["--proxy-pass", "wrong"]))
        self.assertIn("connect failed: Invoke[", out)


PROXIES = {}
PROCS = []


def start_peers(work):
    global SERVER, SERVER_PORT
    SERVER = subprocess.Popen([os.path.join(BIN, "frame_test_server"), "--pipe", r"\\.\pipe\qt\q"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=dict(os.environ, QORSYS_HOME=HOME))
    SERVER_PORT = int(SERVER.stdout.readline().split()[1])

    proxies = Proxies(work)
    PROCS.append(proxies)
    proxies.tinyproxy([SERVER_PORT])
    proxies.danted(SERVER_PORT)
    proxies.microsocks("qoruser", "qorpass")
    proxies.wait()
    PROXIES.update(proxies.ports)

    relay = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Relay)
    PROXIES["relay"] = relay.server_address[1]
    threading.Thread(target=relay.serve_forever, daemon=True).start()


def main():
    global BIN, HOME
    BIN = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qvc", dir="/tmp")
    HOME = os.path.join(work, "home")
    os.makedirs(os.path.join(HOME, "wsdl"))
    try:
        start_peers(work)
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        for p in PROCS:
            p.stop()
        if SERVER:
            SERVER.stdin.close()
            SERVER.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

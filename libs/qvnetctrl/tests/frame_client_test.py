#!/usr/bin/python3
"""An independent client of the frame protocol (standard library only) against
frame_test_server, over TCP and over the local socket.

usage: frame_client_test.py PATH_TO_frame_test_server
"""
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

HEADER = struct.Struct("<IIII")  # token, command, raw length, compressed length
SERVER = None
PIPE_NAME = r"\\.\pipe\qt\q"

ECHO, REFUSE, SILENT, ZERO_TAIL, GENERATE, STATS, PEER = 1, 2, 3, 4, 5, 6, 7


class Closed(Exception):
    pass


class Conn:
    def __init__(self, transport):
        if transport == "tcp":
            self.sock = socket.create_connection(("127.0.0.1", SERVER.port), timeout=30)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        else:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect(SERVER.pipe_path)  # blocking: waits while the backlog is full
            self.sock.settimeout(30)
        self.token = 0

    def close(self):
        self.sock.close()

    def send_frame(self, command, body, compress=True, token=None, raw_len=None):
        wire, comp_len = body, 0
        if compress and body:
            wire = zlib.compress(body, 9)
            comp_len = len(wire)
        header = HEADER.pack(self.token if token is None else token, command,
                             len(body) if raw_len is None else raw_len, comp_len)
        self.sock.sendall(header + wire)

    def recv_exact(self, n):
        parts, got = [], 0
        while got < n:
            chunk = self.sock.recv(min(n - got, 1 << 20))
            if not chunk:
                raise Closed()
            parts.append(chunk)
            got += len(chunk)
        return b"".join(parts)

    def reply(self):
        token, command, raw_len, comp_len = HEADER.unpack(self.recv_exact(16))
        data = self.recv_exact(comp_len or raw_len)
        if comp_len:
            data = zlib.decompress(data)
        assert len(data) == raw_len, (len(data), raw_len)
        self.token = token
        return token, command, comp_len, data

    def exchange(self, command, body, compress=True):
        self.send_frame(command, body, compress)
        return self.reply()

    def closed_by_server(self, timeout=5.0):
        """True when the server ends the connection within timeout and sends nothing first."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(30)


class Server:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="qvt", dir="/tmp")
        env = dict(os.environ, QORSYS_HOME=self.home)
        self.proc = subprocess.Popen([sys.argv[1], "--pipe", PIPE_NAME], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        line = self.proc.stdout.readline().decode().split()
        assert line and line[0] == "ready", line
        self.port = int(line[1])
        self.pipe_path = os.path.join(self.home, "run", "qt", "q")

    def stop(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=60)

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stats(self, ticks=0):
        c = Conn("tcp")
        try:
            _, _, _, data = c.exchange(STATS, struct.pack("<I", ticks))
            return dict(zip(("live", "idle", "threads", "tick"), struct.unpack("<IIII", data)))
        finally:
            c.close()


def wait_for(pred, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.02)
    return pred()


TRANSPORTS = ("tcp", "local")


class FrameRules(unittest.TestCase):
    def test_tokens_chain_the_frames_of_a_connection(self):
        for t in TRANSPORTS:
            c = Conn(t)
            t1, cmd, _, data = c.exchange(ECHO, b"first")
            self.assertEqual((cmd, data), (ECHO, b"first"))
            self.assertNotEqual(t1, 0)
            t2, _, _, _ = c.exchange(ECHO, b"second")
            self.assertEqual(t2, t1 + 1)  # one process-wide counter, nothing else running
            c.close()

    def test_a_wrong_or_repeated_token_closes(self):
        for t in TRANSPORTS:
            c = Conn(t)
            c.send_frame(ECHO, b"x", token=7)  # the first request must carry 0
            self.assertTrue(c.closed_by_server())
            c = Conn(t)
            c.exchange(ECHO, b"x")
            c.send_frame(ECHO, b"x", token=0)  # repeats the old token
            self.assertTrue(c.closed_by_server())

    def test_reply_form_follows_the_request(self):
        body = b"compressible " * 1000
        for t in TRANSPORTS:
            c = Conn(t)
            _, _, comp, data = c.exchange(ECHO, body, compress=True)
            self.assertGreater(comp, 0)
            self.assertEqual(data, body)
            _, _, comp, data = c.exchange(ECHO, body, compress=False)
            self.assertEqual(comp, 0)
            self.assertEqual(data, body)
            # Random bytes do not shrink: the reply to a compressed request comes raw.
            _, _, comp, data = c.exchange(GENERATE, struct.pack("<II", 1 << 20, 1), compress=True)
            self.assertEqual(comp, 0)
            self.assertEqual(len(data), 1 << 20)
            c.close()

    def test_close_rules(self):
        body = b"abc" * 100
        cases = [
            ("unknown command", lambda c: c.send_frame(999, b"x")),
            ("command 0", lambda c: c.send_frame(0, b"x")),
            ("inflates to one byte less", lambda c: c.send_frame(ECHO, body, raw_len=len(body) + 1)),
            ("inflates to one byte more", lambda c: c.send_frame(ECHO, body, raw_len=len(body) - 1)),
            ("handler refuses", lambda c: c.send_frame(REFUSE, b"x")),
            ("empty body", lambda c: c.sock.sendall(HEADER.pack(0, ECHO, 0, 0))),
            ("not a zlib stream", lambda c: c.sock.sendall(HEADER.pack(0, ECHO, 10, 4) + b"junk")),
        ]
        for t in TRANSPORTS:
            for name, send in cases:
                with self.subTest(transport=t, case=name):
                    c = Conn(t)
                    send(c)
                    self.assertTrue(c.closed_by_server())

    def test_no_reply_leaves_the_token_behind(self):
        for t in TRANSPORTS:
            c = Conn(t)
            c.exchange(ECHO, b"x")
            c.send_frame(SILENT, b"x")
            c.send_frame(ECHO, b"x")  # still carries the token before the silent request
            self.assertTrue(c.closed_by_server())

    def test_short_bodies_read_zeros_up_to_the_row_size(self):
        for t in TRANSPORTS:
            c = Conn(t)
            # On fresh buffers, then on buffers that large bodies of either form have dirtied.
            for dirtied in (False, True):
                for compress in (False, True):
                    _, _, _, data = c.exchange(ZERO_TAIL, b"\x01" * 10, compress)
                    self.assertEqual(struct.unpack("<II", data), (0, 10), (t, dirtied, compress))
                    _, _, _, data = c.exchange(ECHO, b"\xff" * 70000, compress)  # dirty the buffers
            c.close()

    def test_huge_announced_lengths_close_without_allocating(self):
        before = SERVER.rss_kib()
        for t in TRANSPORTS:
            for raw, comp in ((0xFFFFFFFF, 0), (10, 0xFFFFFFFF), (0x7FFFFFFF, 100)):
                c = Conn(t)
                c.sock.sendall(HEADER.pack(0, ECHO, raw, comp))
                self.assertTrue(c.closed_by_server(), (raw, comp))
        self.assertLess(SERVER.rss_kib() - before, 64 * 1024)
        c = Conn("tcp")
        self.assertEqual(c.exchange(ECHO, b"still here")[3], b"still here")
        c.close()


class Lifecycle(unittest.TestCase):
    def test_idle_connections_close_after_three_minute_ticks(self):
        conns = [Conn(t) for t in TRANSPORTS]
        for c in conns:
            c.exchange(ECHO, b"x")
        time.sleep(0.2)  # the server notes its last activity just after sending
        SERVER.stats(ticks=3)
        for c in conns:
            self.assertFalse(c.closed_by_server(timeout=0.6))
        SERVER.stats(ticks=1)
        for c in conns:
            self.assertTrue(c.closed_by_server())

    def test_no_more_than_eight_idle_objects_are_kept(self):
        base = SERVER.stats()
        conns = [Conn(TRANSPORTS[i % 2]) for i in range(24)]
        for c in conns:
            c.exchange(ECHO, b"x")
        self.assertGreaterEqual(SERVER.stats()["live"], 25)
        for c in conns:
            c.close()
        # Eight are kept; the stats connection takes one of them while it asks.
        seen = []
        self.assertTrue(wait_for(lambda: seen.append(SERVER.stats()) or (seen[-1]["live"], seen[-1]["idle"]) == (1, 7)),
                        seen[-1:])
        self.assertTrue(all(s["idle"] <= 8 for s in seen), seen)
        # Threads of the objects beyond eight end with them: main thread, two listeners,
        # one thread per kept object, and whatever the runtime had at the start.
        extra = base["threads"] - 3 - base["live"] - base["idle"]
        self.assertTrue(wait_for(lambda: SERVER.stats()["threads"] <= 3 + 8 + extra), SERVER.stats())


class Load(unittest.TestCase):
    CLIENTS = 64
    REQUESTS = 200

    def test_many_clients_and_killed_replies(self):
        errors = []

        def client(transport, seed):
            rnd = random.Random(seed)
            try:
                c = Conn(transport)
                for i in range(self.REQUESTS):
                    body = bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 64))) * rnd.randint(1, 300)
                    _, cmd, _, data = c.exchange(ECHO, body, compress=rnd.random() < 0.5)
                    if data != body or cmd != ECHO:
                        errors.append("%s client %d request %d: wrong echo" % (transport, seed, i))
                        return
                c.close()
            except Exception as e:  # noqa: BLE001 - any failure of a served client is the finding
                errors.append("%s client %d: %r" % (transport, seed, e))

        def killer(transport, seed):
            rnd = random.Random(seed)
            for _ in range(10):
                try:
                    c = Conn(transport)
                    c.send_frame(GENERATE, struct.pack("<II", 4 << 20, rnd.randint(0, 1)), compress=False)
                    c.recv_exact(rnd.randint(1, 200000))
                    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    c.close()  # reset in the middle of the reply
                except Exception as e:  # noqa: BLE001
                    errors.append("killer %s %d: %r" % (transport, seed, e))

        threads = []
        for i in range(self.CLIENTS):
            for t in TRANSPORTS:
                threads.append(threading.Thread(target=client, args=(t, i * 2 + (t == "tcp"))))
        for i in range(8):
            threads.append(threading.Thread(target=killer, args=(TRANSPORTS[i % 2], 1000 + i)))
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        self.assertEqual(errors, [])
        self.assertTrue(wait_for(lambda: SERVER.stats()["live"] == 1))


def main():
    global SERVER
    import warnings
    warnings.simplefilter("ignore", ResourceWarning)  # sockets the server closed are left to the collector
    SERVER = Server()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        code = SERVER.stop()
    ok = result.wasSuccessful() and code == 0
    if code != 0:
        print("server exited with %d" % code)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

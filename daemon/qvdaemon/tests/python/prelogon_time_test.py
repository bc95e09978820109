#!/usr/bin/python3
"""A trickle cannot keep the TCP port closed: 1,024 connections from 16
loopback addresses (64 each, every limit on connections not logged on full)
each send one frame a stranger may send, then drip a byte of the next now and
then, and reconnect whenever the daemon closes them. Meanwhile a console logs
on over TCP from another address, again and again: each logon gets in, and
every dripping connection is closed within its time before logon, whatever
it sends.

Time is scaled by the settings: [network] prelogon_ms=3000 and a drip every
0.5 s stand for the built-in 30 s and a drip every 30 s (the run by hand with
the built-in values and logons at 60, 120 and 180 s is DRIP_SECONDS=30
PRELOGON_MS=30000 CHECK_AT=60,120,180).

usage: prelogon_time_test.py PATH_TO_cmd_test_host
"""
import os
import select
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
import qvwire  # noqa: E402
from qvwire import console_logon  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
ADDRESSES, PER_ADDRESS = 16, 64
DRIP_SECONDS = float(os.environ.get("DRIP_SECONDS", "0.5"))
PRELOGON_MS = int(os.environ.get("PRELOGON_MS", "3000"))
CHECK_AT = [float(t) for t in os.environ.get("CHECK_AT", "4,8,12").split(",")]
HEADER = struct.Struct("<IIII")
# How many times its time before logon a dripper may take to be seen closed.
CLOSED_WITHIN = 20


class Dripper:
    """One attacking connection: a refused file-service listing (3224, answered 209 before any logon),
    then one byte of a further header every drip."""

    def __init__(self, source, port, first=True):
        self.source, self.port, self.first = source, port, first
        self.opened_at = time.time()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.bind((source, 0))
        self.sock.settimeout(10)
        self.sock.connect(("127.0.0.1", port))
        body = qvwire.file_path("/")
        self.sock.sendall(HEADER.pack(0, 3224, len(body), 0) + body)
        self.sock.setblocking(False)
        self.sent = 0

    def drip(self):
        # Never a whole header: only the time before logon may close it.
        if self.sent < HEADER.size - 1:
            try:
                self.sock.send(HEADER.pack(1, 3224, 4, 0)[self.sent:self.sent + 1])
            except OSError:
                pass
            self.sent += 1

    def closed(self):
        """True once the daemon closed it (the reply to 3224 is read and dropped)."""
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return True
        except BlockingIOError:
            return False
        except OSError:
            return True


class TrickleAgainstTheTcpPort(unittest.TestCase):
    def test_a_console_logs_on_over_tcp_while_a_thousand_connections_drip(self):
        host = logon_guard_test.Host(HOST_PROGRAM, "[network]\nprelogon_ms=%d\n" % PRELOGON_MS)
        drippers = []
        try:
            sources = ["127.0.0.%d" % (10 + n) for n in range(ADDRESSES)]
            for source in sources:
                for _ in range(PER_ADDRESS):
                    drippers.append(Dripper(source, host.port))
            start = time.time()
            lived = []  # seconds each first-generation dripper was kept
            checks = list(CHECK_AT)
            results = []
            next_drip = start
            while checks:
                now = time.time()
                if now >= next_drip:
                    for d in drippers:
                        d.drip()
                    next_drip = now + DRIP_SECONDS
                # The attacker keeps all 1,024 places taken: a closed one is opened again at once.
                for i, d in enumerate(drippers):
                    if d.sock.fileno() >= 0:
                        if not d.closed():
                            continue
                        if d.first:
                            lived.append(now - d.opened_at)
                        d.sock.close()
                    try:
                        drippers[i] = Dripper(d.source, host.port, first=False)
                    except OSError:
                        pass  # tried again on the next pass
                if now - start >= checks[0]:
                    checks.pop(0)
                    try:
                        with host.tcp("127.0.0.200") as c:
                            results.append(console_logon(c, ADMIN, ADMIN_PASSWORD).result)
                    except (qvwire.Closed, OSError) as e:
                        results.append(repr(e))
                select.select([], [], [], 0.05)
            self.assertEqual(results, [0] * len(CHECK_AT), "console logons over TCP during the trickle")
            # Every first-generation dripper is closed by its time before logon. This loop
            # sees a close only when it gets round to it, later on a busy machine: the
            # bound is a generous multiple of that time, still far below the idle rule's
            # minutes, the only other rule that would close a dripper at all.
            bound = CLOSED_WITHIN * PRELOGON_MS / 1000.0
            while any(d.first and d.sock.fileno() >= 0 for d in drippers) and time.time() - start < bound:
                for d in drippers:
                    if d.first and d.sock.fileno() >= 0 and d.closed():
                        lived.append(time.time() - d.opened_at)
                        d.sock.close()
                select.select([], [], [], 0.05)
            self.assertEqual(len(lived), ADDRESSES * PER_ADDRESS, "drippers the daemon closed")
            self.assertLess(max(lived), bound)
        finally:
            for d in drippers:
                d.sock.close()
            host.stop()


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

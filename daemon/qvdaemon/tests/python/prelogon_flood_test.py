#!/usr/bin/python3
"""A flood of wrong logons cannot exhaust the daemon. The daemon runs with
[network] max_prelogon_connections=64 and a descriptor limit of 512; 512
loopback addresses open connections as fast as the daemon takes them, each
sending one wrong console logon: most close at once, some stay open (so
connections are closed to make room while their logons wait for their turn
or sleep their failure delay). Meanwhile:
- the daemon's threads and open descriptors are sampled: neither passes what
  the connections not logged on may hold (the cap, the idle sessions, the
  few being closed) over what the idle daemon held;
- a console logs on over TCP from an address of its own that logged on
  before the flood, and saves a setting
  (config/system.ini) and a new system user (config/system/<name>.ini): both
  files say what was saved;
- a console on an address new to the account, of a /24 the flood does not
  use, logs on: the flood has braked the account, so his logon waits his
  prefix's turn in its line (a few spacings of at most 8 s) while the flood
  goes on; the flood's newcomers close the oldest of their own crowded /24s,
  not his waiting connection. A wait that runs out (15 s) refuses him
  unchecked and his prefix keeps its place: he tries again, as a user would,
  up to NEWCOMER_TRIES times. The flood lasts until he is through or out of tries;
and after the flood a right logon gets in within a generous multiple of the
10 s that is promised (the time is printed).

Two more cases: with no cap of its own in the way and a descriptor limit of
256, held connections never take the descriptors the daemon saves its files
with; and a stop while a thousand logons wait for their turn (and more keep
coming) ends every session thread, cleanly (the ASan build reports nothing),
none left behind (the daemon says so when one is), within a generous multiple of
the 10 s a stop is promised to take.

The attack's length and rate are scaled for the suite (FLOOD_SECONDS=12);
the run by hand is FLOOD_SECONDS=30.

usage: prelogon_flood_test.py PATH_TO_cmd_test_host
"""
import collections
import os
import resource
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
CAP = 64
DESCRIPTOR_LIMIT = 512
FLOOD_SECONDS = float(os.environ.get("FLOOD_SECONDS", "12"))
SENDERS = 4
HELD_OPEN = 200  # connections the attacker keeps open at a time (every fourth one)
# Threads and descriptors the connections not logged on may add to the idle
# daemon: the cap, the idle sessions kept with their threads, the 16 being
# closed, and a margin for threads that are ending and the test's consoles;
# far below what one per attacking connection makes.
ALLOWANCE = CAP + 8 + 16 + 40
AFTER_FLOOD_BOUND = 30.0  # seconds: three times the 10 s promised
STOP_BOUND = 90.0  # seconds: many times the 10 s a stop is promised to take, for a loaded machine
WAITING = 1000  # logons waiting for their turn when the stop comes
STALL_BOUND = 30.0  # seconds a count the test waits for may stand still before the wait gives up
TAKE_BOUND = 200.0  # seconds: the outer bound of such a wait, a safety net only
NEWCOMER_ADDRESS = "127.0.7.10"  # never logged on; its /24 is not the flood's (127.1.x.x)
NEWCOMER_TRIES = 4  # one turn of each waiting prefix (3 x at most 8 s) fits in two waits of 15 s; a margin
NEWCOMER_STARTS = FLOOD_SECONDS / 4  # the account is braked by then, its spacing grown
HEADER = struct.Struct("<IIII")
WRONG_LOGON = HEADER.pack(0, 3001, 184, 0) + qvwire.logon_block(ADMIN, "wrong")


def attacker_addresses():
    return ["127.1.%d.%d" % (n // 250, n % 250 + 1) for n in range(512)]


class Daemon:
    """cmd_test_host in a fresh install folder, with a lowered descriptor limit."""

    def __init__(self, program, settings, descriptors=DESCRIPTOR_LIMIT):
        self.home = tempfile.mkdtemp(prefix="qvf", dir="/tmp") + "/"
        os.makedirs(self.home + "config")
        with open(self.home + "config/settings.ini", "w") as f:
            f.write(settings)

        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

        self.stderr = open(self.home + "stderr.txt", "wb")
        self.proc = subprocess.Popen([program, self.home, "--port", "0"], stdout=subprocess.PIPE,
                                     stderr=self.stderr, stdin=subprocess.DEVNULL, preexec_fn=limit)
        words = self.proc.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "ready":
            raise RuntimeError("test host did not start: %r" % words)
        self.port = int(words[1])
        self.pipe = words[2]

    def counts(self):
        """(threads, open descriptors) of the daemon now."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
        return threads, len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def stop(self):
        """SIGTERM; the exit code, whether it ended within STOP_BOUND, and what it wrote to stderr."""
        self.proc.send_signal(signal.SIGTERM)
        ended = True
        try:
            self.proc.wait(timeout=STOP_BOUND)
        except subprocess.TimeoutExpired:
            ended = False
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()
        with open(self.home + "stderr.txt", encoding="latin-1") as f:
            errors = f.read()
        shutil.rmtree(self.home, ignore_errors=True)
        return self.proc.returncode, ended, errors


class Flood:
    """Senders that connect from the attacker's addresses, send a wrong logon and close (or hold)."""

    def __init__(self, port, addresses=None):
        self.port = port
        self.addresses = addresses or attacker_addresses()
        self.stop = threading.Event()
        self.sent = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.send, args=(n,)) for n in range(SENDERS)]

    def send(self, n):
        addresses = self.addresses[n::SENDERS]
        held = collections.deque()
        i = 0
        while not self.stop.is_set():
            s = socket.socket()
            try:
                s.bind((addresses[i % len(addresses)], 0))
                s.settimeout(0.5)
                s.connect(("127.0.0.1", self.port))
                s.sendall(WRONG_LOGON)
            except OSError:
                s.close()
                continue
            finally:
                i += 1
            with self.lock:
                self.sent += 1
            if i % 4 == 0:
                held.append(s)
                if len(held) > HELD_OPEN // SENDERS:
                    held.popleft().close()
            else:
                s.close()
        for s in held:
            s.close()

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


def wait_while_growing(count, target):
    """Waits until count() reaches target, for as long as it still grows: a loaded machine is slow
    but moves on. Gives up once the count has stood still for STALL_BOUND seconds, or at TAKE_BOUND;
    returns the highest count seen."""
    began = grew = time.monotonic()
    highest = count()
    while highest < target:
        time.sleep(0.1)
        now, seen = time.monotonic(), count()
        if seen > highest:
            highest, grew = seen, now
        elif now - grew > STALL_BOUND or now - began > TAKE_BOUND:
            break
    return highest


def right_logon(daemon, source):
    with Conn(("127.0.0.1", daemon.port), source=source, timeout=20) as c:
        return console_logon(c, ADMIN, ADMIN_PASSWORD).result


def newcomer_logons(daemon, results):
    """The right logon from an address new to the account, tried again after a refusal or a close;
    each try's answer (or what ended it) and the seconds it took."""
    while len(results) < NEWCOMER_TRIES and [r for r, _ in results[-1:]] != [0]:
        began = time.monotonic()
        try:
            answer = right_logon(daemon, NEWCOMER_ADDRESS)
        except (qvwire.Closed, OSError) as e:
            answer = repr(e)
        results.append((answer, time.monotonic() - began))


class FloodOfWrongLogons(unittest.TestCase):
    def test_the_daemon_holds_its_bounds_and_its_files_under_a_flood(self):
        resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
        daemon = Daemon(HOST_PROGRAM, "[logon]\nfailure_delay_ms=1000\n[network]\nmax_prelogon_connections=%d\n"
                        % CAP)
        try:
            with Conn(daemon.pipe) as c:  # the pipe is there; the idle daemon is measured after it
                self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
            # The consoles' addresses logged on before the flood: familiar to the account, they are
            # never braked (an address new to it waits in the braked account's line: the newcomer below).
            for source in ("127.0.0.200", "127.0.0.202"):
                self.assertEqual(right_logon(daemon, source), 0)
            time.sleep(0.5)
            idle_threads, idle_fds = daemon.counts()
            peak_threads, peak_fds = idle_threads, idle_fds
            during, saved, newcomer = [], [], []
            newcomer_thread = threading.Thread(target=newcomer_logons, args=(daemon, newcomer))
            with Flood(daemon.port) as flood:
                start = time.monotonic()
                while time.monotonic() - start < FLOOD_SECONDS or newcomer_thread.is_alive():
                    threads, fds = daemon.counts()
                    peak_threads, peak_fds = max(peak_threads, threads), max(peak_fds, fds)
                    elapsed = time.monotonic() - start
                    if not newcomer_thread.ident and elapsed > NEWCOMER_STARTS:
                        newcomer_thread.start()
                    if not during and elapsed > FLOOD_SECONDS / 2:
                        try:
                            during.append(right_logon(daemon, "127.0.0.200"))
                        except (qvwire.Closed, OSError) as e:
                            during.append(repr(e))
                    if not saved and elapsed > FLOOD_SECONDS * 0.6:
                        saved.append(self.save_settings(daemon))
                    time.sleep(0.05)
                sent = flood.sent
            flood_end = time.monotonic()
            after = None
            while after is None and time.monotonic() - flood_end < AFTER_FLOOD_BOUND:
                try:
                    if right_logon(daemon, "127.0.0.201") == 0:
                        after = time.monotonic() - flood_end
                except (qvwire.Closed, OSError):
                    time.sleep(0.2)
            print("\nflood: %d connections in %.0f s; peak threads %d (idle %d), peak descriptors %d (idle %d); "
                  "right logon after the flood in %s s; newcomer's tries %s" % (
                      sent, flood_end - start, peak_threads, idle_threads, peak_fds, idle_fds,
                      "%.2f" % after if after is not None else "-",
                      ", ".join("%s in %.1f s" % (r, t) for r, t in newcomer)),
                  file=sys.stderr)
            self.assertGreater(sent, CAP * 10, "the flood sent far more connections than the cap")
            self.assertLessEqual(peak_threads, idle_threads + ALLOWANCE, "threads during the flood")
            self.assertLessEqual(peak_fds, idle_fds + ALLOWANCE, "descriptors during the flood")
            self.assertEqual(during, [0], "a right logon over TCP during the flood")
            self.assertEqual(saved, [(0, 0)], "a setting and a system user saved during the flood")
            self.assertEqual([r for r, _ in newcomer][-1:], [0],
                             "a right logon from a new address during the flood, within %d tries" % NEWCOMER_TRIES)
            with open(daemon.home + "config/system.ini", encoding="latin-1") as f:
                self.assertIn("loginfo=77|", f.read())
            with open(daemon.home + "config/system/victim.ini", encoding="latin-1") as f:
                self.assertIn("access=99991231|", f.read())
            self.assertIsNotNone(after, "a right logon within %d s of the flood's end" % AFTER_FLOOD_BOUND)
        finally:
            daemon.stop()

    @staticmethod
    def save_settings(daemon):
        """Over TCP from a console's own address: the log retention set to 77 days, and a new system user."""
        try:
            with Conn(("127.0.0.1", daemon.port), source="127.0.0.202", timeout=20) as c:
                if console_logon(c, ADMIN, ADMIN_PASSWORD).result != 0:
                    return "logon refused"
                return FloodOfWrongLogons.save_over(c)
        except (qvwire.Closed, OSError) as e:
            return repr(e)

    @staticmethod
    def save_over(c):
        """On a console's connection: the results of saving the settings and of a new system user."""
        settings = bytearray(c.call(3002, struct.pack("<I", 0)))
        struct.pack_into("<I", settings, 4 + 146, 77)  # logKeep
        code = struct.unpack("<I", c.call(3003, bytes(settings)))[0]
        record = bytearray(1875)
        struct.pack_into("<I", record, 12, 99991231)
        record[16:80] = qvwire.fixed("victim", 64)
        record[80:144] = qvwire.fixed("pw-victim", 64)
        created = struct.unpack_from("<I", c.call(3005, struct.pack("<I", 0) + bytes(record)))[0]
        return code, created


class DescriptorReserve(unittest.TestCase):
    def test_connections_never_take_the_descriptors_the_daemon_saves_with(self):
        # No cap of its own stands in the way: the connections alone would take every descriptor.
        daemon = Daemon(HOST_PROGRAM, "[network]\nmax_prelogon_connections=4096\n", descriptors=256)
        held = []
        try:
            for n in range(400):
                s = socket.socket()
                try:
                    s.bind(("127.3.%d.%d" % (n // 200, n % 200 + 1), 0))
                    s.settimeout(5)
                    s.connect(("127.0.0.1", daemon.port))
                except OSError:
                    s.close()
                    continue
                held.append(s)
            self.assertGreater(len(held), 256, "connections the test holds open")
            # Until the daemon has taken what it takes (its count stays put a while).
            fds, same = daemon.counts()[1], 0
            while same < 5:
                time.sleep(0.1)
                now = daemon.counts()[1]
                same, fds = (same + 1 if now == fds else 0), now
            self.assertLessEqual(fds, 256 - 32, "descriptors the connections left the daemon")
            # The console on the local socket saves a setting and a new system user.
            with Conn(daemon.pipe) as c:
                self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
                self.assertEqual(FloodOfWrongLogons.save_over(c), (0, 0))
            with open(daemon.home + "config/system.ini", encoding="latin-1") as f:
                self.assertIn("loginfo=77|", f.read())
            with open(daemon.home + "config/system/victim.ini", encoding="latin-1") as f:
                self.assertIn("access=99991231|", f.read())
        finally:
            for s in held:
                s.close()
            daemon.stop()


class StopDuringWaitingLogons(unittest.TestCase):
    def test_a_stop_during_a_thousand_waiting_logons_ends_cleanly_and_in_time(self):
        # Room for every waiting connection: only the stop is tested here.
        daemon = Daemon(HOST_PROGRAM, "[logon]\nfailure_delay_ms=1000\n[network]\nmax_prelogon_connections=4096\n",
                        descriptors=4096)
        held = []
        stopped = None
        try:
            addresses = ["127.2.0.%d" % n for n in range(1, 41)]
            # One failed logon from each: the account is braked, so from now on every
            # logon of these addresses to it waits for its turn (up to 15 s).
            failures = [threading.Thread(target=self.fail_once, args=(daemon, a)) for a in addresses]
            for t in failures:
                t.start()
            for t in failures:
                t.join()
            # Each from a /24 of its own: a braked account's line has one waiting place per prefix.
            for n in range(WAITING):
                s = socket.create_connection(("127.0.0.1", daemon.port), timeout=60,
                                             source_address=("127.%d.%d.1" % (4 + n // 256, n % 256), 0))
                s.sendall(WRONG_LOGON)
                held.append(s)
            # Until the daemon has taken them all (each is a thread), however slowly a busy machine does.
            taking = time.monotonic()
            waiting_threads = wait_while_growing(lambda: daemon.counts()[0], WAITING)
            taken = time.monotonic() - taking
            self.assertGreaterEqual(waiting_threads, WAITING, "threads of the waiting logons")
            # More keep coming while the stop runs: their logons must not wait either.
            with Flood(daemon.port, addresses):
                time.sleep(0.3)
                began = time.monotonic()
                stopped = daemon.stop()
                print("\nstop with %d session threads (taken in %.1f s): %.2f s" % (
                    waiting_threads, taken, time.monotonic() - began), file=sys.stderr)
        finally:
            for s in held:
                s.close()
            if stopped is None:
                daemon.stop()
        code, ended, errors = stopped
        self.assertTrue(ended, "the stop ended within %d s" % STOP_BOUND)
        self.assertNotIn("Sanitizer", errors)
        self.assertNotIn("still running after the stop", errors, "every session thread ended within the stop")
        self.assertEqual(code, 0, errors[-2000:])

    @staticmethod
    def fail_once(daemon, source):
        with Conn(("127.0.0.1", daemon.port), source=source, timeout=30) as c:
            console_logon(c, ADMIN, "wrong")


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

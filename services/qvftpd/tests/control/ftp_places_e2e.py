#!/usr/bin/python3
"""The places of an FTP domain and the time before logon, against domains that
ftp_harness runs, with raw control connections (exact reply texts). Each
127.0.0.x is an address of its own to the server.

- Silent connections never keep a user out: a newcomer closes the oldest
  connection of the domain that has not logged on when maxonline is reached,
  and one address at its share of waiting places closes its own oldest; only
  logged-on sessions filling every place refuse a newcomer.
- A connection closed to make room, and every session of a domain that
  stops, ends its failure delay and its thread at once (threads of the
  harness counted in /proc).
- The time between USER and PASS is bounded by the domain's idle minutes
  alone.
- An address the domain's IP rules refuse is refused before the places are
  looked at: it closes no waiting connection of a full domain.
- Address rules of the domain and of a group are judged before the
  password: a wrong and a right password get the same refusal; twelve of a
  user's rule refusals lock nothing, so once the rule goes the right
  password logs on from that address at once.

Usage: ftp_places_e2e.py <path of ftp_harness> [Class[.test] ...]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

HARNESS = sys.argv[1]
INCORRECT = "530 user name or password incorrect."
IP_DENIED = "530 ip address denied."
OVER_MAX = "421 too many users are connected,try again later."
LOCKOUT_LINE = "failed logons to this account within 10 minutes"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvsockets import closed_by_peer  # noqa: E402


class Ftp:
    """A control connection from a source address; replies as sent, without the final CR LF."""

    def __init__(self, port, source="127.0.0.1"):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.f = self.s.makefile("rb")
        self.greeting = self.reply()

    def reply(self):
        line = self.f.readline()
        return line.decode("latin-1")[:-2] if line else None

    def send(self, text):
        self.s.sendall((text + "\r\n").encode("latin-1"))

    def cmd(self, text):
        self.send(text)
        return self.reply()

    def login(self, user, password):
        r = self.cmd("USER " + user)
        return self.cmd("PASS " + password) if r.startswith("331") else r

    def closed(self, wait=5.0):
        """True when the server closes the connection within wait seconds."""
        return closed_by_peer(self.s, wait)

    def close(self):
        self.f.close()
        self.s.close()


class Harness:
    def __init__(self, setup, settings):
        self.root = tempfile.mkdtemp(prefix="qfp", dir="/tmp")
        os.chmod(self.root, 0o755)
        self.install = self.root + "/i/"
        self.home = self.root + "/home"
        os.makedirs(self.home)
        self.ports = {}
        for name in set(line.split()[1].rstrip("]") for line in setup.splitlines() if line.startswith("[domain ")):
            self.ports[name] = free_port()
        path = self.root + "/setup.txt"
        with open(path, "w") as f:
            f.write(setup.format(home=self.home, **{"port_" + n: p for n, p in self.ports.items()}))
        subprocess.run([HARNESS, "--setup", self.install, path], check=True)
        with open(self.install + "config/settings.ini", "w") as f:
            f.write(settings)
        self.p = subprocess.Popen([HARNESS, self.install], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        for _ in self.ports:
            word = self.p.stdout.readline().split()
            assert word and word[0] == "ready", word

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def apply(self, text):
        """Changes the running domains as a set-up file of text says."""
        path = self.root + "/change.txt"
        with open(path, "w") as f:
            f.write(text.format(home=self.home))
        assert self.send("setup " + path) == "done"

    def log(self, domain):
        assert self.send("flush") == "flushed"
        with open(self.install + "ftpdomains/%s/loginfo/%s.log" % (domain, time.strftime("%Y%m%d")),
                  encoding="latin-1") as f:
            return f.read()

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.p.pid))

    def wait_threads(self, count, seconds=20):
        """The harness's thread count once it is count, or the last seen after seconds (a session
        stop is promised within 3 s; a failure delay not cut short lasts 60 s here)."""
        until = time.monotonic() + seconds
        while True:
            now = self.threads()
            if now == count or time.monotonic() > until:
                return now
            time.sleep(0.1)

    def stop(self):
        self.p.terminate()
        self.p.wait(timeout=60)
        shutil.rmtree(self.root, ignore_errors=True)


USERS = """
[user {domain} amy]
password=a
home={{home}}|0x808
"""


class Places(unittest.TestCase):
    """Who a domain's places go to."""

    @classmethod
    def setUpClass(cls):
        cls.h = Harness("""
[domain full]
port={port_full}
bind=127.0.0.1
maxonline=20
[domain pair]
port={port_pair}
bind=127.0.0.1
maxonline=2
[domain share]
port={port_share}
bind=127.0.0.1
""" + "".join(USERS.format(domain=d) for d in ("full", "pair", "share")),
            "[logon]\nfailure_delay_ms=50\n[ftp]\nmax_prelogon_per_address=24\n")

    @classmethod
    def tearDownClass(cls):
        cls.h.stop()

    def test_silent_connections_keep_no_user_out_of_a_full_domain(self):
        port = self.h.ports["full"]
        silent = [Ftp(port, "127.0.0.2") for _ in range(20)]
        self.assertEqual([c.greeting[:3] for c in silent], ["220"] * 20)
        rows = [
            # (who comes, the silent connection that makes room)
            ("127.0.0.3", 0),  # another address
            ("127.0.0.2", 1),  # the crowd's own address: its own oldest goes
        ]
        logged = []
        for source, oldest in rows:
            c = Ftp(port, source)
            self.assertEqual(c.greeting[:3], "220", source)
            self.assertEqual(c.login("amy", "a")[:3], "230", source)
            self.assertTrue(silent[oldest].closed(), "the oldest connection not logged on made room")
            logged.append(c)
        for c in silent[2:]:
            self.assertEqual(c.cmd("USER amy"), "331 password required for amy", "the newer ones stay")
        self.assertIn("more closed to make room (maxonline)", self.h.log("full"))
        for c in silent + logged:
            c.close()

    def test_logged_on_sessions_are_never_closed_for_room(self):
        port = self.h.ports["pair"]
        logged = [Ftp(port, "127.0.0.4") for _ in range(2)]
        for c in logged:
            self.assertEqual(c.login("amy", "a")[:3], "230")
        late = Ftp(port, "127.0.0.5")
        self.assertEqual(late.greeting, OVER_MAX)
        self.assertTrue(late.closed())
        self.assertEqual([c.cmd("NOOP") for c in logged], ["200 OK"] * 2)
        for c in logged + [late]:
            c.close()

    def test_an_address_at_its_share_closes_its_own_oldest(self):
        port = self.h.ports["share"]
        other = Ftp(port, "127.0.0.7")  # waits longest of all
        crowd = [Ftp(port, "127.0.0.6") for _ in range(24)]
        newcomer = Ftp(port, "127.0.0.6")
        self.assertEqual(newcomer.greeting[:3], "220")
        self.assertTrue(crowd[0].closed(), "the address's own oldest made room")
        self.assertEqual(other.cmd("USER amy"), "331 password required for amy", "another address keeps its place")
        self.assertEqual(crowd[1].cmd("USER amy"), "331 password required for amy")
        self.assertEqual(newcomer.login("amy", "a")[:3], "230")
        self.assertIn("([ftp] max_prelogon_per_address)", self.h.log("share"))
        for c in crowd + [other, newcomer]:
            c.close()


class RefusedAddresses(unittest.TestCase):
    """An address that the domain's IP rules refuse gets its refusal before the domain's places
    are looked at: it closes no one's waiting connection, however full the domain and however
    silent its connections. The harness's clock is moved on so that both waiting connections
    are silent long enough for a newcomer the rules let in to close one."""

    @classmethod
    def setUpClass(cls):
        ruled = """
[domain {name}]
port={{port_{name}}}
bind=127.0.0.1
maxonline=2
ip=0 0 0 235959 0 127.0.9.*
"""
        cls.h = Harness("".join(ruled.format(name=d) for d in ("refusing", "admitting"))
                        + "".join(USERS.format(domain=d) for d in ("refusing", "admitting")),
                        "[logon]\nfailure_delay_ms=50\n")

    @classmethod
    def tearDownClass(cls):
        cls.h.stop()

    def test_a_refused_address_closes_no_waiting_connection(self):
        rows = [  # (domain, who comes to the full domain, his greeting, whether the oldest waiting one goes)
            ("refusing", "127.0.9.1", "421 ip address denied.", False),
            ("admitting", "127.0.0.12", "220", True),
        ]
        for domain, source, greeting, room in rows:
            with self.subTest(source):
                port = self.h.ports[domain]
                waiting = [Ftp(port, "127.0.0.10"), Ftp(port, "127.0.0.11")]
                self.assertEqual([c.greeting[:3] for c in waiting], ["220"] * 2)
                self.assertTrue(self.h.send("clock +10").startswith("clock"))  # both silent for 10 s
                comer = Ftp(port, source)
                self.assertEqual(comer.greeting[:len(greeting)], greeting)
                if room:
                    self.assertTrue(waiting[0].closed(), "the oldest waiting connection made room")
                    self.assertEqual(comer.cmd("USER amy"), "331 password required for amy")
                else:
                    self.assertTrue(comer.closed(), "refused")
                    self.assertEqual(waiting[0].cmd("USER amy"), "331 password required for amy",
                                     "the oldest waiting connection keeps its place")
                self.assertEqual(waiting[1].cmd("USER amy"), "331 password required for amy")
                for c in waiting + [comer]:
                    c.close()


class Stops(unittest.TestCase):
    """A failed logon's delay lasts 60 s here: a session closed for room, or by its domain's
    stop, must end it at once, or its thread outlives the close."""

    def setUp(self):
        # A harness of each check's own: a thread left over by one check would skew the next's count.
        self.h = Harness("""
[domain slow]
port={port_slow}
bind=127.0.0.1
maxonline=2
""" + USERS.format(domain="slow"), "[logon]\nfailure_delay_ms=60000\n")

    def tearDown(self):
        self.h.stop()

    def guessing(self, port):
        """A connection whose wrong password sits in the failure delay (or is about to)."""
        c = Ftp(port)
        self.assertEqual(c.cmd("USER amy"), "331 password required for amy")
        c.send("PASS wrong")
        return c

    def test_a_session_closed_for_room_ends_its_delay_and_thread(self):
        h, port = self.h, self.h.ports["slow"]
        base = h.threads()
        guessing = self.guessing(port)
        silent = Ftp(port)
        self.assertEqual(h.wait_threads(base + 2), base + 2)
        newcomer = Ftp(port)  # the domain is full: the guessing one waited longest
        self.assertEqual(newcomer.greeting[:3], "220")
        self.assertTrue(guessing.closed())
        self.assertEqual(h.wait_threads(base + 2), base + 2, "the closed session's thread ended")
        for c in (guessing, silent, newcomer):
            c.close()
        self.assertEqual(h.wait_threads(base), base)

    def test_a_stop_ends_every_session_also_those_accepted_meanwhile(self):
        h, port = self.h, self.h.ports["slow"]
        base = h.threads()
        sessions = [self.guessing(port) for _ in range(2)]
        self.assertEqual(h.wait_threads(base + 2), base + 2)
        stopping = threading.Event()
        comers = []

        def keep_coming():
            while not stopping.is_set():
                try:
                    c = Ftp(port)
                    comers.append(c)
                    if c.greeting and c.greeting.startswith("220") and c.cmd("USER amy"):
                        c.send("PASS wrong")
                except OSError:
                    time.sleep(0.01)

        t = threading.Thread(target=keep_coming)
        t.start()
        time.sleep(0.3)
        try:
            self.assertEqual(h.send("stop slow"), "stopped")
        finally:
            stopping.set()
            t.join()
        self.assertEqual(h.wait_threads(base - 1), base - 1, "no session thread outlives the stop")
        for c in sessions + comers:
            c.close()


class TimeBeforeLogon(unittest.TestCase):
    """The domain's idle minutes (active=1 here) are the only clock of a connection waiting for its
    logon. prelogon_ms is set low as older installs may carry it; it closes nobody."""

    @classmethod
    def setUpClass(cls):
        cls.h = Harness("""
[domain idle]
port={port_idle}
bind=127.0.0.1
active=1
""" + USERS.format(domain="idle"), "[logon]\nfailure_delay_ms=50\n[ftp]\nprelogon_ms=2000\n")

    @classmethod
    def tearDownClass(cls):
        cls.h.stop()

    def test_pass_long_after_user_is_checked_and_idle_time_still_closes(self):
        h, port = self.h, self.h.ports["idle"]
        right, wrong = Ftp(port), Ftp(port)
        for c in (right, wrong):
            self.assertEqual(c.cmd("USER amy"), "331 password required for amy")
        time.sleep(3)  # longer than prelogon_ms
        self.assertTrue(h.send("clock +40").startswith("clock"))  # 43 s after USER, within the idle minute
        self.assertEqual(right.cmd("PASS a"), "230 qor ftp server v1.1 for winsock ready...")
        self.assertEqual(wrong.cmd("PASS b"), INCORRECT, "checked, not closed")
        # Greeted and silent since (its time stamp is set before the greeting; a command's is
        # set after its reply, which a clock moved at once could outrun).
        silent = Ftp(port)
        self.assertEqual(silent.greeting[:3], "220")
        self.assertTrue(h.send("clock +70").startswith("clock"))
        self.assertTrue(silent.closed(), "silent for 70 s with active = 1: closed before its logon too")
        for c in (right, wrong, silent):
            c.close()


class AddressRules(unittest.TestCase):
    """The address rules of the domain, of the user's groups and of the user come before the
    password."""

    @classmethod
    def setUpClass(cls):
        cls.h = Harness("""
[domain rules]
port={port_rules}
bind=127.0.0.1
[group rules gate]
ip=0 0 0 235959 0 127.0.0.3*
[user rules plain]
password=Right1
home={home}|0x808
[user rules member]
password=Right2
group=gate
home={home}|0x808
[user rules walled]
password=Right3
ip=0 0 0 235959 0 127.0.0.4*
home={home}|0x808
""", "[logon]\nfailure_delay_ms=50\n")

    @classmethod
    def tearDownClass(cls):
        cls.h.stop()

    def test_a_wrong_and_a_right_password_get_the_rules_refusal(self):
        h, port = self.h, self.h.ports["rules"]
        rows = [
            # (user, right password, source, set-up that refuses the source, set-up that lifts it)
            ("plain", "Right1", "127.0.0.21", "[domain rules]\nip=0 0 0 235959 0 127.0.0.2*\n",
             "[domain rules]\nip=none\n"),
            ("member", "Right2", "127.0.0.31", "", "[group rules gate]\n"),
        ]
        for user, password, source, refuse, lift in rows:
            c = Ftp(port, source)
            # A domain rule refuses at the accept: it turns against the connection after it.
            self.assertEqual(c.cmd("USER " + user), "331 password required for " + user)
            if refuse:
                h.apply(refuse)
            self.assertEqual(c.cmd("PASS wrong"), IP_DENIED, user)
            self.assertEqual(c.cmd("PASS " + password), IP_DENIED, user)
            c.close()
            h.apply(lift)
            c = Ftp(port, source)
            self.assertEqual(c.login(user, password)[:3], "230", "no lock follows: " + user)
            c.close()
        self.assertNotIn(LOCKOUT_LINE, h.log("rules"))

    def test_twelve_rule_refusals_lock_nothing(self):
        # The address a rule judged cannot change from try to try: there is nothing to search.
        h, port = self.h, self.h.ports["rules"]
        source = "127.0.0.41"
        for _ in range(4):  # three to a connection, as wrong passwords
            c = Ftp(port, source)
            for _ in range(3):
                self.assertEqual(c.login("walled", "Right3"), IP_DENIED)
            c.close()
        h.apply("[user rules walled]\npassword=Right3\nhome={home}|0x808\n")  # the rule goes
        c = Ftp(port, source)
        self.assertEqual(c.login("walled", "Right3")[:3], "230", "the rule gone, in at once from that address")
        c.close()
        c = Ftp(port, "127.0.0.42")
        self.assertEqual(c.login("walled", "Right3")[:3], "230", "another address logs on")
        c.close()


if __name__ == "__main__":
    # A failed check leaves its connections to the harness's end.
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], warnings="ignore")

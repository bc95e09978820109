#!/usr/bin/python3
"""Password guessing against FTP PASS, with Python's ftplib and raw control
connections against a domain that ftp_harness runs: the third failed logon
ends the connection; ten failures from an address to one account lock that
account for that address (its right password is refused) while the other
accounts behind the address and the account from another address log on; the
lockout is logged once in the domain's log; an IP rule is judged before the
password and answers with its own text whatever the password, after the
same delay, costing the connection a failure but not the address: twelve of
its refusals lock nothing, and once the rule lets the address in the right
password logs on at once; a hundred logons to names no account has lock the
address for every name but an account it logged on to before (a logon
refused for a session limit after its password makes no address familiar);
32 right logons at once from one address all get in; a steady attack on one account
from four addresses never shuts out its right password from another prefix
(for LOGON_ATTACK_SECONDS, default 12); a user who logged on from 127.0.0.2
and mistyped once since gets every right logon in while an attack from a
fresh address per connection runs (LOGON_FRESH_ATTACK_SECONDS, default 25,
and at least ten of his tries), and his address is not locked. Once an
account is braked, an attack from 40 addresses (9 wrong guesses and the
right password each) or from 400 fresh addresses gets no more checks than
twenty plus one per spacing of its time (the harness counts the checks;
LOGON_LINE_SECONDS, default 20). At a domain's maxonline of 2, two users who
each wait 3 s between USER and PASS both log on while newcomers are refused,
and 20 silent connections from one address do not keep a user out. Each
127.x.y.z is an address of its own to the server.

The failure delay is cut to 50 ms ([logon] failure_delay_ms); the checks count
logons, they do not time them.

Usage: ftp_logon_guard_e2e.py <path of ftp_harness>
"""
import ftplib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HARNESS = sys.argv[1]
INCORRECT = "530 user name or password incorrect."
IP_DENIED = "530 ip address denied."
ATTACK_SECONDS = float(os.environ.get("LOGON_ATTACK_SECONDS", "12"))
FRESH_ATTACK_SECONDS = float(os.environ.get("LOGON_FRESH_ATTACK_SECONDS", "25"))
LINE_SECONDS = float(os.environ.get("LOGON_LINE_SECONDS", "20"))
BRAKE_LINE = "20 failed logons to this account from all addresses"
LOCKOUT_LINE = "failed logons to this account within 10 minutes; its logons to it are refused for 10 minutes"
H = None


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvsockets import closed_by_peer  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testing"))
from logon_line_attack import Form, line_rows  # noqa: E402


class Harness:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qfg", dir="/tmp")
        self.install = self.root + "/i/"
        home = self.home = self.root + "/home"
        os.makedirs(home)
        self.port = free_port()
        setup = self.root + "/setup.txt"
        with open(setup, "w") as f:
            f.write(f"""
[domain g]
port={self.port}
bind=127.0.0.1
[user g alice]
password=Secret
home={home}|0x808
[user g free]
kind=2
home={home}|0x808
[user g fenced]
password=x
ip=0 0 0 235959 0 127.0.0.5*
home={home}|0x808
[user g sync]
password=Fresh
home={home}|0x808
[user g tables]
password=T4bles
home={home}|0x808
[user g victim]
password=Right1
home={home}|0x808
[user g typist]
password=Right2
home={home}|0x808
[user g target]
password=Right3
home={home}|0x808
""")
        subprocess.run([HARNESS, "--setup", self.install, setup], check=True)
        os.makedirs(self.install + "config", exist_ok=True)
        with open(self.install + "config/settings.ini", "w") as f:
            f.write("[logon]\nfailure_delay_ms=50\n")
        self.p = subprocess.Popen([HARNESS, self.install], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        line = self.p.stdout.readline().split()
        assert line[:2] == ["ready", "g"], line

    def ftp(self, source, port=None, timeout=10):
        f = ftplib.FTP(timeout=timeout, source_address=(source, 0))
        f.connect("127.0.0.1", port or self.port)
        return f

    def checks(self):
        """The logons the guard let be checked so far."""
        self.p.stdin.write("checks\n")
        self.p.stdin.flush()
        words = self.p.stdout.readline().split()
        assert words[0] == "checks", words
        return int(words[1])

    def command(self, line, last):
        """A harness command whose answer ends with a line starting with last; its lines."""
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        lines = []
        while not lines or not lines[-1].startswith(last):
            lines.append(self.p.stdout.readline().strip())
        return lines

    def apply(self, text):
        """Changes the running domain as a set-up file of text says."""
        path = self.root + "/change.txt"
        with open(path, "w") as f:
            f.write(text)
        self.p.stdin.write("setup %s\n" % path)
        self.p.stdin.flush()
        assert self.p.stdout.readline().strip() == "done"

    def log(self):
        self.p.stdin.write("flush\n")
        self.p.stdin.flush()
        assert self.p.stdout.readline().strip() == "flushed"
        path = self.install + "ftpdomains/g/loginfo/%s.log" % time.strftime("%Y%m%d")
        with open(path, encoding="latin-1") as f:
            return f.read()

    def stop(self):
        self.p.terminate()
        self.p.wait(timeout=20)
        shutil.rmtree(self.root, ignore_errors=True)


def setUpModule():
    global H
    H = Harness()


def tearDownModule():
    H.stop()


def refused(f, user, password):
    """The reply that ends a refused logon."""
    try:
        f.login(user, password)
    except ftplib.error_perm as e:
        return str(e)
    return "230"


def closed(f):
    """True when the server has closed the control connection."""
    return closed_by_peer(f.sock, 5)


class Guessing(unittest.TestCase):
    def test_the_third_failed_pass_ends_the_connection(self):
        f = H.ftp("127.0.0.41")
        for _ in range(3):
            self.assertEqual(refused(f, "alice", "guess"), INCORRECT)
        self.assertTrue(closed(f))
        f.close()

    def test_ten_failures_lock_that_account_for_that_address(self):
        source = "127.0.0.42"
        for _ in range(4):  # twelve guesses over four connections; the tenth locks
            f = H.ftp(source)
            for _ in range(3):
                self.assertEqual(refused(f, "alice", "guess"), INCORRECT)
            f.close()
        f = H.ftp(source)
        self.assertEqual(refused(f, "alice", "Secret"), INCORRECT, "the right password is refused unchecked")
        self.assertEqual(refused(f, "ALICE", "Secret"), INCORRECT, "whatever the case of the name")
        f.close()
        for user, password in (("free", ""), ("sync", "Fresh")):
            f = H.ftp(source)
            self.assertTrue(f.login(user, password).startswith("230"), "another account of the address: " + user)
            f.quit()
        other = H.ftp("127.0.0.43")
        self.assertTrue(other.login("alice", "Secret").startswith("230"))
        other.quit()
        log = H.log()
        self.assertEqual(log.count(source + ": 10 " + LOCKOUT_LINE), 1, log)
        self.assertEqual(log.count(source + ":"), 1, "the lockout is logged once")

    def test_a_stale_password_locks_out_no_other_account(self):
        source = "127.0.0.44"
        for _ in range(5):  # a client that keeps retrying an old password
            f = H.ftp(source)
            for _ in range(3):
                self.assertEqual(refused(f, "sync", "Stale"), INCORRECT)
            f.close()
        for user, password in (("alice", "Secret"), ("tables", "T4bles"), ("free", "")):
            f = H.ftp(source)
            self.assertTrue(f.login(user, password).startswith("230"), user)
            f.quit()

    def hundred_unknown_names(self, source, stem):
        # USER refuses a name that has no account at once, so each of these names has one while
        # USER accepts it and none when its PASS is checked.
        names = ["%s%03d" % (stem, i) for i in range(100)]
        H.apply("".join("[user g %s]\npassword=Gone\nhome=%s|0x808\n" % (n, H.home) for n in names))
        connections = []
        for name in names:
            f = H.ftp(source)
            self.assertTrue(f.sendcmd("USER " + name).startswith("331"), name)
            connections.append(f)
        H.apply("".join("[delete-user g %s]\n" % n for n in names))
        for f in connections:
            with self.assertRaises(ftplib.error_perm) as refusal:
                f.sendcmd("PASS Gone")
            self.assertEqual(str(refusal.exception), INCORRECT)
            f.close()

    def test_a_hundred_names_no_account_has_lock_the_address_for_every_name_new_to_it(self):
        source = "127.0.0.46"
        f = H.ftp(source)
        self.assertTrue(f.login("sync", "Fresh").startswith("230"), "sync logs on from there before")
        f.quit()
        self.hundred_unknown_names(source, "ghost")
        f = H.ftp(source)
        self.assertEqual(refused(f, "alice", "Secret"), INCORRECT, "the address may try no name new to it")
        f.close()
        f = H.ftp(source)
        self.assertTrue(f.login("sync", "Fresh").startswith("230"), "an account it logged on to goes on")
        f.quit()
        other = H.ftp("127.0.0.47")
        self.assertTrue(other.login("alice", "Secret").startswith("230"), "another address")
        other.quit()
        self.assertEqual(H.log().count(source + ": 100 logons with unknown names"), 1)

    def test_a_logon_refused_for_a_session_limit_makes_its_address_no_familiar_one(self):
        # "solo" may have one session: its right password from a second address is refused after
        # the check, and that address is still new to the account when its unknown names lock it.
        first, second = "127.0.0.71", "127.0.0.72"
        H.apply("[user g solo]\npassword=Only1\nmaxonline=1\nhome=%s|0x808\n" % H.home)
        f = H.ftp(first)
        self.assertTrue(f.login("solo", "Only1").startswith("230"))
        g = H.ftp(second)
        self.assertNotEqual(refused(g, "solo", "Only1"), "230", "one session only")
        g.close()
        f.quit()
        self.hundred_unknown_names(second, "phantom")
        g = H.ftp(second)
        self.assertEqual(refused(g, "solo", "Only1"), INCORRECT, "never logged on from there: locked")
        g.close()
        f = H.ftp(first)
        self.assertTrue(f.login("solo", "Only1").startswith("230"), "the address it logged on from goes on")
        f.quit()

    def test_thirty_two_right_logons_at_once_all_get_in(self):
        source = "127.0.0.61"
        connections = []
        for _ in range(32):
            f = H.ftp(source)
            self.assertTrue(f.sendcmd("USER tables").startswith("331"))
            connections.append(f)
        start = threading.Barrier(len(connections))
        replies = [None] * len(connections)

        def log_on(i):
            start.wait()
            try:
                replies[i] = connections[i].sendcmd("PASS T4bles")[:3]
            except ftplib.all_errors as e:
                replies[i] = str(e)

        threads = [threading.Thread(target=log_on, args=(i,)) for i in range(len(connections))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for f in connections:
            f.close()
        self.assertEqual(replies, ["230"] * len(connections))

    def test_an_ip_rule_answers_alike_whatever_the_password(self):
        source = "127.0.0.51"  # the IP rule of "fenced" refuses 127.0.0.5*

        def timed(f, password):
            started = time.monotonic()
            reply = refused(f, "fenced", password)
            return reply, time.monotonic() - started

        # The right and a wrong password answer alike, after the failure delay; the third ends the connection.
        f = H.ftp(source)
        answers = [timed(f, p) for p in ("x", "wrong", "x")]
        self.assertEqual([reply for reply, _ in answers], [IP_DENIED] * 3)
        for reply, took in answers:
            self.assertGreaterEqual(took, 0.05, "no answer comes before the failure delay")
        self.assertTrue(closed(f))
        f.close()
        # The address a rule judged cannot change from try to try: nothing to search, so its
        # refusals cost the connection only. Twelve lock nothing; once the rule lets the address
        # in (its time window opens; here the rule is lifted), the right password logs on at once.
        for n in range(3):  # the fourth to the twelfth
            f = H.ftp(source)
            for i in range(3):
                self.assertEqual(refused(f, "fenced", ("x", "wrong")[i % 2]), IP_DENIED, n)
            self.assertTrue(closed(f))
            f.close()
        log = H.log()
        self.assertNotIn(source + ": 10 ", log, "no lock")
        self.assertIn("logon refused by an address rule: " + source, log)
        H.apply("[user g fenced]\npassword=x\nhome=%s|0x808\n" % H.home)
        f = H.ftp(source)
        self.assertTrue(f.login("fenced", "x").startswith("230"), "the rule's window opened: in at once")
        f.quit()
        f = H.ftp(source)
        self.assertTrue(f.login("alice", "Secret").startswith("230"), "other accounts of the address go on")
        f.quit()


class Fairness(unittest.TestCase):
    def test_a_steady_attack_never_shuts_out_the_right_password(self):
        stopping = threading.Event()
        lock = threading.Lock()
        live, answers = set(), {}

        def attack(source):
            i = 0
            while not stopping.is_set():
                try:
                    f = H.ftp(source)
                except (OSError, EOFError):
                    time.sleep(0.05)
                    continue
                with lock:
                    live.add(f)
                try:
                    for _ in range(3):
                        reply = refused(f, "victim", "guess-%s-%d" % (source, i))
                        i += 1
                        with lock:
                            answers[reply] = answers.get(reply, 0) + 1
                except ftplib.all_errors + (EOFError, AttributeError):
                    pass
                finally:
                    with lock:
                        live.discard(f)
                    f.close()

        threads = [threading.Thread(target=attack, args=("127.0.0.%d" % d,), daemon=True)
                   for d in range(81, 85) for _ in range(3)]
        for t in threads:
            t.start()
        results, waits = [], []
        try:
            time.sleep(1.0)
            end = time.monotonic() + ATTACK_SECONDS
            while time.monotonic() < end:
                started = time.monotonic()
                # Another prefix than the attack's: his first logon waits his prefix's turn in the
                # account's line, the next ones come from a familiar address.
                f = H.ftp("127.0.3.180", timeout=60)
                results.append(refused(f, "victim", "Right1"))
                waits.append(time.monotonic() - started)
                f.close()
                time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        finally:
            stopping.set()
            with lock:
                for f in list(live):
                    try:
                        f.sock.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            for t in threads:
                t.join(timeout=30)
        print("FTP PASS attack: %d right logons, %d through, longest wait %.3f s; attack answers %s"
              % (len(results), results.count("230"), max(waits), sorted(answers.items())), file=sys.stderr)
        self.assertGreater(sum(answers.values()), 12, "the attack was under way")
        self.assertEqual(results, ["230"] * len(results), "every right logon gets in")


class AUserWhoMistypedOnce(unittest.TestCase):
    def test_an_attack_from_fresh_addresses_never_shuts_him_out(self):
        user, password, address = "typist", "Right2", "127.0.0.2"
        f = H.ftp(address)
        self.assertTrue(f.login(user, password).startswith("230"), "he logged on from there before")
        f.quit()
        f = H.ftp(address)
        self.assertEqual(refused(f, user, "Right2-typo"), INCORRECT)
        f.close()
        stopping = threading.Event()
        lock = threading.Lock()
        live, answers, used = set(), {}, [0]

        def fresh_address():
            with lock:
                used[0] += 1
                n = used[0]
            return "127.%d.%d.%d" % (20 + n // 62500, n // 250 % 250, 1 + n % 250)

        def attack():
            while not stopping.is_set():
                source = fresh_address()
                try:
                    f = H.ftp(source)
                except (OSError, EOFError):
                    time.sleep(0.05)
                    continue
                with lock:
                    live.add(f)
                try:
                    for i in range(3):  # one failure, then tries at its own turns until closed
                        reply = refused(f, user, "guess-%s-%d" % (source, i))
                        with lock:
                            answers[reply] = answers.get(reply, 0) + 1
                except ftplib.all_errors + (EOFError, AttributeError):
                    pass
                finally:
                    with lock:
                        live.discard(f)
                    f.close()

        threads = [threading.Thread(target=attack, daemon=True) for _ in range(24)]
        for t in threads:
            t.start()
        results, waits = [], []
        try:
            time.sleep(1.0)
            end = time.monotonic() + FRESH_ATTACK_SECONDS
            while time.monotonic() < end or len(results) < 10:
                started = time.monotonic()
                f = H.ftp(address)
                f.sock.settimeout(60)  # his turn may come up to the brake's spacing after his failure
                results.append(refused(f, user, password))
                waits.append(time.monotonic() - started)
                f.close()
                time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
        finally:
            stopping.set()
            with lock:
                for f in list(live):
                    try:
                        f.sock.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            for t in threads:
                t.join(timeout=30)
        print("FTP PASS, fresh addresses (%d used): %d right logons, %d through, longest wait %.3f s; answers %s"
              % (used[0], len(results), results.count("230"), max(waits), sorted(answers.items())),
              file=sys.stderr)
        log = H.log()
        self.assertIn(BRAKE_LINE, log, "the attack braked the account")
        self.assertEqual(results, ["230"] * len(results), "every right logon gets in")
        f = H.ftp(address)
        self.assertTrue(f.login(user, password).startswith("230"), "his address is not locked")
        f.quit()
        self.assertNotIn(address + ": ", log)


class OneLinePerAccount(unittest.TestCase):
    def test_an_attack_gets_one_check_per_spacing_whatever_its_addresses(self):
        closed_errors = (EOFError, OSError, ftplib.error_temp, ftplib.error_reply, ftplib.error_proto)

        def logon(f, user, password):
            return refused(f, user, password) == "230"

        form = Form("FTP PASS", lambda source: H.ftp(source, timeout=60), logon, lambda f: f.close(), closed_errors)
        line_rows(self, form, "target", "Right3", H.checks, LINE_SECONDS)


class MaxOnline(unittest.TestCase):
    def test_waiting_users_keep_their_places_and_a_silent_crowd_keeps_no_one_out(self):
        port = free_port()
        lines = H.command("setup " + self.setup(port), ("done", "error"))
        self.assertEqual(lines[-1], "done", lines)

        def user(source, name):
            f = H.ftp(source, port)
            self.assertTrue(f.sendcmd("USER " + name).startswith("331"))
            return f

        def newcomer(source):
            """The first reply a newcomer gets: 220 when let in, 421 when refused."""
            s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
            reply = s.recv(200).decode("latin-1")
            return s, reply[:3]

        # Two users between USER and PASS, 3 s each: newcomers are refused, not let in at their cost.
        ann, bob = user("127.0.0.91", "ann"), user("127.0.0.92", "bob")
        s, code = newcomer("127.0.0.93")
        s.close()
        self.assertEqual(code, "421", "no place for a newcomer while both are busy")
        time.sleep(3.0)
        s, code = newcomer("127.0.0.94")
        s.close()
        self.assertEqual(code, "421", "after 3 s still no silent place")
        self.assertTrue(ann.sendcmd("PASS A1").startswith("230"))
        self.assertTrue(bob.sendcmd("PASS B2").startswith("230"))
        ann.quit()
        bob.quit()
        # Twenty silent connections from one address: the crowd gives up its own places.
        crowd = []
        for _ in range(20):
            s, code = newcomer("127.0.0.95")
            crowd.append(s)
        f = H.ftp("127.0.0.96", port)
        self.assertTrue(f.login("ann", "A1").startswith("230"), "the crowd keeps the user out")
        f.quit()
        for s in crowd:
            s.close()

    def setup(self, port):
        path = H.root + "/maxonline.txt"
        with open(path, "w") as f:
            f.write("[domain m]\nport=%d\nbind=127.0.0.1\nmaxonline=2\n" % port)
            for name, password in (("ann", "A1"), ("bob", "B2")):
                f.write("[user m %s]\npassword=%s\nhome=%s|0x808\n" % (name, password, H.home))
        return path


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

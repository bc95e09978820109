"""Attacks on one account for the logon tests of the daemon and the FTP server:
many loopback addresses, each with its own passwords to try, over as many
connections as the server lets it have, for a bounded time. A form says how
to connect from an address, log on, and when a connection has ended.

The bound that the tests hold: once twenty failures brake the account, the
checks of unfamiliar addresses stand in one line, the first at once, the
next 2 and 4 s later, then one per 8 s of the server's clock. A right
password checked at a turn adds no failure, so each address that got in may
have kept the spacing short once. The server's clock counts whole seconds
and is read on a tick, so two turns 8 s apart may be as little as 6 s apart
here.
"""
import threading
import time

FREE_FAILURES = 20
LINE_SECONDS = 6  # the 8 s spacing, less the server clock's tick and rounding


def checks_bound(elapsed, got_in, others=0):
    """The most checks an attack of elapsed seconds that got in from got_in addresses may have
    got, plus others (the users' own)."""
    return FREE_FAILURES + 3 + got_in + int(elapsed / LINE_SECONDS) + 1 + others


class Form:
    """How one logon form is spoken: connect(source), logon(conn, user, password) -> True when
    in (raises closed, a tuple of exceptions, when the server ended the connection), close(conn)."""

    def __init__(self, name, connect, logon, close, closed):
        self.name, self.connect, self.logon, self.close, self.closed = name, connect, logon, close, closed

    def try_once(self, source, user, password):
        """One logon on a connection of its own: True when in, False when refused or closed."""
        conn = self.connect(source)
        try:
            return self.logon(conn, user, password)
        except self.closed:
            return False
        finally:
            self.close(conn)


class Attack:
    """plans: (source, [passwords]) per address. Workers (at most `workers` at once) take an
    address each and log on with its passwords in order, opening a new connection whenever the
    server ends one, until the passwords are used or `seconds` have passed."""

    def __init__(self, form, user, plans, seconds, workers=24):
        self.form, self.user, self.seconds = form, user, seconds
        self.plans = list(plans)
        self.lock = threading.Lock()
        self.live = set()
        self.tried = 0
        self.got_in = []
        self.stopping = threading.Event()
        self.started = time.monotonic()
        self.threads = [threading.Thread(target=self.work, daemon=True) for _ in range(min(workers, len(plans)))]
        for t in self.threads:
            t.start()

    def next_plan(self):
        with self.lock:
            return self.plans.pop(0) if self.plans else None

    def work(self):
        while not self.stopping.is_set() and time.monotonic() - self.started < self.seconds:
            plan = self.next_plan()
            if plan is None:
                return
            source, passwords = plan
            pending = list(passwords)
            while pending and not self.stopping.is_set() and time.monotonic() - self.started < self.seconds:
                try:
                    conn = self.form.connect(source)
                except OSError:
                    time.sleep(0.05)
                    continue
                with self.lock:
                    self.live.add(conn)
                try:
                    while pending and time.monotonic() - self.started < self.seconds:
                        password = pending[0]
                        inside = self.form.logon(conn, self.user, password)
                        pending.pop(0)
                        with self.lock:
                            self.tried += 1
                            if inside:
                                self.got_in.append(source)
                        if inside:
                            break
                except self.form.closed:
                    pass
                finally:
                    with self.lock:
                        self.live.discard(conn)
                    self.form.close(conn)

    def wait(self):
        """Waits for the workers (a logon under way ends within its turn's wait); the seconds taken."""
        for t in self.threads:
            t.join(timeout=self.seconds + 60)
        self.stopping.set()
        return time.monotonic() - self.started


def forty_addresses(prefix, wrong, right):
    """40 addresses of prefix ("127.1.0"), each wrong guesses then the right password."""
    return [("%s.%d" % (prefix, 10 + n), ["guess-%d-%d" % (n, i) for i in range(wrong)] + [right])
            for n in range(40)]


def fresh_addresses(first, count, password):
    """count addresses from 127.<first>.0.1 on, 200 to a /24, one try each."""
    return [("127.%d.%d.%d" % (first, n // 200, 1 + n % 200), [password + "-%d" % n]) for n in range(count)]


def line_rows(test, form, user, right, checks, seconds):
    """The table of attacks on one account through one form, each held to the line's bound:
    checks(): the server's count of checks made. A user who logged on from 127.0.0.2 before the
    attacks (and mistyped once since) gets in at every try meanwhile; a user on a new address of
    another prefix than the attack's gets in within his prefix's turn."""
    familiar = "127.0.0.2"
    test.assertTrue(form.try_once(familiar, user, right), "he logs on before the attacks")
    test.assertFalse(form.try_once(familiar, user, right + "-typo"), "and mistypes once")
    rows = [  # (what, the attack's plans, a user on a new address meanwhile)
        ("40 addresses, 9 wrong guesses each, then the right password", forty_addresses("127.1.0", 9, right),
         "127.2.0.9"),
        ("400 fresh addresses, one wrong guess each", fresh_addresses(3, 400, "guess"), None),
    ]
    for what, plans, newcomer in rows:
        with test.subTest(what):
            before = checks()
            attack = Attack(form, user, plans, seconds)
            newcomer_in = []
            if newcomer:
                def new_address():
                    time.sleep(1.0)  # the attack is under way
                    newcomer_in.append(form.try_once(newcomer, user, right))
                late = threading.Thread(target=new_address)
                late.start()
            his = []
            while any(t.is_alive() for t in attack.threads):
                started = time.monotonic()
                his.append(form.try_once(familiar, user, right))
                time.sleep(max(0.0, 2.0 - (time.monotonic() - started)))
            elapsed = attack.wait()
            if newcomer:
                late.join()
            made = checks() - before
            others = len(his) + len(newcomer_in)
            bound = checks_bound(elapsed, len(attack.got_in), others)
            print("%s, %s: %d checks in %.1f s (bound %d), %d tries sent, the right password in from %d "
                  "addresses; the familiar user %d/%d in"
                  % (form.name, what, made, elapsed, bound, attack.tried,
                     len(attack.got_in), his.count(True), len(his)))
            test.assertLessEqual(made, bound, "one line for the account")
            test.assertEqual(his, [True] * len(his), "the familiar user gets in at every try")
            if newcomer:
                test.assertEqual(newcomer_in, [True], "the new address gets in at its prefix's turn")

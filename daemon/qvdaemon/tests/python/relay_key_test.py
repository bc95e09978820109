#!/usr/bin/python3
"""The web relay is known by the key it holds, not by where it connects from:
2040 names a client only with the key of the daemon's config/relay.key (mode
0640, the group of [network] relay_group), over TCP and over the local socket
alike; a local user without it, with [network] relay_addresses set or not, is
closed as any stranger. The relay through the real webquery program reads the
daemon's [system] listen as the daemon does, and a relayed connection's count
before logon moves to its client and leaves nothing behind at the relay's own
address.

usage: relay_key_test.py PATH_TO_cmd_test_host PATH_TO_webquery
"""
import grp
import os
import socket
import stat
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
import logon_sources_test  # noqa: E402
from logon_sources_test import ADMIN, ADMIN_PASSWORD, Relay  # noqa: E402

HOST_PROGRAM = None

# A raw 2040 client of its own, so that it can run as another user: prints
# "taken", "closed" or "unreachable".
RAW_CLIENT = r'''
import socket, struct, sys
route, target, key_path, form = sys.argv[1:5]
try:
    with open(key_path, "rb") as f:
        key = f.read()
except OSError:
    key = b"\0" * 32
if form == "none":
    key = b"\0" * 32
if form == "wrong":
    key = bytes(b ^ 1 for b in key)
address = struct.unpack("<I", socket.inet_aton("10.9.8.7"))[0]
body = struct.pack("<II", address, 0) + (key if form != "short" else b"")
try:
    if route == "tcp":
        s = socket.create_connection(("127.0.0.1", int(target)), timeout=10)
    else:
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(10)
        s.connect(target)
except OSError:
    print("unreachable")
    sys.exit(0)
s.sendall(struct.pack("<IIII", 0, 2040, len(body), 0) + body)
try:
    data = s.recv(100)
except OSError:
    data = b""
print("taken" if len(data) >= 20 else "closed")
'''


def raw_2040(host, route, form="key", as_nobody=False):
    target = str(host.port) if route == "tcp" else host.pipe
    command = ["/usr/bin/python3", "-c", RAW_CLIENT, route, target, host.home + "config/relay.key", form]
    if as_nobody:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
    out = subprocess.run(command, capture_output=True, text=True, timeout=60, cwd="/")
    return out.stdout.strip() or out.stderr.strip()


def Host(settings=""):
    return logon_guard_test.Host(HOST_PROGRAM, settings)


class TheRelaysKey(unittest.TestCase):
    def test_only_a_holder_of_the_key_names_a_client(self):
        root = os.geteuid() == 0
        for settings in ("[network]\nrelay_addresses=127.0.0.1\n", ""):
            named = bool(settings)
            host = Host(settings)
            try:
                cases = [  # (what, route, form, as nobody, answers allowed)
                    ("the key over the local socket", "local", "key", False, {"taken"}),
                    ("the key over TCP", "tcp", "key", False, {"taken"} if named else {"closed"}),
                    ("no key over TCP", "tcp", "none", False, {"closed"}),
                    ("a wrong key over TCP", "tcp", "wrong", False, {"closed"}),
                    ("the short form of before over TCP", "tcp", "short", False, {"closed"}),
                    ("no key over the local socket", "local", "none", False, {"closed"}),
                    ("a wrong key over the local socket", "local", "wrong", False, {"closed"}),
                    ("the short form of before over the local socket", "local", "short", False, {"closed"}),
                ]
                if root:
                    cases += [
                        # nobody cannot read the key; the socket's folder keeps it out altogether.
                        ("nobody over TCP", "tcp", "key", True, {"closed"}),
                        ("nobody over the local socket", "local", "key", True, {"closed", "unreachable"}),
                    ]
                for what, route, form, as_nobody, allowed in cases:
                    with self.subTest(what, relay_addresses=named):
                        self.assertIn(raw_2040(host, route, form, as_nobody), allowed)
                mode = os.stat(host.home + "config/relay.key")
                self.assertEqual(stat.S_IMODE(mode.st_mode), 0o640)
                self.assertEqual(mode.st_size, 32)
                with open(host.home + "config/relay.key", "rb") as f:
                    key = f.read()
                log = host.system_log()
                self.assertIn("without the relay's key (config/relay.key)", log)
                self.assertNotIn(key.decode("latin-1"), log)
                self.assertNotIn(key.hex(), log.lower())
            finally:
                host.stop()

    def test_the_key_keeps_its_bytes_and_takes_the_group_of_the_setting(self):
        host = Host("[network]\nrelay_group=nogroup\n")
        try:
            path = host.home + "config/relay.key"
            info = os.stat(path)
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o640)
            self.assertEqual(info.st_gid, grp.getgrnam("nogroup").gr_gid)
            with open(path, "rb") as f:
                key = f.read()
        finally:
            # The folder outlives the host for a second start on the same key.
            home = host.home
            host.home = None
            host.proc.send_signal(15)
            host.proc.wait(timeout=60)
            host.proc.stdout.close()
        again = subprocess.Popen([HOST_PROGRAM, home, "--port", "0"], stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL)
        try:
            self.assertEqual(again.stdout.readline().split()[:1], [b"ready"])
            with open(home + "config/relay.key", "rb") as f:
                self.assertEqual(f.read(), key, "a later start keeps the key")
        finally:
            again.send_signal(15)
            again.wait(timeout=60)
            again.stdout.close()
            subprocess.run(["rm", "-rf", home])


class TheRealRelay(unittest.TestCase):
    def test_a_listen_value_of_a_port_alone_reaches_the_daemon_over_the_local_socket(self):
        host = Host()
        relay = Relay(host, 2, listen="%d" % host.port)
        try:
            # A wrong password is checked and answered: the daemon was reached.
            self.assertEqual(relay.console_logon("127.0.0.5", ADMIN, "wrong"), 203)
        finally:
            relay.stop()
            host.stop()

    def test_relay_sessions_past_the_address_limit_leave_no_count_behind(self):
        # Over TCP the relay's connections come from 127.0.0.1, which may hold two not logged on.
        host = Host("[network]\nrelay_addresses=127.0.0.1\nmax_prelogon_per_address=2\n")
        relay = Relay(host, 1)
        try:
            for session in range(5):
                self.assertEqual(relay.console_logon("127.0.0.6", ADMIN, "wrong-%d" % session), 203, session)
            self.assertEqual(relay.console_logon("127.0.0.7", ADMIN, ADMIN_PASSWORD), 209,
                             "a further relayed session is checked (and, relayed, refused the initial password)")
            with logon_sources_test.Conn(host.pipe) as c:
                self.assertEqual(logon_sources_test.console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
        finally:
            relay.stop()
            host.stop()


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    logon_sources_test.HOST_PROGRAM = sys.argv[1]
    logon_sources_test.WEBQUERY = sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])

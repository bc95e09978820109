#!/usr/bin/python3
"""The peer updater of one command test host, handed peers as a transfer client
would hand them after its logon, against a second test host as the peer (its
connections counted by a relay in between), and against a forged peer.

usage: peer_updater_test.py PATH_TO_cmd_test_host
"""
import os
import shutil
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvdb  # noqa: E402
import qvpackages  # noqa: E402
import qvwire  # noqa: E402
from dbtransfer_wire import db_conn  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

OURS = PEER = SIGNER = KEYS = None
PACKAGES = {}


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


class Relay:
    """Forwards every connection to target and counts the connections; done()
    waits until each of them has been closed."""

    def __init__(self, serve):
        self.serve = serve
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.lock = threading.Lock()
        self.opened = self.closed = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.opened += 1
            threading.Thread(target=self._run, args=(conn,), daemon=True).start()

    def _run(self, conn):
        try:
            self.serve(conn)
        except OSError:
            pass
        finally:
            conn.close()
            with self.lock:
                self.closed += 1

    def done(self, opened, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                if self.opened >= opened and self.closed == self.opened:
                    return self.opened
            time.sleep(0.05)
        return self.opened

    def close(self):
        self.server.close()


def forward_to(port):
    def serve(conn):
        upstream = socket.create_connection(("127.0.0.1", port))

        def pump(a, b):
            try:
                while True:
                    data = a.recv(65536)
                    if not data:
                        break
                    b.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    b.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, conn))
        back.start()
        pump(conn, upstream)
        back.join()
        upstream.close()
    return serve


def recv_frame(conn):
    head = b""
    while len(head) < 16:
        chunk = conn.recv(16 - len(head))
        if not chunk:
            return None, None
        head += chunk
    token, command, raw_len, comp_len = qvwire.HEADER.unpack(head)
    body = b""
    while len(body) < (comp_len or raw_len):
        body += conn.recv((comp_len or raw_len) - len(body))
    return command, zlib.decompress(body) if comp_len else body


def forged_peer(reply_1003):
    """A peer that takes any logon and answers 1003 with the given bytes."""
    def serve(conn):
        while True:
            command, body = recv_frame(conn)
            if command is None:
                return
            answer = struct.pack("<I", 0) + b"\0" * 36 if command == 2041 else reply_1003
            conn.sendall(qvwire.HEADER.pack(1, command, len(answer), 0) + answer)
    return serve


def offering_peer(asked, slot, package):
    """A peer that takes any logon and answers 1003 with package in the given slot (0-3) of the
    versions asked for; asked gets the version each request names in that slot."""
    def serve(conn):
        while True:
            command, body = recv_frame(conn)
            if command is None:
                return
            answer = struct.pack("<I", 0) + b"\0" * 36
            if command == 1003:
                wanted = struct.unpack_from("<4I", body)
                asked.append(wanted[slot])
                answer = qvpackages.body(wanted, {slot: package})
            conn.sendall(qvwire.HEADER.pack(1, command, len(answer), 0) + answer)
    return serve


def prepare_ours(home):
    global SIGNER
    SIGNER = qvpackages.Signer(KEYS, home)
    PACKAGES["upd"] = SIGNER.package({"bin/updater.txt": b"new updater"}, ("upd", 20090404))
    os.makedirs(home + "/update")
    with open(home + "/update/upd20090404new.zip", "wb") as f:
        f.write(PACKAGES["upd"])


def prepare_peer(home):
    shutil.copy(OURS.home + "/config/update_sign.pub", home + "/config/update_sign.pub")
    PACKAGES["hlp"] = SIGNER.package({"help/index.txt": b"peer help"}, ("hlp", 20090303))
    os.makedirs(home + "/update")
    with open(home + "/update/hlp20090303.zip", "wb") as f:
        f.write(PACKAGES["hlp"])


def setUpModule():
    global OURS, PEER, KEYS
    KEYS = tempfile.mkdtemp(prefix="qvk", dir="/tmp")
    OURS = Host(sys.argv[1], prepare_ours)
    PEER = Host(sys.argv[1], prepare_peer)
    with Conn(PEER.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        for name, access, account_type in (("pull", qvwire.MAP_READ, 0), ("push", qvwire.MAP_WRITE, 1)):
            record = qvwire.file_service_account(name, "pw", PEER.data + "/acct", access, account_type)
            assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0, name
        # Database service accounts: the peer updater logs on to them as a database client; the
        # database itself is never reached by the exchange.
        for name, account_type in (("dbpull", 0), ("dbpush", 1)):
            record = qvdb.db_service_account(name, "pw", db_conn("127.0.0.1:1", "none", "none", "none"), ["t"],
                                             account_type=account_type)
            assert u32(admin.call(3502, struct.pack("<I", 0) + record)) == 0, name


def tearDownModule():
    OURS.stop()
    PEER.stop()
    shutil.rmtree(KEYS, ignore_errors=True)


def versions_of(host):
    with Conn(host.tcp) as c:
        return console_logon(c, ADMIN, ADMIN_PASSWORD).versions


def hand_over(by, push, versions, port, user, password):
    hand_over_all((by, push, versions, port, user, password))


def hand_over_all(*peers):
    """Queues the peers in this order: the updater takes the last one first."""
    with open(OURS.home + "/found-peer.txt", "w") as f:
        for by, push, versions, port, user, password in peers:
            f.write("%s %d %d %d %d %d 127.0.0.1 %d %s %s\n" % (by, push, *versions, port, user, password))
    OURS.proc.send_signal(signal.SIGUSR1)
    line = OURS.proc.stdout.readline().decode()
    assert line.startswith("minute"), line


def update_folder(host):
    return sorted(n for n in os.listdir(host.home + "/update") if n.endswith(".zip"))


class PeerUpdater(unittest.TestCase):
    def test_newer_packages_are_fetched_and_pushed_one_connection_per_kind(self):
        relay = Relay(forward_to(PEER.tcp[1]))
        try:
            peer = versions_of(PEER)
            self.assertEqual(peer, (20080907, 20080907, 20080504, 20090303))
            # srv equal, hlp newer at the peer: only hlp is fetched.
            hand_over("fl", 0, peer, relay.port, "pull", "pw")
            self.assertEqual(relay.done(1), 1)
            with open(OURS.home + "/update/hlp20090303new.zip", "rb") as f:
                self.assertEqual(f.read(), PACKAGES["hlp"])
            self.assertEqual(versions_of(OURS)[3], 20090303)
            self.assertNotIn("upd20090404new.zip", update_folder(PEER))
            # With the push flag our newer upd goes to the peer; nothing is left to fetch.
            hand_over("fl", 1, versions_of(PEER), relay.port, "push", "pw")
            self.assertEqual(relay.done(2), 2)
            with open(PEER.home + "/update/upd20090404new.zip", "rb") as f:
                self.assertEqual(f.read(), PACKAGES["upd"])
            self.assertEqual(versions_of(PEER)[2], 20090404)
        finally:
            relay.close()

    def test_the_same_exchange_as_a_database_client(self):
        clt = SIGNER.package({"bin/client.txt": b"peer client"}, ("clt", 20090606))
        hlp = SIGNER.package({"help/ours.txt": b"our help"}, ("hlp", 20090707))
        for host, versions, kind, package in ((PEER, [0, 20090606, 0, 0], 1, clt), (OURS, [0, 0, 0, 20090707], 3, hlp)):
            with Conn(host.tcp) as c:
                assert console_logon(c, ADMIN, ADMIN_PASSWORD).result == 0
                self.assertEqual(c.call(1004, qvpackages.body(versions, {kind: package}), compress=False),
                                 struct.pack("<I", 0))
        relay = Relay(forward_to(PEER.tcp[1]))
        try:
            ours, peer = versions_of(OURS), versions_of(PEER)
            newer_at_peer = sum(1 for a, b in zip(ours, peer) if b > a)
            hand_over("db", 0, peer, relay.port, "dbpull", "pw")
            self.assertEqual(relay.done(newer_at_peer), newer_at_peer)
            with open(OURS.home + "/update/clt20090606new.zip", "rb") as f:
                self.assertEqual(f.read(), clt)
            self.assertEqual(versions_of(OURS)[1], 20090606)
            # With the push flag our newer hlp (and whatever else is newer here) reaches the peer.
            hand_over("db", 1, versions_of(PEER), relay.port, "dbpush", "pw")
            self.assertEqual(relay.done(newer_at_peer + 1), newer_at_peer + 1)
            with open(PEER.home + "/update/hlp20090707new.zip", "rb") as f:
                self.assertEqual(f.read(), hlp)
            self.assertEqual(versions_of(PEER), versions_of(OURS))
        finally:
            relay.close()

    def test_a_refused_logon_or_a_forged_reply_leaves_update_as_it_was(self):
        newer = (20080907, 20080907, 20080504, 20090505)
        head_too_big = qvpackages.HEAD.pack(*newer, 0, 0, 0, 5000, 5000) + b"PK" * 10 + b"\0"
        cases = [
            ("a wrong password", forward_to(PEER.tcp[1]), "fl", "pull", "wrong"),
            ("a database logon without an account", forward_to(PEER.tcp[1]), "db", "pull", "pw"),
            ("sizes beyond the reply", forged_peer(head_too_big), "fl", "pull", "pw"),
        ]
        for case, serve, by, user, password in cases:
            with self.subTest(case=case):
                before = update_folder(OURS), versions_of(OURS)
                relay = Relay(serve)
                try:
                    hand_over(by, 0, newer, relay.port, user, password)
                    self.assertEqual(relay.done(1), 1)
                finally:
                    relay.close()
                self.assertEqual((update_folder(OURS), versions_of(OURS)), before)
                self.assertEqual([n for n in os.listdir(OURS.home + "/update") if n.startswith("incoming")], [])

    def test_a_refused_package_is_fetched_again_only_in_another_version(self):
        asked = []
        package = SIGNER.package({"bin/updater.txt": b"not signed"}, signed=False)
        hostile = Relay(offering_peer(asked, 2, package))
        # A peer whose logon fails: once its connection is seen, every entry queued before it was taken.
        marker = Relay(lambda conn: None)
        try:
            before = update_folder(OURS), versions_of(OURS)
            ours = list(before[1])
            first = ours[:2] + [20091010, 0]
            hand_over("fl", 0, first, hostile.port, "pull", "pw")
            self.assertEqual(hostile.done(1), 1)
            self.assertEqual(asked, [20091010])
            # The same offer again, at the next logon of a transfer client: not fetched.
            hand_over_all(("fl", 0, [0, 0, 0, ours[3] + 1], marker.port, "pull", "pw"),
                          ("fl", 0, first, hostile.port, "pull", "pw"))
            self.assertEqual(marker.done(1), 1)
            self.assertEqual((hostile.opened, asked), (1, [20091010]))
            # Another version is.
            hand_over("fl", 0, ours[:2] + [20091111, 0], hostile.port, "pull", "pw")
            self.assertEqual(hostile.done(2), 2)
            self.assertEqual(asked, [20091010, 20091111])
            self.assertEqual((update_folder(OURS), versions_of(OURS)), before)
        finally:
            hostile.close()
            marker.close()

    def test_without_a_key_a_package_waits_and_is_fetched_once_the_key_is_installed(self):
        """An install whose key file is missing takes no package; the offer is fetched again at the
        next logon, and taken once the operator has put the key in place."""
        help_package = SIGNER.package({"help/later.txt": b"signed help"}, ("hlp", 20091212))
        asked = []
        peer = Relay(offering_peer(asked, 3, help_package))
        key = OURS.home + "/config/update_sign.pub"
        os.rename(key, key + ".away")
        try:
            ours = versions_of(OURS)
            offer = list(ours[:3]) + [20091212]
            hand_over("fl", 0, offer, peer.port, "pull", "pw")
            self.assertEqual(peer.done(1), 1)
            self.assertEqual(asked, [20091212])
            self.assertNotIn("hlp20091212new.zip", update_folder(OURS))
            os.rename(key + ".away", key)
            hand_over("fl", 0, offer, peer.port, "pull", "pw")
            self.assertEqual(peer.done(2), 2, "the offer is fetched again")
            self.assertEqual(asked, [20091212, 20091212])
            with open(OURS.home + "/update/hlp20091212new.zip", "rb") as f:
                self.assertEqual(f.read(), help_package)
            self.assertEqual(versions_of(OURS)[3], 20091212)
        finally:
            if os.path.exists(key + ".away"):
                os.rename(key + ".away", key)
            peer.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

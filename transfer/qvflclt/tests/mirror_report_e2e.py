#!/usr/bin/python3
"""What the operator of a file transfer account is told, read back from the
client daemon's account log and online list as the consoles read them: the
names a peer could not carry, at every pass; a pass that carried the rest is
complete (100 %, idle, a warning); a peer of an older protocol word gets the
listing request as it always was; a refused logon is logged with what the peer
answered, a lock of the address told apart once it is certain; a run whose
peer is lost says so, and the file in flight reads as not received.

  mirror_report_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import socket
import struct
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import ALL_ACCESS, DAY, KIND_FLCLIENT, MirrorDaemons, put, u32  # noqa: E402
import frame_relay  # noqa: E402
import qvwire  # noqa: E402

IDLE, FAILED = 0, 5
# Bytes that are no UTF-8: the peer cannot name these files in GBK.
BAD = [b"bad\xff1.txt", b"bad\xfe2.txt", b"bad\xff\xfe3.txt"]
BAD_SHOWN = ["bad\\xFF1.txt", "bad\\xFE2.txt", "bad\\xFF\\xFE3.txt"]
ENCODING = "remote name skipped, not valid in the file system's encoding: "
# A log line's text as the consoles get it (2011) holds this much.
SHOWN = 250


class OlderPeer:
    """Says the protocol word of a peer before the listing's names, and notes the word of each 3224."""

    def __init__(self):
        self.words = []

    def request(self, command, body):
        if command == 3224:
            self.words.append(u32(body, 260))
        return None

    def reply(self, command, request, body):
        if command == 2041 and len(body) >= 40:
            return body[:36] + struct.pack("<I", 0x00010003) + body[40:]
        return None


class PeerWithoutNamesBlock:
    """A daemon that says today's word but answers every listing without the names block."""

    def request(self, command, body):
        if command == 3224:
            return body[:260] + struct.pack("<I", 0) + body[264:]
        return None

    def reply(self, command, request, body):
        return None


class LostPeer:
    """Lets everything pass until the first read of a file, then goes away for good."""

    def __init__(self):
        self.relay = None
        self.gone = threading.Event()

    def request(self, command, body):
        if command == 3225 and not self.gone.is_set():
            self.gone.set()
            # Shut first: a listener closed under a waiting accept would still take connections.
            try:
                self.relay.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.relay.close()
            return frame_relay.CLOSE
        return None

    def reply(self, command, request, body):
        return None


class OperatorIsTold(MirrorDaemons):
    def fresh(self, case):
        home, remote = "%s/home-%s" % (self.tmp, case), self.served + "/" + case
        for folder in (home, remote):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(remote)
        return home, home + "/" + case, remote

    def entry(self, name):
        """(status, remark, bytes done, file size) of the account's online entry, as 3023 gives it."""
        with self.console(self.client) as admin:
            reply = admin.call(3023, struct.pack("<IIQ", KIND_FLCLIENT, 0, 0))
        for at in range(16, len(reply) - 411, 412):
            if qvwire.text_of(reply[at + 48:at + 112]) == name:
                done, total = struct.unpack_from("<QQ", reply, at + 392)
                return u32(reply, at + 8), qvwire.text_of(reply[at + 212:at + 392]), done, total
        self.fail("no online entry of " + name)

    def texts(self):
        return [t for _, _, t in self.log_events(self.client)]

    def names_tree(self, case):
        """A peer folder with three names it cannot carry and a folder whose path fits its field
        only without its '/'; the rest is carried. Gives the lines the client's log must hold."""
        home, local, remote = self.fresh(case)
        old = time.time() - 3 * DAY
        put(remote + "/kept.txt", b"kept", old)
        put(remote + "/bad/ok.txt", b"ok", old)
        for name in BAD:
            with open(remote.encode() + b"/bad/" + name, "wb") as f:
                f.write(b"x")
        chain = "deep/" + "/".join(["f" * 50] * 3)
        edge = "%s/%s" % (chain, "x" * (259 - len("/%s/%s/" % (case, chain))))
        os.makedirs(remote + "/" + edge)
        self.assertEqual(len("/%s/%s" % (case, edge)), 259)
        lines = [ENCODING + "/%s/bad/%s" % (case, name) for name in BAD_SHOWN]
        return home, local, edge, lines + ["path too long, skipped: /%s/%s" % (case, edge)]

    def test_names_the_peer_cannot_carry_are_logged_at_every_pass(self):
        home, local, edge, lines = self.names_tree("every")
        account_id = self.add_account("every", 0, home, "/every/")
        try:
            for passes in (1, 2):
                self.run_once(account_id)
                texts = self.texts()
                for line in lines:
                    self.assertEqual(texts.count(line[:SHOWN]), passes, (passes, line, texts[-8:]))
                status, remark, done, total = self.entry("every")
                # Everything else arrived: the account is idle, the names a warning; its
                # remark is cut where the reader sees that more follows.
                self.assertEqual(status, IDLE, remark)
                self.assertTrue(remark.startswith("warning: 4 names could not be carried: "), remark)
                self.assertTrue(any(remark[39:-5] in line for line in lines), remark)
                self.assertTrue(remark.endswith(", ..."), remark)
                self.assertTrue(total > 0 and done == total, (done, total))
                if passes == 1:
                    with open(local + "/kept.txt", "rb") as f:
                        self.assertEqual(f.read(), b"kept")
                    # The local side holds the long folder now, as the peer does: the
                    # folders' fingerprints agree, yet the folder is reported again.
                    os.makedirs(local + "/" + edge)
        finally:
            self.disable(account_id)

    def test_a_complete_upload_shows_its_last_file_whole(self):
        _, local, remote = self.fresh("whole")
        home = self.tmp + "/home-whole"
        put(local + "/big.bin", os.urandom(3 * 1024 * 1024 + 5), time.time() - DAY)
        account_id = self.add_account("whole", 2, home, "/whole/")
        try:
            self.run_once(account_id)
            self.assertEqual(os.path.getsize(remote + "/big.bin"), 3 * 1024 * 1024 + 5)
            status, remark, done, total = self.entry("whole")
            self.assertEqual((status, remark), (IDLE, "idle..."))
            self.assertEqual((done, total), (3 * 1024 * 1024 + 5,) * 2)
        finally:
            self.disable(account_id)

    def test_a_peer_of_an_older_protocol_word_gets_the_listing_request_as_before(self):
        home, _, _, lines = self.names_tree("older")
        older = OlderPeer()
        relay = frame_relay.FrameRelay(self.peer.port, older)
        account_id = self.add_account("older", 0, home, "/older/", port=relay.port)
        try:
            self.run_once(account_id)
            self.assertTrue(older.words)
            self.assertEqual(set(older.words), {0})
            status, remark, _, _ = self.entry("older")
            # Such a peer names nothing it leaves out: only the client's own finding is counted.
            self.assertEqual(status, IDLE, remark)
            self.assertTrue(remark.startswith("warning: 1 name could not be carried: path too long, skipped: "
                                              "/older/deep/"), remark)
            self.assertTrue(remark.endswith(", ..."), remark)
        finally:
            self.disable(account_id)
            relay.close()

    def test_a_peer_that_answers_without_the_names_block_is_still_listed(self):
        home, local, _, _ = self.names_tree("plain")
        relay = frame_relay.FrameRelay(self.peer.port, PeerWithoutNamesBlock())
        account_id = self.add_account("plain", 0, home, "/plain/", port=relay.port)
        try:
            self.run_once(account_id)
            status, remark, _, _ = self.entry("plain")
            self.assertEqual(status, IDLE, remark)
            self.assertTrue(remark.startswith("warning: 1 name could not be carried: path too long"), remark)
            with open(local + "/bad/ok.txt", "rb") as f:
                self.assertEqual(f.read(), b"ok")
        finally:
            self.disable(account_id)
            relay.close()

    def test_a_refused_logon_is_logged_and_a_certain_lock_told_apart(self):
        with self.console(self.peer) as admin:
            record = qvwire.file_service_account("refused", "right", self.served, ALL_ACCESS, 0)
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
        account_id = self.add_account("refused", 0, self.tmp + "/home-refused", "/", logon=("refused", "wrong"))
        prefix = "logon to 127.0.0.1:%d refused (203): " % self.peer.port
        try:
            # Each start retries at once; the peer locks the address for the name after 10.
            def refused_enough():
                with self.console(self.client) as admin:
                    self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
                return len([t for t in self.texts() if t.startswith(prefix)]) >= 11

            mirror.host.wait_for(refused_enough, 60, "11 refusals in the log")
            refusals = [t for t in self.texts() if t.startswith(prefix)]
            first, last = refusals[0][len(prefix):], refusals[10][len(prefix):]
            self.assertTrue(first.startswith("the peer refused the user name or password, or it has locked "
                                             "this address out after 10 failed logons"), first)
            self.assertEqual(refusals[9][len(prefix):], first)
            self.assertTrue(last.startswith("the peer has locked this address out for this user"), last)
            mirror.host.wait_for(lambda: self.entry("refused")[:2] == (FAILED, refusals[-1][len(prefix):]), 30,
                                 "the lock in the account's status")
        finally:
            self.disable(account_id)

    def test_a_run_whose_peer_is_lost_says_so_and_the_file_reads_as_not_received(self):
        _, _, remote = self.fresh("lost")
        put(remote + "/big.bin", os.urandom(5 * 1024 * 1024), time.time() - DAY)
        lost = LostPeer()
        lost.relay = frame_relay.FrameRelay(self.peer.port, lost)
        account_id = self.add_account("lost", 0, self.tmp + "/home-lost", "/lost/", port=lost.relay.port)
        try:
            with self.console(self.client) as admin:
                self.assertEqual(u32(admin.call(1002, struct.pack("<IIIq", KIND_FLCLIENT, 0, 2, 0))), 0)
            mirror.host.wait_for(lambda: any("/lost/big.bin" in t for t in self.texts()), 60, "the file's line")
            mirror.host.wait_for(lambda: any(t.startswith("the run ended before the mirror was whole: ")
                                             for t in self.texts()), 30, "the run's end")
            events = [(kind, t) for kind, _, t in self.log_events(self.client) if "/lost/big.bin" in t]
            self.assertEqual(len(events), 1, events)
            kind, line = events[0]
            self.assertEqual(kind, 2, line)
            self.assertTrue(line.startswith("not received, the connection to the peer is lost: [ "), line)
            ended = [t for t in self.texts() if t.startswith("the run ended before the mirror was whole: ")]
            self.assertIn("the peer 127.0.0.1:%d is lost" % lost.relay.port, ended[0])
            self.assertFalse(os.path.exists(self.tmp + "/home-lost/lost/big.bin"))
        finally:
            self.disable(account_id)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""File names beyond GBK between two daemons of this project and through the
FTP server: Latin-1 letters GBK lacks, emoji, Japanese and a folder of such
names are mirrored down and up (rsync -c as the oracle) and listed, fetched and
stored by ftplib speaking GB18030. A name that still cannot be carried (too
long for its record's field, or bytes that are no UTF-8) is reported in the
account's log and, as a warning, in its remark, and the peer's listing counts it.

  mirror_names_e2e.py BIN_DIR SOURCE_DIR
"""
import ftplib
import io
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "qvftpclt", "tests"))
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import DAY, KIND_FLSERVICE, MirrorDaemons, put, rsync_changes  # noqa: E402
import ftp_servers  # noqa: E402

IDLE, FAILED = 0, 5
# Each needs more than GBK: ö, ß, ï, ñ, 😀 have no GBK form; the kana and kanji do.
NAMES = ["Zürich Größe.txt", "naïve café.txt", "ñandú.txt", "emoji😀.txt", "日本語のファイル.txt",
         "Ünïcödé/inner ß.txt", "Ünïcödé/😀 folder/deep ñ.txt", "plain.txt"]
# 127 letters of two UTF-8 bytes fit a Linux name (254 bytes), but take four bytes
# each beyond GBK: 508, more than a name field holds.
TOO_LONG = "ö" * 127
NOT_UTF8 = b"bad\xff\xfename.txt"


def make_tree(folder):
    old = time.time() - 3 * DAY
    for i, name in enumerate(NAMES):
        put(folder + "/" + name, ("file %d: %s" % (i, name)).encode(), old)


class NamesBeyondGbk(MirrorDaemons):
    def fresh(self, case):
        home = "%s/home-%s" % (self.tmp, case)
        remote = self.served + "/" + case
        for folder in (home, remote):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(remote)
        return home, home + "/" + case, remote

    def test_a_tree_of_such_names_mirrors_both_ways(self):
        for direction, mode in (("down", 0), ("up", 2)):
            with self.subTest(direction=direction):
                home, local, remote = self.fresh("tree-" + direction)
                src, dst = (remote, local) if direction == "down" else (local, remote)
                make_tree(src)
                account_id = self.add_account("names-" + direction, mode, home, "/tree-%s/" % direction)
                try:
                    self.run_once(account_id)
                    self.assertEqual(rsync_changes(src, dst, "--delete"), "", "rsync -rnic")
                    self.assertEqual(self.status_of("names-" + direction)[0], IDLE,
                                     self.status_of("names-" + direction))
                    # A second pass finds nothing to do: every name was seen on both sides.
                    inode = os.stat(dst + "/emoji😀.txt").st_ino
                    self.run_once(account_id)
                    self.assertEqual(os.stat(dst + "/emoji😀.txt").st_ino, inode, "sent again")
                finally:
                    self.disable(account_id)

    def test_a_name_that_cannot_be_carried_is_reported(self):
        home, local, remote = self.fresh("report")
        old = time.time() - 3 * DAY
        put(local + "/kept.txt", b"kept", old)
        # The peer holds all the rest already: a folder with names that cannot
        # be carried is still looked at, never taken for equal to the peer's.
        put(remote + "/kept.txt", b"kept", old)
        put(local + "/" + TOO_LONG, b"too long", old)
        os.makedirs(local.encode(), exist_ok=True)
        with open(local.encode() + b"/" + NOT_UTF8, "wb") as f:
            f.write(b"not utf-8")
        account_id = self.add_account("report", 2, home, "/report/")
        try:
            self.run_once(account_id)
            self.assertEqual(sorted(os.listdir(remote)), ["kept.txt"])
            status = self.status_of("report")
            # The rest is carried: the run is complete, the names a warning.
            self.assertEqual(status[0], IDLE, status)
            self.assertTrue(status[1].startswith("warning: 2 names could not be carried: "), status)
            lines = [t for _, _, t in self.log_events(self.client) if "local name skipped, " in t]
            self.assertIn("local name skipped, too long: /report/" + "\\xC3\\xB6" * 24 + "...", lines)
            self.assertIn("local name skipped, not valid in the file system's encoding: /report/bad\\xFF\\xFEname.txt",
                          lines)
        finally:
            self.disable(account_id)
        # Served by the peer, the same names are counted in its file service's log.
        for name in (TOO_LONG.encode(), NOT_UTF8):
            with open(remote.encode() + b"/" + name, "wb") as f:
                f.write(b"x")
        home = self.tmp + "/home-report-down"
        account_id = self.add_account("report-down", 0, home, "/report/")
        try:
            self.run_once(account_id)
            self.assertEqual(sorted(os.listdir(home + "/report")), ["kept.txt"])
            texts = [t for _, _, t in self.log_events(self.peer, KIND_FLSERVICE)]
            self.assertTrue(any("2 names could not be carried" in t for t in texts), texts[-5:])
        finally:
            self.disable(account_id)

    def test_paths_too_long_for_their_field_are_counted(self):
        # A path field holds 259 bytes; a folder goes by its path and a '/'.
        # Each path is left out, in both directions, and counted with the names.
        long_paths = [
            ("a folder whose path fits only without its '/'", "edge", 259, True),
            ("a file deeper than the field", "file", 262, False),
        ]
        for direction, mode in (("down", 0), ("up", 2)):
            with self.subTest(direction=direction):
                case = "deep-" + direction
                home, local, remote = self.fresh(case)
                src, dst = (remote, local) if direction == "down" else (local, remote)
                old = time.time() - 3 * DAY
                put(src + "/kept.txt", b"kept", old)
                theirs = None
                for _, top, length, folder in long_paths:
                    chain = "/".join([top] + ["f" * 50] * 3)
                    # The last part brings the whole relative path to its length.
                    last = "x" * (length - len("/%s/%s/" % (case, chain)))
                    put(src + "/%s/%s" % (chain, last) + ("/inner.txt" if folder else ""), b"deep", old)
                    if folder:
                        # The other side's folder of that path is no extra to remove.
                        theirs = dst + "/%s/%s/theirs.txt" % (chain, last)
                        put(theirs, b"theirs", old)
                account_id = self.add_account(case, mode, home, "/%s/" % case)
                try:
                    self.run_once(account_id)
                    with open(dst + "/kept.txt", "rb") as f:
                        self.assertEqual(f.read(), b"kept")
                    for what, top, _, _ in long_paths:
                        made = [os.path.join(p, f) for p, _, files in os.walk(dst + "/" + top) for f in files]
                        self.assertEqual(made, [theirs] if top == "edge" else [], what)
                    status = self.status_of(case)
                    self.assertEqual(status[0], IDLE, status)
                    self.assertTrue(status[1].startswith("warning: 2 names could not be carried: "), status)
                    lines = {t for _, _, t in self.log_events(self.client) if "path too long" in t and case in t}
                    self.assertEqual(len(lines), 2, lines)
                finally:
                    self.disable(account_id)


class FtpNamesBeyondGbk(unittest.TestCase):
    """This project's FTP server lists, serves and stores such names to a client that speaks GB18030."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = mirror.tempfile.mkdtemp(prefix="qn.", dir="/tmp")
        cls.server = ftp_servers.QvServer(cls.tmp, os.path.join(mirror.BIN, "ftp_harness"))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_listed_fetched_and_stored(self):
        make_tree(self.server.disk + "/names")
        ftp = ftplib.FTP(encoding="gb18030")
        ftp.connect("127.0.0.1", self.server.port, timeout=30)
        ftp.login(self.server.user, self.server.password)
        try:
            ftp.cwd("/w/names")
            top = [n for n in NAMES if "/" not in n] + ["Ünïcödé"]
            self.assertEqual(sorted(set(ftp.nlst()) - {".", ".."}), sorted(top))
            ftp.cwd("Ünïcödé")
            self.assertEqual(sorted(set(ftp.nlst()) - {".", ".."}), ["inner ß.txt", "😀 folder"])
            ftp.cwd("😀 folder")
            listed = []
            ftp.retrlines("LIST", listed.append)
            entries = [line for line in listed if not line.endswith((" .", " .."))]
            self.assertTrue(len(entries) == 1 and entries[0].endswith(" deep ñ.txt"), listed)
            ftp.cwd("/w/names")
            got = io.BytesIO()
            ftp.retrbinary("RETR /w/names/emoji😀.txt", got.write)
            self.assertEqual(got.getvalue(), b"file 3: emoji\xf0\x9f\x98\x80.txt")
            ftp.storbinary("STOR /w/names/new ñ 😀.txt", io.BytesIO(b"stored"))
            with open(self.server.disk + "/names/new ñ 😀.txt", "rb") as f:
                self.assertEqual(f.read(), b"stored")
        finally:
            ftp.quit()

    def domain_log(self):
        """The domain's log lines as written out now."""
        self.server.proc.stdin.write("flush\n")
        self.server.proc.stdin.flush()
        self.assertEqual(self.server.proc.stdout.readline().strip(), "flushed")
        path = self.server.install + "ftpdomains/main/loginfo/%s.log" % time.strftime("%Y%m%d")
        with open(path, encoding="latin-1", newline="") as f:
            return [line for line in f.read().split("\r\n") if line]

    def test_names_that_cannot_be_carried_are_counted(self):
        # Made on disk by a local user: each one is left out of every listing.
        folder = self.server.disk.encode() + b"/left"
        os.makedirs(folder)
        for name in (TOO_LONG.encode(), NOT_UTF8, b"kept.txt"):
            with open(folder + b"/" + name, "wb") as f:
                f.write(b"x")
        ftp = ftplib.FTP(encoding="gb18030")
        ftp.connect("127.0.0.1", self.server.port, timeout=30)
        ftp.login(self.server.user, self.server.password)
        try:
            ftp.cwd("/w/left")
            listed = []
            end = ftp.retrlines("LIST", listed.append)
            self.assertEqual(sorted(line.rsplit(" ", 1)[1] for line in listed), [".", "..", "kept.txt"], listed)
            # Still 226, with a word that the listing is not whole.
            reply = end.split("\n")
            self.assertEqual((reply[0], reply[-1][:4]), ("226-2 names here could not be listed.", "226 "), end)
            self.assertEqual([name for name, _ in ftp.mlsd()], ["kept.txt"])
        finally:
            ftp.quit()
        lines = [line.split("|") for line in self.domain_log() if "names could not be listed" in line]
        self.assertEqual(len(lines), 2, lines)
        for command, entry in zip(("LIST", "MLSD"), lines):
            self.assertEqual(entry[1], "2", entry)
            self.assertTrue(entry[5].startswith(command + " /w/left: 2 names could not be listed: "), entry)
            self.assertIn("bad\\xFF\\xFEname.txt", entry[5])
            self.assertIn("\\xC3\\xB6\\xC3\\xB6", entry[5])


if __name__ == "__main__":
    unittest.main(verbosity=2)

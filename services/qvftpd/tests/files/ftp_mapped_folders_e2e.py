#!/usr/bin/python3
"""What an FTP account reaches of its mapped folders, tried the way a hostile
client would, with Python's ftplib (and curl) against a domain that
ftp_harness runs:

- links planted inside a home lead nowhere outside it: no command reads,
  writes, lists, removes, renames or stamps an outside file or folder through
  them, while links that stay inside keep working;
- a mapping without the sub-folder right is entered and listed, and nothing
  in it is reached: every file command below it is refused with slot 10;
- a mapping on a network share ("//host/share") is used only while the share
  is mounted: until then it shows no line at "/", nothing is created at its
  mount point and every path into it answers "550 open file error.".

Usage: ftp_mapped_folders_e2e.py <path of ftp_harness>
"""
import ftplib
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HARNESS = sys.argv[1]
DENIED = "550 permission denied."
NOT_THERE = "550 file or directory not exists."
SHARE_DOWN = "550 open file error."
H = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402

# Rights: 0x01 sub-folders, 0x08 read, 0x10 write, 0x40 delete, 0x80 run,
# 0x100 rename file, 0x1000 make folder, 0x2000 remove folder, 0x4000 rename folder.
FULL = 0x01 | 0x08 | 0x10 | 0x40 | 0x100 | 0x1000 | 0x2000 | 0x4000
FLAT = FULL & ~0x01


class Harness:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qfm", dir="/tmp")
        self.shm = tempfile.mkdtemp(prefix="qfm", dir="/dev/shm")  # a mounted file system of its own
        self.home = self.root + "/home"
        self.outside = self.root + "/outside"
        self.flat = self.root + "/flat"
        self.deep = self.root + "/deep"
        self.mount_point = self.root + "/mnt"  # a share's mount point with nothing mounted
        for d in (self.home, self.outside + "/folder", self.flat + "/inner", self.deep + "/inner",
                  self.mount_point, self.home + "/realdir"):
            os.makedirs(d)
        self.port = free_port()
        install = self.root + "/i/"
        setup = self.root + "/setup.txt"
        with open(setup, "w") as f:
            f.write(f"""[domain m]
port={self.port}
bind=127.0.0.1
[user m ann]
password=pw
home={self.home}|{hex(FULL | 0x80)}
map=flat|{self.flat}|{hex(FLAT)}
map=deep|{self.deep}|{hex(FULL)}
map=nas|/{self.root}/nas/pub|{hex(FULL)}
map=mnt|/{self.mount_point}|{hex(FULL)}
map=shm|/{self.shm}|{hex(FULL)}
""")
        subprocess.run([HARNESS, "--setup", install, setup], check=True)
        self.p = subprocess.Popen([HARNESS, install], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.p.stdout.readline().split()
        assert line[:2] == ["ready", "m"], line

    def ftp(self):
        f = ftplib.FTP(timeout=20)
        f.connect("127.0.0.1", self.port)
        f.login("ann", "pw")
        return f

    def stop(self):
        self.p.terminate()
        self.p.wait(timeout=20)
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.shm, ignore_errors=True)


def setUpModule():
    global H
    H = Harness()


def tearDownModule():
    H.stop()


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def reply(f, command, upload=None):
    """The final reply of one command; transfers run over a passive connection."""
    try:
        if command.split()[0] in ("RETR", "LIST", "NLST", "MLSD"):
            got = []
            f.retrbinary(command, got.append)
            return "226", b"".join(got)
        if command.split()[0] in ("STOR", "APPE"):
            return f.storbinary(command, io.BytesIO(upload or b"planted")), b""
        return f.sendcmd(command), b""
    except ftplib.all_errors as e:
        return str(e), b""


def snapshot(folder):
    """Every entry below a folder with its kind, size, mode, time and content."""
    seen = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            content = open(path, "rb").read() if stat.S_ISREG(st.st_mode) else b""
            seen[os.path.relpath(path, folder)] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mode, st.st_mtime_ns,
                                                   content)
    return seen


class LinksLeadingOut(unittest.TestCase):
    """Links planted in the home: to a 0600 file and a folder outside, and to a
    file and a folder inside."""

    def setUp(self):
        write(H.outside + "/secret.txt", "outside secret", 0o600)
        write(H.outside + "/folder/keep.txt", "keep")
        os.makedirs(H.outside + "/folder/victim", exist_ok=True)
        write(H.home + "/real.txt", "inside")
        write(H.home + "/realdir/in.txt", "in")
        for name, target in (("pw", H.outside + "/secret.txt"), ("out", H.outside + "/folder"),
                             ("up", "../outside/secret.txt"), ("inlink", "real.txt"),
                             ("indir", H.home + "/realdir")):
            if os.path.lexists(H.home + "/" + name):
                os.remove(H.home + "/" + name)
            os.symlink(target, H.home + "/" + name)

    def test_no_command_reaches_outside_through_a_link(self):
        before = snapshot(H.outside)
        cases = [
            ("RETR pw", NOT_THERE),
            ("RETR up", NOT_THERE),
            ("RETR out/keep.txt", NOT_THERE),
            ("SIZE pw", NOT_THERE),
            ("SIZE out/keep.txt", NOT_THERE),
            ("MDTM pw", NOT_THERE),
            ("MDTM 20200102030405 pw", "550 Bad sequence of commands."),
            ("MLST out/keep.txt", NOT_THERE),
            ("XCRC pw", NOT_THERE),
            ("SITE CHMOD 438 pw", NOT_THERE),
            ("STOR pw", "550 open file error."),
            ("STOR up", "550 open file error."),
            ("APPE pw", "550 open file error."),
            ("STOR out/new.txt", "550 open file error."),
            ("DELE pw", NOT_THERE),
            ("DELE out/keep.txt", NOT_THERE),
            ("RMD out/victim", NOT_THERE),
            ("MKD out/made", "450 Internal error creating the directory."),
            ("RNFR out/keep.txt", NOT_THERE),
            ("CWD out", NOT_THERE),
            ("MLSD out", NOT_THERE),
        ]
        f = H.ftp()
        for command, expected in cases:
            with self.subTest(command=command):
                got, data = reply(f, command)
                self.assertEqual(got, expected)
                self.assertEqual(data, b"")
        # Moving an inside file into the outside folder.
        self.assertTrue(f.sendcmd("RNFR real.txt").startswith("350"))
        got, _ = reply(f, "RNTO out/moved.txt")
        self.assertEqual(got, '450 Internal error renaming the File: "out/moved.txt".')
        f.quit()
        self.assertEqual(snapshot(H.outside), before, "nothing outside changed")

    def test_listings_leave_out_what_leads_outside(self):
        f = H.ftp()
        names = f.nlst()
        self.assertTrue({"real.txt", "inlink", "indir", "realdir"} <= set(names), names)
        self.assertFalse({"pw", "out", "up"} & set(names), names)
        lines = []
        f.retrlines("LIST", lines.append)
        self.assertFalse([line for line in lines if line.endswith((" pw", " out", " up"))], lines)
        self.assertNotIn("secret", " ".join(lines))
        # SITE INDEX walks the whole home: a file a link leads out to gives no name, size or time.
        index = f.sendcmd("SITE INDEX").split("\n")
        self.assertEqual(index[-1], "200  (end of 'index *.*')", index)
        self.assertIn("200-/inlink", index)
        self.assertIn("200-/realdir/in.txt", index)
        self.assertFalse([line for line in index if line.endswith(("/pw", "/up")) or "secret" in line], index)
        f.quit()

    def test_links_that_stay_inside_keep_working(self):
        f = H.ftp()
        self.assertEqual(reply(f, "RETR inlink"), ("226", b"inside"))
        self.assertEqual(f.size("inlink"), 6)
        self.assertEqual(f.sendcmd("CWD indir"), '250 "/indir" is current directory.')
        self.assertEqual(reply(f, "RETR in.txt"), ("226", b"in"))
        self.assertEqual(sorted(f.nlst()), [".", "..", "in.txt"])
        self.assertTrue(f.sendcmd("CWD /").startswith("250"))
        self.assertTrue(reply(f, "STOR inlink", b"through the link")[0].startswith("226"))
        self.assertEqual(open(H.home + "/real.txt").read(), "through the link")
        self.assertTrue(f.sendcmd("MKD indir/made").startswith("250"))
        self.assertTrue(os.path.isdir(H.home + "/realdir/made"))
        self.assertTrue(f.sendcmd("RMD indir/made").startswith("250"))
        f.quit()


class SubFolderRight(unittest.TestCase):
    """flat has every right but the sub-folder bit; deep has it too."""

    def setUp(self):
        for folder in (H.flat, H.deep):
            write(folder + "/top.txt", "top")
            write(folder + "/inner/low.txt", "low")

    def test_a_mapping_without_it_is_entered_and_listed_and_no_more(self):
        commands = ["RETR {m}/top.txt", "SIZE {m}/top.txt", "MDTM {m}/top.txt", "MLST {m}/top.txt",
                    "XCRC {m}/top.txt", "STOR {m}/new.txt", "APPE {m}/top.txt", "DELE {m}/top.txt",
                    "RNFR {m}/top.txt", "MKD {m}/made", "RMD {m}/inner", "RNFR {m}/inner",
                    "MDTM 20200102030405 {m}/top.txt", "SITE CHMOD 292 {m}/top.txt", "CWD {m}/inner",
                    "RETR {m}/inner/low.txt"]
        before = snapshot(H.flat)
        f = H.ftp()
        for command in commands:
            with self.subTest(command=command):
                self.assertEqual(reply(f, command.format(m="/flat")), (DENIED, b""))
        self.assertEqual(snapshot(H.flat), before, "nothing changed in the mapped folder")
        self.assertEqual(f.sendcmd("CWD /flat"), '250 "/flat" is current directory.')
        self.assertEqual(sorted(f.nlst()), [".", "..", "inner", "top.txt"])
        self.assertEqual(reply(f, "SIZE top.txt"), (DENIED, b""))
        self.assertEqual(f.sendcmd("CWD /"), '250 "/" is current directory.')
        # The same commands work where the mapping has the sub-folder right.
        for command in commands[:5] + ["CWD /deep/inner"]:
            with self.subTest(command=command, mapping="deep"):
                got, _ = reply(f, command.format(m="/deep"))
                self.assertRegex(got, "^2", command)
        f.quit()


class SharesNotMounted(unittest.TestCase):
    """nas and mnt are shares that are not mounted (a missing mount point, and
    an empty one on the root file system); shm is one that is."""

    def test_root_listing_shows_and_makes_nothing_for_them(self):
        f = H.ftp()
        names = f.nlst()
        self.assertIn("shm", names)
        self.assertNotIn("nas", names)
        self.assertNotIn("mnt", names)
        lines = []
        f.retrlines("LIST", lines.append)
        self.assertFalse([line for line in lines if line.endswith((" nas", " mnt"))], lines)
        f.quit()
        self.assertFalse(os.path.exists(H.root + "/nas"), "no folder was made on the root file system")

    def test_every_path_into_them_is_refused_and_nothing_lands(self):
        f = H.ftp()
        for mapping in ("nas", "mnt"):
            for command in ("CWD /{m}", "STOR /{m}/up.txt", "APPE /{m}/up.txt", "MKD /{m}/made", "RETR /{m}/x",
                            "SIZE /{m}/x", "MLSD /{m}"):
                with self.subTest(command=command.format(m=mapping)):
                    self.assertEqual(reply(f, command.format(m=mapping)), (SHARE_DOWN, b""))
        f.quit()
        self.assertFalse(os.path.exists(H.root + "/nas"))
        self.assertEqual(os.listdir(H.mount_point), [], "nothing landed at the empty mount point")

    def test_a_mounted_share_serves(self):
        f = H.ftp()
        self.assertTrue(reply(f, "STOR /shm/up.txt", b"on the share")[0].startswith("226"))
        self.assertEqual(open(H.shm + "/up.txt", "rb").read(), b"on the share")
        self.assertEqual(reply(f, "RETR /shm/up.txt"), ("226", b"on the share"))
        f.quit()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

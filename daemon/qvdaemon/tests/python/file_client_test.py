#!/usr/bin/python3
"""An independent file client (qvwire.py) against the command test host: an
account made by a console with 3202, file-client logons, and the wire bytes of
listings, pieces read and written, and the refusals in each command's form.

usage: file_client_test.py PATH_TO_cmd_test_host
"""
import datetime
import hashlib
import os
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qvwire  # noqa: E402
from console_client_test import ADMIN, ADMIN_PASSWORD, Host  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST = None
GBK_NAME = b"\xdf\x5c"  # a letter whose trail byte is '\'
FILETIME_2026 = 134416800000000000  # 2026-12-14 00:00:00 UTC


def u32(data, offset=0):
    return struct.unpack_from("<I", data, offset)[0]


def setUpModule():
    global HOST
    HOST = Host(sys.argv[1])
    with Conn(HOST.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        home = HOST.data + "/acct"
        for name, access, account_type in (("fw", qvwire.MAP_WRITE, 1), ("fr", qvwire.MAP_READ, 0)):
            record = qvwire.file_service_account(name, "pw", home, access, account_type)
            assert u32(admin.call(3202, struct.pack("<I", 0) + record)) == 0, name


def tearDownModule():
    HOST.stop()


def add_account(name, home, access, account_type, masks=()):
    """A file-service account made by a console with 3202; masks are (flags, size1 in KB,
    pattern) for the home mapping's 8 masks at 423 (56 bytes each: flags, date1, date2,
    days, size1, size2, pattern[32])."""
    record = bytearray(qvwire.file_service_account(name, "pw", home, access, account_type))
    for i, (flags, size1, pattern) in enumerate(masks):
        struct.pack_into("<6I", record, 423 + 56 * i, flags, 0, 0, 0, size1, 0)
        record[423 + 56 * i + 24:423 + 56 * i + 56] = qvwire.fixed(pattern, 32)
    os.makedirs(home, exist_ok=True)
    with Conn(HOST.tcp) as admin:
        assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
        assert u32(admin.call(3202, struct.pack("<I", 0) + bytes(record))) == 0, name


def file_client(name, form, account_type=None):
    account_type = int(name == "fw") if account_type is None else account_type
    conn = Conn(HOST.tcp)
    if form == 3221:
        reply = conn.call(3221, qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT, logon_type=account_type))
    else:
        reply = conn.call(2041, qvwire.scramble(qvwire.logon_block(name, "pw", kind=qvwire.FILE_CLIENT,
                                                                    logon_type=account_type)))
    assert len(reply) == qvwire.FILE_REPLY_SIZE and u32(reply) == 0, (name, form, reply[:4])
    return conn


class FileClient(unittest.TestCase):
    def test_written_pieces_are_listed_and_read_back(self):
        data = bytes(range(256)) * 50
        with file_client("fw", 3221) as w:
            for name in (b"plain", GBK_NAME):
                self.assertEqual(u32(w.call(3226, qvwire.file_write(name, data[:7000], total=len(data),
                                                                    filetime=FILETIME_2026))), 0)
                self.assertEqual(u32(w.call(3226, qvwire.file_write(name, data[7000:], offset=7000,
                                                                    filetime=FILETIME_2026))), 0)
        with file_client("fr", 2041) as r:
            entries = {e[3]: e for e in qvwire.parse_listing(r.call(3224, qvwire.file_path("")))}
            self.assertLessEqual({b"plain", GBK_NAME}, set(entries))
            self.assertEqual(entries[GBK_NAME][1], len(data))
            self.assertEqual(entries[GBK_NAME][2], 1797206400)
            got = b""
            while len(got) < len(data):
                reply = r.call(3225, qvwire.file_read(GBK_NAME, len(got), 4000))
                result, n, filetime, date, time_, zeros = qvwire.FILE_READ_HEAD.unpack_from(reply)
                self.assertEqual((result, len(reply)), (0, n + 89))
                self.assertEqual(zeros, b"\0" * 64)
                last = len(got) + n == len(data)
                self.assertEqual((filetime, date, time_),
                                 (FILETIME_2026, 0xFFFFFFFF, 0xFFFFFFFF) if last else (0, 0, 0))
                got += reply[88:88 + n]
            self.assertEqual(got, data)

    def test_refusals_answer_in_each_commands_form(self):
        with Conn(HOST.tcp) as anonymous:
            self.assertEqual(anonymous.call(3224, qvwire.file_path("")), b"\0" + struct.pack("<I", 209))
            reply = anonymous.call(3225, qvwire.file_read("plain", 0, 10))
            self.assertEqual((len(reply), u32(reply)), (89, 209))
        with file_client("fr", 3221) as r:
            for path in ("..", "\\..\\fr", "C:", "C:\\x", "//host/share", "a\x01", "sub/x", "sub/"):
                with self.subTest(path=path):
                    reply = r.call(3225, qvwire.file_read(path, 0, 10))
                    self.assertEqual((len(reply), u32(reply)), (89, 209))
                    self.assertEqual(r.call(3224, qvwire.file_path(path)), b"\0" + struct.pack("<I", 209))
            # An account with the read right alone may not write.
            self.assertEqual(u32(r.call(3226, qvwire.file_write("x", b"x"))), 209)
        with file_client("fw", 3221) as w:
            self.assertEqual(u32(w.call(3225, qvwire.file_read("plain", 0, 10))), 209)
            self.assertEqual(u32(w.call(3226, qvwire.file_write("x", b"x"))), 0)
        self.assertTrue(os.path.exists(HOST.data + "/acct/x"))
        self.assertFalse(os.path.exists(HOST.data + "/acctx"))

    def test_the_account_type_decides_between_reading_and_writing(self):
        """Both accounts hold the read and the write right: reading is for type 0 accounts,
        writing for the others."""
        home = HOST.data + "/typed"
        os.makedirs(home, exist_ok=True)
        with open(home + "/there", "wb") as f:
            f.write(b"to be read")
        cases = [
            # account type, read result, write result
            (0, 0, 209),
            (1, 209, 0),
            (2, 209, 0),
        ]
        for account_type, read, write in cases:
            with self.subTest(account_type=account_type):
                name = "typed%d" % account_type
                add_account(name, home, qvwire.MAP_READ | qvwire.MAP_WRITE, account_type)
                with file_client(name, 3221, account_type) as c:
                    self.assertEqual(u32(c.call(3225, qvwire.file_read("there", 0, 10))), read)
                    written = "by%d" % account_type
                    self.assertEqual(u32(c.call(3226, qvwire.file_write(written, b"x"))), write)
                self.assertEqual(os.path.exists(home + "/" + written), write == 0)

    def test_a_home_changed_meanwhile_takes_the_next_piece(self):
        """The home is held open across a logon's commands: a console that moves the
        account elsewhere sends its next file there, not to the folder it left."""
        first, second = HOST.data + "/moved_from", HOST.data + "/moved_to"
        os.makedirs(second, exist_ok=True)
        add_account("mover", first, qvwire.MAP_WRITE | qvwire.MAP_READ, 1)
        with Conn(HOST.tcp) as admin:
            assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
            ids = [i for i in range(1, 64)
                   if u32(reply := admin.call(3201, struct.pack("<I", i))) == 0 and reply[4 + 16:4 + 21] == b"mover"]
            self.assertEqual(len(ids), 1)
            with file_client("mover", 3221, 1) as c:
                self.assertEqual(u32(c.call(3226, qvwire.file_write("one", b"1"))), 0)
                record = qvwire.file_service_account("mover", "pw", second, qvwire.MAP_WRITE | qvwire.MAP_READ, 1)
                self.assertEqual(u32(admin.call(3202, struct.pack("<I", ids[0]) + record)), 0)
                self.assertEqual(u32(c.call(3226, qvwire.file_write("two", b"2"))), 0)
        self.assertEqual(sorted(os.listdir(first)), ["one"])
        self.assertEqual(sorted(os.listdir(second)), ["two"])


    def test_a_share_home_is_not_held_between_commands(self):
        """A home on a share (the account names an operating-system user) can be
        unmounted while its client is logged on, and a remount is where the next file goes."""
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a tmpfs")
        home = HOST.data + "/share"
        os.makedirs(home, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", home]).returncode != 0:
            self.skipTest("this machine may not mount a tmpfs")
        self.addCleanup(lambda: subprocess.run(["umount", home], stderr=subprocess.DEVNULL))
        record = bytearray(qvwire.file_service_account("sharer", "pw", home, qvwire.MAP_WRITE, 1))
        record[6259:6323] = qvwire.fixed("shareuser", 64)
        with Conn(HOST.tcp) as admin:
            assert console_logon(admin, ADMIN, ADMIN_PASSWORD).result == 0
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + bytes(record))), 0)
        with file_client("sharer", 3221, 1) as c:
            self.assertEqual(u32(c.call(3226, qvwire.file_write("one", b"1"))), 0)
            self.assertEqual(subprocess.run(["umount", home]).returncode, 0, "the share is held busy")
            # The bare mount point is never taken for the share.
            self.assertNotEqual(u32(c.call(3226, qvwire.file_write("two", b"2"))), 0)
            self.assertEqual(os.listdir(home), [])
            self.assertEqual(subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", home]).returncode, 0)
            self.assertEqual(u32(c.call(3226, qvwire.file_write("three", b"3"))), 0)
        self.assertEqual(os.listdir(home), ["three"])


MASK_EXCLUDE, MASK_SIZE_MIN = 0x02, 0x04


class Listing(unittest.TestCase):
    def test_the_home_mappings_masks_apply(self):
        home = HOST.data + "/masked"
        os.makedirs(home + "/sub", exist_ok=True)
        for name, size in (("a.txt", 10), ("x.tmp", 10), ("small.log", 100), ("big.log", 3000), ("b.bin", 1)):
            with open(os.path.join(home, name), "wb") as f:
                f.write(b"x" * size)
        cases = (
            # Excluded: every *.tmp, and *.log files of 2 KB and more; the last mask lets the rest in.
            ("mx", [(MASK_EXCLUDE, 0, "*.tmp"), (MASK_EXCLUDE | MASK_SIZE_MIN, 2, "*.log"), (0, 0, "*")],
             {b"a.txt", b"small.log", b"b.bin", b"sub"}),
            # Only what a mask names is listed.
            ("mi", [(0, 0, "*.txt"), (0, 0, "*.bin")], {b"a.txt", b"b.bin"}),
            ("mn", [], {b"a.txt", b"x.tmp", b"small.log", b"big.log", b"b.bin", b"sub"}),
        )
        for name, masks, listed in cases:
            with self.subTest(account=name):
                add_account(name, home, qvwire.MAP_READ, 0, masks)
                with file_client(name, 3221) as c:
                    names = {e[3] for e in qvwire.parse_listing(c.call(3224, qvwire.file_path("")))}
                    if name == "mi":
                        names.discard(b"sub")  # folders are not what this case is about
                    self.assertEqual(names, listed)


class EuroSign(unittest.TestCase):
    def test_a_name_with_the_euro_sign_is_listed_fetched_and_masked_as_code_page_936_writes_it(self):
        """The euro sign travels as 0x80, as code page 936 writes it, never as GB18030's A2E3."""
        home = HOST.data + "/euro"
        os.makedirs(home, exist_ok=True)
        for name, data in (("€ price.txt", b"euro"), ("other.txt", b"x")):
            with open(os.path.join(home, name), "wb") as f:
                f.write(data)
        name = b"\x80 price.txt"  # code page 936's euro sign (Python's gbk codec lacks it)
        for account, masks, listed in (("eu", [], {name, b"other.txt"}), ("eum", [(0, 0, b"\x80*")], {name})):
            with self.subTest(account=account):
                add_account(account, home, qvwire.MAP_READ, 0, masks)
                with file_client(account, 3221) as c:
                    names = {e[3] for e in qvwire.parse_listing(c.call(3224, qvwire.file_path("")))}
                    self.assertEqual(names, listed)
                    reply = c.call(3225, qvwire.file_read(name, 0, 100))
                    self.assertEqual((u32(reply), reply[88:-1]), (0, b"euro"))


class ListingLeftOut(unittest.TestCase):
    NAMES = (b"bad\xff1.txt", b"bad\xfe2.txt", b"bad\xff\xfe3.txt")

    def test_names_left_out_go_only_to_a_client_that_asks(self):
        home = HOST.data + "/leftout"
        os.makedirs(home, exist_ok=True)
        for name in (b"ok.txt",) + self.NAMES:
            with open(home.encode() + b"/" + name, "wb") as f:
                f.write(b"x")
        os.utime(home + "/ok.txt", (1700000000, 1700000000))
        add_account("lo", home, qvwire.MAP_READ, 0)
        with file_client("lo", 2041) as c:
            plain = c.call(3224, qvwire.file_path(""))
            asked = c.call(3224, qvwire.file_path("", word=1))
            refused = c.call(3224, qvwire.file_path("missing", word=1))
        # A client that does not ask gets the listing alone, byte for byte.
        self.assertEqual(plain, struct.pack("<IQIII", 0, 1, 1700000000, 0, 0) + b"ok.txt\\" + b"\0")
        # One that asks: the same listing, each name as a log line shows it, then the tail.
        self.assertEqual(asked[:len(plain)], plain)
        count, named, length = struct.unpack_from("<III", asked, len(asked) - 12)
        self.assertEqual((count, named, length), (3, 3, len(asked) - len(plain) - 12))
        parts = asked[len(plain):len(asked) - 12].split(b"\0")
        self.assertEqual(parts[-1], b"")
        pairs = set(zip(parts[0:-1:2], parts[1:-1:2]))
        why = b"not valid in the file system's encoding"
        self.assertEqual(pairs, {(why, b"bad\\xFF1.txt"), (why, b"bad\\xFE2.txt"), (why, b"bad\\xFF\\xFE3.txt")})
        # A refusal keeps its form.
        self.assertEqual(refused[:1], b"\0")
        self.assertEqual(len(refused), 5)


    def test_names_left_out_fill_the_names_block_to_the_byte_and_no_further(self):
        why = b"not valid in the file system's encoding"

        def name(entry_bytes, index):
            """A name whose entry (reason, printed name, two zero bytes) takes entry_bytes; 0xFF prints as 4."""
            printed = entry_bytes - len(why) - 2
            invalid = (printed - 32) // 4 + 1  # the name stays within the 48 bytes printed whole
            plain = b"%d" % (100 + index)
            return b"\xff" * invalid + plain.ljust(printed - 4 * invalid, b"n")

        cases = (
            ("fill", [128] * 16, 16),  # 2048 bytes: the room to the byte
            ("overfill", [128] * 15 + [129], 15),  # 2049: whichever name comes last is only counted
        )
        for folder, entries, named in cases:
            with self.subTest(folder):
                home = HOST.data + "/" + folder
                os.makedirs(home)
                names = [name(size, i) for i, size in enumerate(entries)]
                for n in names:
                    with open(home.encode() + b"/" + n, "wb") as f:
                        f.write(b"x")
                add_account(folder, home, qvwire.MAP_READ, 0)
                with file_client(folder, 2041) as c:
                    asked = c.call(3224, qvwire.file_path("", word=1))
                count, in_block, length = struct.unpack_from("<III", asked, len(asked) - 12)
                self.assertEqual((count, in_block), (len(names), named))
                block = asked[len(asked) - 12 - length:len(asked) - 12]
                # Before the block, the listing of a folder where no name could be listed.
                self.assertEqual(asked[:len(asked) - 12 - length], b"\0")
                parts = block.split(b"\0")
                self.assertEqual(parts[-1], b"")
                self.assertEqual(set(parts[0:-1:2]), {why})
                shown = {n.replace(b"\xff", b"\\xFF"): size for n, size in zip(names, entries)}
                listed = parts[1:-1:2]
                self.assertEqual(len(set(listed)), named)
                self.assertTrue(set(listed) <= set(shown))
                self.assertEqual(length, sum(shown[n] for n in listed))


def gbk_name(entry):
    return os.fsdecode(entry.name).encode("gbk")


def fingerprint_listing(folder, depth=0):
    """The fingerprint listing of a folder as the wire format describes it: per entry, in
    byte order of the GBK names, depth, flags (folder 1, read-only 2, hidden 4, system 8),
    size and last write (zeros for folders), the name and a zero; each folder followed at
    once by its own entries, down to depth 4."""
    out, count = b"", 0
    for entry in sorted(os.scandir(folder), key=gbk_name):
        st = entry.stat(follow_symlinks=False)
        is_folder = stat.S_ISDIR(st.st_mode)
        flags = ((1 if is_folder else 0) | (2 if not st.st_mode & 0o222 else 0) |
                 (4 if entry.name.startswith(".") else 0) |
                 (8 if not is_folder and not stat.S_ISREG(st.st_mode) else 0))
        size = st.st_size if stat.S_ISREG(st.st_mode) else 0
        out += struct.pack("<IIQI", depth, flags, size, 0 if is_folder else int(st.st_mtime)) + gbk_name(entry) + b"\0"
        count += 1
        if is_folder and depth < 4:
            inner, n = fingerprint_listing(entry.path, depth + 1)
            out, count = out + inner, count + n
    return out, count


class Fingerprint(unittest.TestCase):
    def test_the_digest_is_the_md5_of_the_folders_fingerprint_listing(self):
        home = HOST.data + "/fp"
        deep = home + "/d1/d2/d3/d4/d5/d6"
        os.makedirs(deep, exist_ok=True)
        files = {"b.txt": b"bb", "a.txt": b"a", ".hidden": b"h", "\u904b": b"gbk", "d1/in": b"1",
                 "d1/d2/d3/d4/d5/below": b"5", "d1/d2/d3/d4/d5/d6/deepest": b"6", "ro": b"r"}
        for name, data in files.items():
            with open(os.path.join(home, name), "wb") as f:
                f.write(data)
        os.chmod(home + "/ro", 0o444)
        os.mkfifo(home + "/pipe")
        os.utime(home + "/a.txt", (1797206400, 1797206400))
        add_account("fpr", home, qvwire.MAP_READ | qvwire.MAP_SUBFOLDERS, 0)
        with file_client("fpr", 3221) as c:
            for path, folder in (("", home), ("d1", home + "/d1")):
                with self.subTest(path=path):
                    made, count, length, digest = struct.unpack("<III64s", c.call(3230, qvwire.fixed(path, 260) +
                                                                                    struct.pack("<I", 0)))
                    listing, entries = fingerprint_listing(folder)
                    self.assertEqual((made, count, length), (1, entries, len(listing)))
                    self.assertEqual(digest.rstrip(b"\0").decode(), hashlib.md5(listing).hexdigest().upper())


def log_lines(admin):
    """(type, event, who, text) of the file service's log, read with 2011."""
    data = admin.call(2011, struct.pack("<6I", 3, 0, 0, 500, 0, 99991231))
    lines = []
    for i in range(u32(data)):
        row = data[4 + 342 * i:4 + 342 * (i + 1)]
        lines.append((row[12], row[13], qvwire.text_of(row[14:78]), qvwire.text_of(row[78:330])))
    return lines


def online_rows(admin):
    """{user: (status, upload bytes, download bytes, uploads, downloads, current)} from 3023."""
    data = admin.call(3023, struct.pack("<IIQ", 3, 0, 0))
    rows = {}
    for i in range(u32(data, 4)):
        row = data[16 + 412 * i:16 + 412 * (i + 1)]
        status, = struct.unpack_from("<I", row, 8)
        amounts = struct.unpack_from("<4Q", row, 16)
        rows[qvwire.text_of(row[48:112])] = (status, *amounts, qvwire.text_of(row[148:212]))
    return rows


class ConsoleSide(unittest.TestCase):
    def test_consoles_see_the_clients_transfers(self):
        home = HOST.data + "/effects"
        add_account("ew", home, 0x3FFF, 1)
        add_account("er", home, qvwire.MAP_READ, 0)
        data = os.urandom(70000)
        with open(home + "/got.bin", "wb") as f:
            f.write(data)
        with Conn(HOST.tcp) as admin, file_client("ew", 3221, 1) as w, file_client("er", 3221) as r:
            self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
            # Transfers are logged at log level 1 (byte 150 of the settings).
            settings = bytearray(admin.call(3002, struct.pack("<I", 0)))
            settings[4 + 150] = 1
            self.assertEqual(u32(admin.call(3003, bytes(settings))), 0)
            ids = {}
            listing = admin.call(2031, struct.pack("<II", 3, 0))
            for i in range(u32(listing)):
                row = listing[4 + 441 * i:4 + 441 * (i + 1)]
                ids[qvwire.text_of(row[52:116])] = u32(row)
            self.assertEqual(u32(w.call(3226, qvwire.file_write("put.bin", b"p" * 5000))), 0)
            self.assertEqual(online_rows(admin)["ew"], (4, 5000, 0, 1, 0, "put.bin"))
            for _ in range(2):  # two whole downloads of got.bin, in two pieces each
                for offset in (0, 40000):
                    self.assertEqual(u32(r.call(3225, qvwire.file_read("got.bin", offset, 40000))), 0)
            self.assertEqual(online_rows(admin)["er"], (3, 0, 140000, 0, 2, "got.bin"))
            self.assertEqual(u32(w.call(3227, qvwire.file_path("put.bin"))), 0)
            r.call(3224, qvwire.file_path(""))
            self.assertEqual(online_rows(admin)["er"][0], 2)

            today = int(datetime.date.today().strftime("%Y%m%d"))
            for name, expected in (("ew", (0, 5000, 1, 0)), ("er", (140000, 0, 0, 2))):
                days = admin.call(2021, struct.pack("<3I", 3, 0, ids[name]))
                self.assertEqual(len(days), 1320)
                figures = [struct.unpack_from("<IIIQQQQ", days, 44 * i) for i in range(30)]
                day = [f for f in figures if f[0] == today]
                self.assertEqual(len(day), 1, name)
                self.assertEqual(day[0][3:], expected, name)

            counts = admin.call(2004, struct.pack("<3I", 3, 0, ids["er"]) + qvwire.fixed("", 260))
            entries = {e[3]: e for e in qvwire.parse_listing(counts)}
            self.assertEqual(struct.unpack_from("<I", counts, counts.index(b"got.bin") - 4)[0], 2)
            self.assertIn(b"got.bin", entries)

            seen = [line for line in log_lines(admin) if line[1] in (4, 5, 8) and line[2] in ("ew", "er")]
            self.assertEqual(seen, [(0, 5, "ew", "[ 5,000 B ]put.bin"), (0, 4, "er", "[ 68 K ]got.bin"),
                                    (0, 4, "er", "[ 68 K ]got.bin"), (0, 8, "ew", "put.bin")])


def open_descriptors():
    return len(os.listdir("/proc/%d/fd" % HOST.proc.pid))


def wait_until(predicate, what, timeout=20):
    end = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > end:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)


class PendingUploads(unittest.TestCase):
    """Uploads begun and never finished are bounded per connection (8 built in) and per
    account (64), hold no descriptor while they wait, and hold their announced totals
    against the account's quota until they end."""

    def test_unfinished_uploads_are_bounded_and_hold_no_descriptor(self):
        home = HOST.data + "/pending"
        add_account("fp", home, qvwire.MAP_WRITE, 1)
        before = open_descriptors()
        conns, answers = [], []
        try:
            # 600 first pieces of 0 bytes announcing 1 MiB each, from 60 connections.
            for c in range(60):
                conn = file_client("fp", 3221, 1)
                conns.append(conn)
                answers.append([u32(conn.call(3226, qvwire.file_write("p%d_%d" % (c, k), b"", total=1 << 20)))
                                for k in range(10)])
            self.assertEqual(answers[0], [0] * 8 + [208] * 2, "the bound of one connection")
            flat = [a for row in answers for a in row]
            self.assertEqual(flat.count(0), 64, "the bound of one account")
            self.assertEqual(set(flat), {0, 208})
        finally:
            for conn in conns:
                conn.close()
        # The connections are gone; their 64 unfinished uploads wait without a descriptor.
        wait_until(lambda: open_descriptors() < before + 16, "the descriptors to be let go")
        # Another account uploads as before, whole and in pieces.
        with file_client("fw", 3221) as w:
            self.assertEqual(u32(w.call(3226, qvwire.file_write("after.bin", b"whole"))), 0)
            data = os.urandom(20000)
            self.assertEqual(u32(w.call(3226, qvwire.file_write("pieces.bin", data[:9000], total=len(data)))), 0)
            self.assertEqual(u32(w.call(3226, qvwire.file_write("pieces.bin", data[9000:], offset=9000))), 0)
        with open(HOST.data + "/acct/pieces.bin", "rb") as f:
            self.assertEqual(f.read(), data)
        # A new connection of the full account finishes one it had begun, then may begin another.
        with file_client("fp", 3221, 1) as again:
            self.assertEqual(u32(again.call(3226, qvwire.file_write("new", b"", total=1 << 20))), 208)
            self.assertEqual(u32(again.call(3226, qvwire.file_write("p0_0", b"z" * (1 << 20), offset=0))), 0)
            self.assertEqual(u32(again.call(3226, qvwire.file_write("new", b"", total=1 << 20))), 0)

    def test_parallel_uploads_of_one_account_stay_within_its_quota(self):
        home = HOST.data + "/quota"
        os.makedirs(home, exist_ok=True)
        record = qvwire.file_service_account("fq", "pw", home, qvwire.MAP_WRITE, 1, quota_mb=2)
        with Conn(HOST.tcp) as admin:
            self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
            self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + record)), 0)
        size = 1900000
        conns = [file_client("fq", 3221, 1) for _ in range(8)]
        try:
            # Eight connections each begin a 1.9 MB file with a 1-byte piece, then finish it.
            begun = [u32(c.call(3226, qvwire.file_write("q%d" % i, b"x", total=size))) for i, c in enumerate(conns)]
            self.assertEqual(begun, [0] + [305] * 7)
            for i, c in enumerate(conns):
                if begun[i] == 0:
                    self.assertEqual(u32(c.call(3226, qvwire.file_write("q%d" % i, b"y" * (size - 1), offset=1))), 0)
        finally:
            for c in conns:
                c.close()
        landed = sum(os.path.getsize(os.path.join(home, n)) for n in os.listdir(home))
        self.assertLessEqual(landed, 2 * 1048576)
        self.assertEqual(landed, size)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/python3
"""The FTP client against four servers: this project's server (ftp_harness),
vsftpd, pyftpdlib and pyftpdlib without MLSD. One table of operations runs
against each; hashes and times are checked against the files on disk with
Python's own hashlib and datetime. Client and servers run in Asia/Shanghai,
so a time passed in the wrong zone shows.

    ftp_client_e2e.py <ftp_drive> <ftp_harness>"""
import datetime
import hashlib
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_drive import Drive  # noqa: E402
import ftp_servers  # noqa: E402

DRIVE, HARNESS = sys.argv[1], sys.argv[2]
os.environ["TZ"] = "Asia/Shanghai"
time.tzset()
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def local_fields(seconds):
    t = time.localtime(seconds)
    return t.tm_year * 10000 + t.tm_mon * 100 + t.tm_mday, t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec


def utc_fields(seconds):
    t = time.gmtime(seconds)
    return t.tm_year * 10000 + t.tm_mon * 100 + t.tm_mday, t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec


GBK_NAME = "中文 名.txt"
NO_GBK_NAME = "emoji \U0001F600.txt"  # has no GBK form: travels as GB18030
OLD = int(datetime.datetime(2001, 2, 3, 4, 5, 6, tzinfo=datetime.timezone.utc).timestamp())
RECENT = (int(time.time()) - 7200) // 60 * 60
HUGE = 12345678901234  # a sparse file whose size takes 14 digits


def fill(server):
    d = server.disk
    os.makedirs(os.path.join(d, "dir one"))
    for name, data, mtime in (("name with blanks.txt", b"blanks", RECENT), (GBK_NAME, b"gbk", RECENT),
                              (NO_GBK_NAME, b"x", RECENT), ("old.txt", b"old", OLD)):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(d, name), (mtime, mtime))
    with open(os.path.join(d, "huge.bin"), "wb") as f:
        f.truncate(HUGE)
    big = os.path.join(d, "big.bin")
    with open(big, "wb") as f:
        f.write(random.Random(7).randbytes(48 << 20))
    server.own()


def listed_fields(server, mlsd, seconds):
    """Date and time as the client must report a file of that time."""
    if mlsd or not server.list_utc:
        return local_fields(seconds)
    return utc_fields(seconds)


def run_table(server, work):
    tag = server.name
    d = Drive(DRIVE, server.port, server.user, server.password)
    ok, text, _, _ = d.run("logon")
    check(ok, f"{tag}: logon ({text})")
    agreed = int(text.split("agreed=")[1]) if ok else 0
    check("timeflag=1" in text, f"{tag}: the time flag is 1 ({text})")
    check(bool(agreed & 1) == server.mode_z, f"{tag}: MODE Z agreed as expected ({text})")
    check(bool(agreed & 2) == server.utf8, f"{tag}: UTF-8 names as expected ({text})")

    ok, text, _, entries = d.run("list", "/w")
    mlsd = server.name == "pyftpdlib"
    names = {e["name"]: e for e in entries}
    want = {n.encode("gb18030") for n in ("dir one", "name with blanks.txt", GBK_NAME, NO_GBK_NAME, "old.txt",
                                         "huge.bin", "big.bin")}
    check(ok and set(names) == want, f"{tag}: list names {sorted(names)}")
    if ok and set(names) == want:
        check(names[b"dir one"]["folder"] and not names[b"old.txt"]["folder"], f"{tag}: folder flags")
        check(names[b"huge.bin"]["size"] == HUGE, f"{tag}: 14-digit size {names[b'huge.bin']['size']}")
        check(names[b"old.txt"]["date"] == listed_fields(server, mlsd, OLD)[0],
              f"{tag}: old date {names[b'old.txt']['date']}")
        date, hms = listed_fields(server, mlsd, RECENT)
        e = names["name with blanks.txt".encode()]
        check((e["date"], e["time"] // 100) == (date, hms // 100), f"{tag}: recent date and time {e}")
    check(b"." not in names and b".." not in names, f"{tag}: no . or ..")

    # Transfers both ways: the same SHA-256 on both sides.
    up = os.path.join(server.disk, "up")
    check(d.run("mkdir", "/w/up")[0], f"{tag}: mkdir")
    check(d.run("mkdir", "/w/up")[0], f"{tag}: mkdir of an existing folder counts as made")
    for size in (0, 1, 3 << 20):
        src = os.path.join(work, f"{tag}-{size}.src")
        with open(src, "wb") as f:
            f.write(random.Random(size).randbytes(size))
        stamp = RECENT - 86400 * 3
        ok, text, _, _ = d.run("put", f"/w/up/f {size}", src, str(stamp))
        on_server = os.path.join(up, f"f {size}")
        check(ok and os.path.exists(on_server) and sha(on_server) == sha(src), f"{tag}: upload {size} bytes {text}")
        back = os.path.join(work, f"{tag}-{size}.back")
        ok, text, _, _ = d.run("get", f"/w/up/f {size}", back)
        check(ok and sha(back) == sha(src), f"{tag}: download {size} bytes {text}")
        check(not any(".qvftp-part" in n for n in os.listdir(work)), f"{tag}: no temporary left")
    ok, _, _, entries = d.run("list", "/w/up")
    got = {e["name"]: e for e in entries}
    e = got.get(b"f 1")
    want_date, want_time = local_fields(RECENT - 86400 * 3)
    check(e is not None and (e["date"], e["time"] // 100) == (want_date, want_time // 100),
          f"{tag}: an uploaded file lists back with its time {e} want {want_date} {want_time}")

    # Folders.
    tree = os.path.join(server.disk, "t")
    os.makedirs(os.path.join(tree, "a", "b"))
    for p in ("t/x", "t/a/y", "t/a/b/z"):
        open(os.path.join(server.disk, p), "w").write(p)
    server.own()
    check(d.run("rm", "/w/up/f 1")[0] and not os.path.exists(os.path.join(up, "f 1")), f"{tag}: remove")
    check(not d.run("rm", "/w/up/f 1")[0], f"{tag}: removing a missing file fails")
    ok, text, _, _ = d.run("rmdir", "/w/t")
    check(ok and not os.path.exists(tree), f"{tag}: rmdir of a three-level tree {text}")

    # An abort mid-transfer, then a listing on the same connection.
    # The limit changes mid-transfer, from another thread.
    d.run("limit", "2000", "2000")
    d.run("stopafter", "800", "1000")
    target = os.path.join(work, f"{tag}-aborted")
    open(target, "wb").write(b"old content")
    ok, text, ms, _ = d.run("get", "/w/big.bin", target)
    check(not ok and ms < 5000, f"{tag}: a stopped download fails ({text}, {ms} ms)")
    check(open(target, "rb").read() == b"old content" and not any(".qvftp-part" in n for n in os.listdir(work)),
          f"{tag}: a stopped download keeps the old file and leaves no partial one")
    ok, text, _, entries = d.run("list", "/w")
    check(ok and want <= {e["name"] for e in entries}, f"{tag}: a listing after the abort works ({text})")

    # An upload stopped the same way; the server keeps no complete file.
    d.run("stopafter", "800", "1000")
    ok, text, ms, _ = d.run("put", "/w/up/stopped", os.path.join(server.disk, "big.bin"), "0")
    check(not ok and ms < 5000, f"{tag}: a stopped upload fails ({text}, {ms} ms)")
    stopped = os.path.join(up, "stopped")
    check(not os.path.exists(stopped) or os.path.getsize(stopped) < 48 << 20, f"{tag}: the upload stopped early")
    d.run("limit", "0", "0")
    check(not d.run("list", "/w/missing")[0], f"{tag}: a listing of a missing folder fails")

    # A server restart between calls is survived once.
    server.stop()
    server.start()
    ok, text, _, entries = d.run("list", "/w")
    check(ok and want <= {e["name"] for e in entries}, f"{tag}: the client reconnects after a restart ({text})")
    server.stop()
    ok, text, ms, _ = d.run("list", "/w")
    check(not ok, f"{tag}: with the server down the call fails ({text}, {ms} ms)")
    server.start()
    stderr = d.close()
    check(server.password not in stderr or not server.checks_password, f"{tag}: no password in the log")

    # Port mode.
    p = Drive(DRIVE, server.port, server.user, server.password, ftptype=1)
    p.run("logon")
    ok, text, _, entries = p.run("list", "/w")
    if server.port_mode:
        check(ok and want <= {e["name"] for e in entries}, f"{tag}: port mode lists ({text})")
        back = os.path.join(work, f"{tag}-port")
        ok, text, _, _ = p.run("get", "/w/name with blanks.txt", back)
        check(ok and open(back, "rb").read() == b"blanks", f"{tag}: port mode downloads ({text})")
    else:
        check(not ok, f"{tag}: port mode without active mode fails the listing ({text})")
    p.close()

    if server.checks_password:
        w = Drive(DRIVE, server.port, server.user, "wrong pass")
        ok, text, _, _ = w.run("logon")
        check(not ok and text and "wrong pass" not in text, f"{tag}: a wrong password's text: {text}")
        w.close()


def main():
    root = tempfile.mkdtemp(prefix="qvfc.", dir="/tmp")
    os.chmod(root, 0o755)
    work = os.path.join(root, "local")
    os.makedirs(work)
    only = os.environ.get("QV_FTP_SERVERS", "").split(",") if os.environ.get("QV_FTP_SERVERS") else None
    servers = [ftp_servers.QvServer(root, HARNESS), ftp_servers.VsServer(root), ftp_servers.PyServer(root),
               ftp_servers.PyListServer(root)]
    for server in servers:
        if only and server.name not in only:
            continue
        fill(server)
        server.start()
        try:
            run_table(server, work)
        finally:
            server.stop()
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all passed", flush=True)
    sys.exit(1 if failures else 0)


main()

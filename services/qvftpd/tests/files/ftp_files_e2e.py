#!/usr/bin/python3
"""End-to-end checks of the FTP file side with real clients: curl, lftp and
Python's ftplib against a domain that ftp_harness runs in a temporary install
folder. Usage: ftp_files_e2e.py <ftp_harness>"""
import ftplib
import hashlib
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

HARNESS = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402


def data(n, seed):
    return random.Random(seed).randbytes(n)


def md5(path):
    return hashlib.md5(open(path, "rb").read()).hexdigest()


root = tempfile.mkdtemp(prefix="qvfe.", dir="/tmp")
install = os.path.join(root, "inst") + "/"
folders = {name: os.path.join(root, name) for name in ("home", "pub", "ro", "small", "flat")}
for f in folders.values():
    os.makedirs(f)
port = free_port()
# Rights: 0x01 sub-folders, 0x08 read, 0x10 write, 0x40 delete, 0x1000 make
# folder, 0x2000 remove folder, 0x4000 rename folder, 0x100 rename file.
setup = os.path.join(root, "setup.txt")
with open(setup, "w") as f:
    f.write(f"""[domain main]
port={port}
bind=127.0.0.1
[user main ann]
password=secret
kind=0
home={folders['home']}|0x19
map=pub|{folders['pub']}|0x7159
map=ro|{folders['ro']}|0x9
map=small|{folders['small']}|0x19|1
map=flat|{folders['flat']}|0x8
""")
subprocess.run([HARNESS, "--setup", install, setup], check=True)
# A zone away from UTC, so that a time given in the wrong zone would show.
harness = subprocess.Popen([HARNESS, install], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=dict(os.environ, TZ="Asia/Shanghai"))
line = harness.stdout.readline()
check(line.startswith("ready main"), "harness started: " + line.strip())
URL = f"ftp://ann:secret@127.0.0.1:{port}"


def curl(*args, **kw):
    return subprocess.run(["curl", "-s", "-S", "--max-time", "30", *args], capture_output=True, **kw)


def login(source=None):
    ftp = ftplib.FTP(timeout=20, source_address=source)
    ftp.connect("127.0.0.1", port)
    ftp.login("ann", "secret")
    return ftp


try:
    # curl: listing, upload and download through mapped folders.
    payload = data(3 * 1024 * 1024 + 17, 1)
    src = os.path.join(root, "payload.bin")
    open(src, "wb").write(payload)
    r = curl("-T", src, URL + "/pub/payload.bin")
    check(r.returncode == 0, "curl uploads into a mapped folder " + r.stderr.decode())
    check(open(os.path.join(folders["pub"], "payload.bin"), "rb").read() == payload, "the upload arrived intact")
    r = curl(URL + "/pub/")
    check(r.returncode == 0 and b"payload.bin" in r.stdout, "curl lists the mapped folder")
    r = curl(URL + "/")
    # curl lists in ASCII mode and turns the CR LF line ends into LF.
    check(b" pub\n" in r.stdout and b" ro\n" in r.stdout, "the root lists the mapped folders %r" % r.stdout)
    got = os.path.join(root, "got.bin")
    r = curl("-o", got, URL + "/pub/payload.bin")
    check(r.returncode == 0 and open(got, "rb").read() == payload, "curl downloads it again")

    # curl -C - resumes a download.
    open(got, "wb").write(payload[:1000001])
    r = curl("-C", "-", "-o", got, URL + "/pub/payload.bin")
    check(r.returncode == 0 and open(got, "rb").read() == payload, "curl -C - resumes the download")

    # No write right: 550.
    r = curl("-T", src, URL + "/ro/x.bin")
    check(r.returncode != 0 and not os.path.exists(os.path.join(folders["ro"], "x.bin")),
          "curl cannot upload where the mapping lacks the write right")
    ftp = login()
    try:
        ftp.storbinary("STOR /ro/x.bin", open(src, "rb"))
        check(False, "STOR without write right is refused")
    except ftplib.error_perm as e:
        check(str(e).startswith("550 "), "STOR without write right answers " + str(e))

    # Quota: a 1 MB mapping stops a 3 MB upload.
    conn = ftp.transfercmd("STOR /small/big.bin")
    try:
        conn.sendall(payload)
    except OSError:
        pass  # the server stops reading once the quota is reached
    conn.close()
    try:
        resp = ftp.voidresp()
    except ftplib.error_perm as e:
        resp = str(e)
    check(resp == "550 over max quota.", "quota stops the upload: " + resp)
    check(os.path.getsize(os.path.join(folders["small"], "big.bin")) < 1048576, "nothing beyond the quota was written")
    ftp.close()

    # MODE Z both ways, checked with Python's zlib.
    ftp = login()
    check(ftp.sendcmd("MODE Z") == "200 MODE Z ok.", "MODE Z is accepted")
    chunks = []
    check(ftp.retrbinary("RETR /pub/payload.bin", chunks.append).startswith("226 "), "MODE Z download completes")
    check(zlib.decompress(b"".join(chunks)) == payload, "the MODE Z download inflates to the file")
    zpayload = data(500000, 2) + bytes(500000)
    import io
    check(ftp.storbinary("STOR /pub/z.bin", io.BytesIO(zlib.compress(zpayload, 6))).startswith("226 "),
          "MODE Z upload completes")
    check(open(os.path.join(folders["pub"], "z.bin"), "rb").read() == zpayload, "the MODE Z upload is inflated")
    # A corrupt stream: exactly one 550 and nothing else for that command.
    corrupt = bytearray(zlib.compress(zpayload, 6))
    for i in range(100, 200):
        corrupt[i] ^= 0xA5
    conn = ftp.transfercmd("STOR /pub/bad.bin")
    conn.sendall(bytes(corrupt))
    conn.close()
    replies = []
    try:
        ftp.voidresp()
    except ftplib.Error as e:
        replies.append(str(e))
    replies.append(ftp.sendcmd("NOOP"))
    check(replies == ["550 uncompress error.", "200 OK"], "a corrupt MODE Z upload answers once: %r" % replies)
    ftp.sendcmd("MODE S")

    # Resumed transfers in both modes: a download from an offset near the end
    # carries the file from there, an upload with REST cuts the file there and
    # appends (inflated in MODE Z).
    tail = data(40000, 3)
    for mode in ("S", "Z"):
        ftp.sendcmd("MODE " + mode)
        for offset in (len(payload) - 1000, 70000):
            chunks = []
            r = ftp.retrbinary("RETR /pub/payload.bin", chunks.append, rest=offset)
            got = b"".join(chunks)
            if mode == "Z":
                got = zlib.decompress(got)
            check(r.startswith("226 ") and got == payload[offset:],
                  "MODE %s download from REST %d is the file from there (%d bytes)" % (mode, offset, len(got)))
        open(os.path.join(folders["pub"], "resume.bin"), "wb").write(payload)
        offset = 123457
        sent = zlib.compress(tail, 6) if mode == "Z" else tail
        r = ftp.storbinary("STOR /pub/resume.bin", io.BytesIO(sent), rest=offset)
        check(r.startswith("226 ") and open(os.path.join(folders["pub"], "resume.bin"), "rb").read()
              == payload[:offset] + tail, "MODE %s upload with REST %d cuts and appends" % (mode, offset))
    ftp.sendcmd("MODE S")
    ftp.close()

    # A data connection from another address is closed; the client's own works.
    ftp = login(("127.0.0.1", 0))
    resp = ftp.sendcmd("PASV")
    host, dport = ftplib.parse227(resp)
    stranger = socket.create_connection((host, dport), source_address=("127.0.0.2", 0), timeout=5)
    stranger.settimeout(5)
    try:
        closed = stranger.recv(1) == b""
    except ConnectionResetError:
        closed = True
    check(closed, "a data connection from 127.0.0.2 is closed")
    ftp.putcmd("RETR /pub/z.bin")
    good = socket.create_connection((host, dport), source_address=("127.0.0.1", 0), timeout=10)
    check(ftp.getresp().startswith("150 "), "RETR after the stranger opens")
    got_bytes = b""
    while True:
        b = good.recv(65536)
        if not b:
            break
        got_bytes += b
    good.close()
    check(ftp.getresp().startswith("226 ") and got_bytes == zpayload, "the client's own connection is served")
    ftp.close()

    # ABOR during a download (ftplib sends it as urgent data): the transfer
    # answers 426, the ABOR 226, and the session goes on.
    # The file is far larger than what loopback socket buffers take in, so the
    # download cannot be over before the client walks away from it.
    with open(os.path.join(folders["pub"], "abort.bin"), "wb") as f:
        f.truncate(256 * 1024 * 1024)
    ftp = login()
    conn = ftp.transfercmd("RETR /pub/abort.bin")
    conn.recv(65536)
    conn.close()
    first = ftp.abort()
    second = ftp.getresp()
    check(first.startswith("426 ") and second == "226 ABOR command successful.",
          "ABOR ends a download with 426 and 226: %r %r" % (first, second))
    check(ftp.sendcmd("NOOP") == "200 OK", "the session goes on after ABOR")
    ftp.close()

    # ABOR from a client that has stopped reading: the server waits for room on
    # the data socket while it watches the control connection, so the ABOR is
    # answered at once rather than after the 30 s send time-out.
    ftp = login()
    conn = ftp.transfercmd("RETR /pub/abort.bin")
    time.sleep(0.5)  # the socket buffers fill up
    started = time.monotonic()
    try:
        first = ftp.abort()
        second = ftp.getresp()
    except Exception as e:  # noqa: BLE001 - a time-out shows the fault
        first, second = repr(e), ""
    took = time.monotonic() - started
    conn.close()
    check(first.startswith("426 ") and second == "226 ABOR command successful." and took < 10,
          "ABOR while the client reads nothing: %r %r after %.1f s" % (first, second, took))
    ftp.close()

    # A mapping without the sub-folder right is entered and listed; nothing in it is reached.
    os.makedirs(os.path.join(folders["flat"], "deep"))
    open(os.path.join(folders["flat"], "top.txt"), "wb").write(b"top")
    open(os.path.join(folders["flat"], "deep", "low.txt"), "wb").write(b"low")
    r = curl(URL + "/flat/")
    listed = [line.split()[-1] for line in r.stdout.splitlines() if line.strip()]
    check(r.returncode == 0 and {b"top.txt", b"deep"} <= set(listed),
          "curl lists a mapped folder without the sub-folder right: %r" % r.stdout)
    for path in ("/flat/top.txt", "/flat/deep/low.txt"):
        r = curl(URL + path)
        check(r.returncode != 0 and r.stdout == b"", "curl cannot read " + path)

    # ftplib: MLSD lists with facts (times in UTC), MDTM gives a file's time.
    stamp = 1600000000
    os.utime(os.path.join(folders["flat"], "top.txt"), (stamp, stamp))
    open(os.path.join(folders["pub"], "stamp.txt"), "wb").write(b"top")
    os.utime(os.path.join(folders["pub"], "stamp.txt"), (stamp, stamp))
    utc = time.strftime("%Y%m%d%H%M%S", time.gmtime(stamp))
    ftp = login()
    facts = dict(ftp.mlsd("/flat"))
    check(sorted(facts) == ["deep", "top.txt"], "MLSD lists the folder's entries: " + str(sorted(facts)))
    check(facts.get("top.txt", {}).get("type") == "file" and facts["top.txt"].get("size") == "3" and
          facts["top.txt"].get("modify") == utc, "MLSD gives a file's size and UTC time: " + str(facts.get("top.txt")))
    check(facts.get("deep", {}).get("type") == "dir", "MLSD marks folders")
    ftp.cwd("/")
    check({"pub", "ro", "small", "flat"} <= set(name for name, f in ftp.mlsd() if f.get("type") == "dir"),
          "MLSD at / shows the mapped folders")
    check(ftp.sendcmd("MDTM /pub/stamp.txt") == "213 " + utc, "MDTM gives the file's time in UTC")
    ftp.close()

    # lftp: mirror a tree up and back down.
    tree = os.path.join(root, "src")
    for i in range(5):
        d = os.path.join(tree, f"d{i}", "inner")
        os.makedirs(d)
        for j in range(4):
            open(os.path.join(d, f"f{j}.bin"), "wb").write(data(1000 * (i * 10 + j) + 1, i * 10 + j))
        open(os.path.join(tree, f"top{i}.txt"), "wb").write(b"line\n" * i)
    back = os.path.join(root, "back")
    lftp_base = ["lftp", "-c"]
    # lftp lists with MLSD, which FEAT's MLST line announces.
    opts = "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 20; set ftp:passive-mode on;"
    r = subprocess.run(lftp_base + [f"{opts} open -u ann,secret -p {port} 127.0.0.1; mirror -R {tree} /pub/x; "
                                    f"mirror /pub/x {back}"], capture_output=True, timeout=120)
    check(r.returncode == 0, "lftp mirrors up and back " + r.stderr.decode()[-500:])
    d = subprocess.run(["diff", "-r", tree, back], capture_output=True)
    check(d.returncode == 0 and d.stdout == b"", "diff -r src back prints nothing " + d.stdout.decode()[-300:])
    # MLSD's times are whole seconds in UTC: the copy down takes the server's times exactly.
    up = os.path.join(folders["pub"], "x")
    late = [f for f in ("top1.txt", "d2/inner/f3.bin")
            if int(os.stat(os.path.join(back, f)).st_mtime) != int(os.stat(os.path.join(up, f)).st_mtime)]
    check(not late, "lftp's copy down has the server's file times: " + str(late))

    # An interrupted upload resumed with lftp put -c.
    big = os.path.join(root, "big.bin")
    open(big, "wb").write(data(24 * 1024 * 1024, 3))
    cmd = f"{opts} set net:limit-rate 4M; open -u ann,secret -p {port} 127.0.0.1; put {big} -o /pub/big.bin"
    p = subprocess.Popen(lftp_base + [cmd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    p.kill()
    p.wait()
    partial = os.path.getsize(os.path.join(folders["pub"], "big.bin"))
    check(0 < partial < 24 * 1024 * 1024, f"the upload was interrupted at {partial} bytes")
    time.sleep(0.5)
    r = subprocess.run(lftp_base + [f"{opts} open -u ann,secret -p {port} 127.0.0.1; put -c {big} -o /pub/big.bin"],
                       capture_output=True, timeout=120)
    check(r.returncode == 0 and md5(os.path.join(folders["pub"], "big.bin")) == md5(big),
          "lftp put -c completes the interrupted upload intact " + r.stderr.decode()[-300:])
finally:
    harness.send_signal(signal.SIGTERM)
    try:
        harness.wait(10)
    except subprocess.TimeoutExpired:
        harness.kill()
    shutil.rmtree(root, ignore_errors=True)

print("FAILED: %d" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)

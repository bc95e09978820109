#!/usr/bin/python3
"""The FTP client against a hostile server: listings with unsafe names or
unparsable lines, endless replies, data connections that stay open, MODE Z
streams that never end, a 227 naming another address, paths holding line
breaks. Each time the call fails or the entry is left out, nothing is written
outside the target folder, and every wait ends within the time-outs.

    ftp_hostile_e2e.py <ftp_drive>"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_drive import Drive  # noqa: E402
from ftp_servers import free_port, stop_process, wait_port  # noqa: E402

DRIVE = sys.argv[1]
TIMEOUT = 2  # seconds, for every wait of the client
BOUND_MS = (3 * TIMEOUT + 2) * 1000
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


root = tempfile.mkdtemp(prefix="qvfh.", dir="/tmp")
target = os.path.join(root, "target")
os.makedirs(target)
cmdlog = os.path.join(root, "commands.log")
port = free_port()
server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "ftp_hostile_server.py"), str(port), cmdlog],
                          stdout=subprocess.PIPE)
server.stdout.readline()
wait_port(port)


def session(mode):
    d = Drive(DRIVE, port, mode, "pw", ftptype=1 if mode.startswith("port-") else 0, timeout=TIMEOUT)
    return d, d.run("logon")


# (mode, command, expect ok, names expected when ok)
CASES = [
    ("pasv-elsewhere", ("list", "/d"), True, {b"ok.txt"}),
    ("bad-names", ("list", "/d"), True, {b"ok.txt"}),
    ("epsv-only", ("list", "/d"), True, {b"ok.txt"}),
    ("unparsable", ("list", "/d"), False, None),
    ("stay-open", ("list", "/d"), False, None),
    ("reply-226", ("list", "/d"), False, None),
    ("port-226", ("list", "/d"), False, None),
    ("port-foreign", ("list", "/d"), False, None),
    ("silent", ("list", "/d"), False, None),
    ("z-cut", ("get", "/d/f", os.path.join(target, "f")), False, None),
    ("z-open", ("get", "/d/f", os.path.join(target, "f")), False, None),
    ("plain", ("get", "/d/f", os.path.join(target, "f")), True, None),
]

for mode, command, want_ok, names in CASES:
    d, (logged, text, _, _) = session(mode)
    check(logged, f"{mode}: logon ({text})")
    ok, text, ms, entries = d.run(*command)
    check(ok == want_ok, f"{mode}: {command[0]} {'succeeds' if want_ok else 'fails'} ({text})")
    check(ms < BOUND_MS, f"{mode}: ends within the time-outs ({ms} ms)")
    if names is not None:
        check({e["name"] for e in entries} == names, f"{mode}: entries {[e['name'] for e in entries]}")
    if mode == "bad-names":
        # Handed on as not to transfer, so that a mirror leaves local entries of these names alone.
        check({b"ctl\x01name", b"c:d"} <= set(d.skipped), f"{mode}: skipped {d.skipped}")
    if command[0] == "get" and not want_ok:
        check(not os.path.exists(command[2]) and os.listdir(target) == [],
              f"{mode}: a failed download leaves nothing in the target folder")
        ok, text, ms, _ = d.run("list", "/d")
        check(ok and ms < BOUND_MS, f"{mode}: the connection serves a listing afterwards ({text})")
    d.close()

# More than the listing's 5 bytes: the download fails before it writes past them.
d, _ = session("grows")
grown = os.path.join(target, "grown")
ok, text, ms, _ = d.run("get", "/d/f", grown, "5")
check(not ok and ms < BOUND_MS, f"a download past its listed size fails ({text}, {ms} ms)")
check(not any(n.startswith("grown") for n in os.listdir(target)),
      f"a download past its listed size leaves nothing: {os.listdir(target)}")
d.close()

# A link planted where a temporary file might go is never written through.
victim = os.path.join(root, "victim")
with open(victim, "wb") as f:
    f.write(b"not to be touched")
os.chmod(victim, 0o600)
planted = os.path.join(target, "linked")
for name in ("linked.qvftp-part", "linked.qvftp-part~", "linked.qvpart~"):
    os.symlink(victim, os.path.join(target, name))
d, _ = session("plain")
ok, text, _, _ = d.run("get", "/d/f", planted)
check(ok and open(planted, "rb").read() == b"plain" and not os.path.islink(planted), f"a download beside planted links ({text})")
check(open(victim, "rb").read() == b"not to be touched", "no planted link was written through")
d.close()
for name in os.listdir(target):
    os.remove(os.path.join(target, name))
os.remove(victim)

for mode in ("endless-line", "endless-reply"):
    d, (ok, text, ms, _) = session(mode)
    check(not ok and ms < BOUND_MS, f"{mode}: logon fails in bounded time ({text}, {ms} ms)")
    d.close()

# A server that repeats the password in its refusal: the error hides it.
d = Drive(DRIVE, port, "echo-pass", "s3cret-pw", timeout=TIMEOUT)
ok, text, _, _ = d.run("logon")
check(not ok and "s3cret-pw" not in text and "no such password" in text, f"a refusal hides the password ({text})")
d.close()

# AbortSockets from another thread ends a wait long before its time-out.
d = Drive(DRIVE, port, "stay-open", "pw", timeout=30)
d.run("logon")
d.run("shutafter", "500")
ok, text, ms, _ = d.run("list", "/d")
check(not ok and ms < 5000, f"AbortSockets ends a blocked listing at once ({text}, {ms} ms)")
d.close()

# Paths with line breaks are refused before anything is sent.
d, _ = session("plain")
for path in (b"/d/x\r\nDELE victim", b"/d/x\nRMD y", b"/d/x\rz"):
    for command in (("list", path), ("mkdir", path), ("rm", path), ("get", path, os.path.join(target, "g"))):
        ok, text, _, _ = d.run(*command)
        check(not ok, f"{command[0]} of {path!r} is refused ({text})")
# Uploads read regular files only: a FIFO would block, a device never end.
fifo = os.path.join(root, "fifo")
os.mkfifo(fifo)
for source in (fifo, "/dev/zero"):
    ok, text, ms, _ = d.run("put", "/d/up", source, "0")
    check(not ok and ms < BOUND_MS, f"an upload from {source} is refused ({text}, {ms} ms)")
os.remove(fifo)
d.close()
sent = open(cmdlog, "rb").read()
check(b"STOR" not in sent, "no upload of a FIFO or device reached the server")
check(b"DELE" not in sent and b"RMD" not in sent and b"x\r" not in sent, "no line-broken path reached the server")
check(os.listdir(root) == ["target", "commands.log"] or set(os.listdir(root)) == {"target", "commands.log"},
      f"nothing written outside the target folder: {os.listdir(root)}")

stop_process(server)
if not failures:
    shutil.rmtree(root, ignore_errors=True)
print("FAILED: " + "; ".join(failures) if failures else "all passed", flush=True)
sys.exit(1 if failures else 0)

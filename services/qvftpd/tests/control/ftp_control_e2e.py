#!/usr/bin/python3
"""End-to-end checks of the FTP control side: admission, logon, the command
set and refused paths, against domains that ftp_harness runs, with a raw
control client (exact reply texts), Python's ftplib, curl and lftp.

Usage: ftp_control_e2e.py <path of ftp_harness>
"""
import ftplib
import io
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

HARNESS = sys.argv[1]
GREETING = "qor ftp server v1.1 for winsock ready..."
SLOT = {
    1: "user name or password incorrect.", 2: "ip address denied.",
    3: "too many users are connected,try again later.", 4: "account disabled.",
    5: "account expiration.", 7: "please login with user first.", 8: "Invalid number of parameters.",
    9: "Bad sequence of commands.", 10: "permission denied.", 13: "file or directory not exists.",
}


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
from qvports import free_port  # noqa: E402
from qvsockets import closed_by_peer  # noqa: E402


class Ftp:
    """A control connection that returns replies exactly as sent (without the final CR LF)."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.f = self.s.makefile("rb")
        self.greeting = self.reply()

    def reply(self):
        line = self.f.readline()
        if not line:
            return None
        lines = [line]
        code = line[:3]
        if line[3:4] == b"-":
            while True:
                more = self.f.readline()
                if not more:
                    break
                lines.append(more)
                if more[:3] == code and more[3:4] == b" ":
                    break
        text = b"".join(lines).decode("latin-1")
        assert text.endswith("\r\n"), repr(text)
        return text[:-2]

    def cmd(self, text):
        self.s.sendall((text + "\r\n").encode("latin-1"))
        return self.reply()

    def login(self, user, password):
        r = self.cmd("USER " + user)
        if r.startswith("331"):
            r = self.cmd("PASS " + password)
        return r

    def closed(self, wait=5.0):
        """True when the server closes the connection within wait seconds."""
        return closed_by_peer(self.s, wait)

    def close(self):
        self.f.close()
        self.s.close()


class Harness:
    def __init__(self, install, domains):
        self.p = subprocess.Popen([HARNESS, install], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.ports = {}
        while len(self.ports) < domains:
            line = self.p.stdout.readline()
            assert line, "harness ended before every domain was ready"
            word, name, port = line.split()
            assert word == "ready"
            self.ports[name] = int(port)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def status(self, domain):
        self.p.stdin.write("status\n")
        self.p.stdin.flush()
        found = None
        while True:
            parts = self.p.stdout.readline().split()
            if parts[1] == "end":
                break
            if parts[1] == domain:
                found = dict(kv.split("=") for kv in parts[2:])
        return {k: int(v) for k, v in found.items()}

    def stop(self):
        self.p.terminate()
        return self.p.wait(timeout=20)


ROOT = tempfile.mkdtemp(prefix="qfc", dir="/tmp")
INSTALL = ROOT + "/i/"
HOME = ROOT + "/home"
PUB = ROOT + "/pub"
RO = ROOT + "/ro"
RW = ROOT + "/rw"
OUT = ROOT + "/out"  # where programs run through SITE EXEC (as an unprivileged user) write


def prepare():
    for d in (HOME, HOME + "/sub", PUB, PUB + "/deep", RO, RW, RW + "/inner", ROOT + "/etc", OUT):
        os.makedirs(d)
    os.chmod(ROOT, 0o755)
    os.chmod(OUT, 0o777)
    with open(HOME + "/data.bin", "wb") as f:
        f.write(bytes((i * 7 + 3) % 256 for i in range(100000)))
    open(HOME + "/empty.txt", "wb").close()
    for name in ("a.txt", "b.txt", "taken.txt", "skip.tmp"):
        with open(HOME + "/" + name, "w") as f:
            f.write(name)
    with open(HOME + "/sub/inner.txt", "w") as f:
        f.write("inner")
    with open(PUB + "/top.txt", "w") as f:
        f.write("top")
    with open(PUB + "/deep/hidden.txt", "w") as f:
        f.write("deep")
    with open(RO + "/r.txt", "w") as f:
        f.write("r")
    with open(ROOT + "/etc/passwd", "w") as f:
        f.write("secret")
    marker = OUT + "/ran"
    with open(HOME + "/job.sh", "w") as f:
        f.write("#!/bin/sh\necho \"$#:$1\" > %s\nid -u > %s.uid\nfor d in /proc/$$/fd/*; do readlink $d; done > %s.fds\n"
                % (marker, marker, marker))
    with open(HOME + "/slow.sh", "w") as f:
        f.write("#!/bin/sh\necho $$ > %s/slow.pid\nexec sleep 60\n" % OUT)
    with open(RW + "/tool.sh", "w") as f:
        f.write("#!/bin/sh\ntouch %s/tool.ran\n" % OUT)
    os.chmod(RW + "/tool.sh", 0o755)
    with open(HOME + "/x;touch pwned", "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(HOME + "/x;touch pwned", 0o755)
    os.chmod(HOME + "/slow.sh", 0o755)

    full = 0x01 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x800 | 0x1000 | 0x2000 | 0x4000
    today = time.strftime("%Y%m%d")
    ports = {n: free_port() for n in ("a", "b", "idle", "fence")}
    setup = f"""
[domain a]
port={ports['a']}
bind=127.0.0.1
[domain b]
port={ports['b']}
bind=127.0.0.1
maxonline=2
message.0=second domain here
[domain idle]
port={ports['idle']}
bind=127.0.0.1
active=1
[domain fence]
port={ports['fence']}
bind=127.0.0.1
ip=0 0 0 235959 0 127.*.*.*
[group lan]
[group a lan]
ip=0 0 0 235959 0 127.*.*.*
[group a pair]
ip=1 0 0 235959 2 *.*.*.*
[user a alice]
password=Secret
home={HOME}|{hex(full)}|0|!*.tmp,*
map=pub|{PUB}|{hex(0x08 | 0x800)}
map=ro|{RO}|{hex(0x01 | 0x08 | 0x800)}
map=rw|{RW}|{hex(full)}
[user a hashed]
password=Hashed1
kind=1
home={HOME}|0x808
[user a free]
kind=2
home={HOME}|0x808
[user a off]
password=x
disabled=1
[user a old]
password=x
expiry={today}
[user a fenced]
password=x
ip=0 0 0 235959 0 127.*.*.*
[user a member]
password=x
group=lan
[user a p1]
password=x
group=pair
home={HOME}|0x808
[user a p2]
password=x
group=pair
home={HOME}|0x808
[user b bob]
password=b
home={HOME}|0x808
[user idle ivy]
password=i
home={HOME}|0x808
"""
    path = ROOT + "/setup.txt"
    with open(path, "w") as f:
        f.write(setup.replace("[group lan]\n", ""))
    subprocess.run([HARNESS, "--setup", INSTALL, path], check=True)
    # Its wrong passwords are answered after 50 ms instead of a second.
    with open(INSTALL + "config/settings.ini", "w") as f:
        f.write("[logon]\nfailure_delay_ms=50\n")


# ---- the checks ------------------------------------------------------------

def check_two_domains_and_admission(h):
    a = Ftp(h.ports["a"])
    assert a.greeting == "220 " + GREETING, a.greeting
    b1, b2 = Ftp(h.ports["b"]), Ftp(h.ports["b"])
    assert b1.greeting == "220 second domain here", b1.greeting
    # Beyond maxonline a newcomer is refused once logged-on sessions hold every place.
    assert b1.login("bob", "b") == "230 second domain here"
    assert b2.login("bob", "b") == "230 second domain here"
    b3 = Ftp(h.ports["b"])
    assert b3.greeting == "421 " + SLOT[3], b3.greeting
    assert b3.closed()
    fenced = Ftp(h.ports["fence"])
    assert fenced.greeting == "421 " + SLOT[2], fenced.greeting
    assert fenced.closed()
    for c in (a, b1, b2):
        c.close()


def check_domain_rule_at_logon(h):
    """A domain rule that turns against a connection after its admission refuses the logon."""
    until = time.time() + 5
    while True:  # the sessions of the check before may still be on their way out
        c = Ftp(h.ports["b"])
        if c.greeting.startswith("220") or time.time() > until:
            break
        c.close()
        time.sleep(0.1)
    assert c.greeting.startswith("220"), c.greeting
    assert c.cmd("USER bob") == "331 password required for bob"
    path = ROOT + "/deny_b.txt"
    with open(path, "w") as f:
        f.write("[domain b]\nip=0 0 0 235959 0 127.*.*.*\n")
    assert h.send("setup " + path) == "done"
    # Judged before the password, the rule answers with its own text.
    assert c.cmd("PASS b") == "530 " + SLOT[2]
    late = Ftp(h.ports["b"])
    assert late.greeting == "421 " + SLOT[2]
    with open(path, "w") as f:
        f.write("[domain b]\nip=none\n")
    assert h.send("setup " + path) == "done"
    assert c.cmd("PASS b") == "230 second domain here"
    c.close()
    late.close()


def check_bind_failure(h):
    """A domain whose port is taken does not start, and says why in its log."""
    path = ROOT + "/clash.txt"
    with open(path, "w") as f:
        f.write("[domain clash]\nport=%d\nbind=127.0.0.1\n" % h.ports["a"])
    assert h.send("setup " + path) == "done"
    assert h.send("flush") == "flushed"
    log = open(INSTALL + "ftpdomains/clash/loginfo/%s.log" % time.strftime("%Y%m%d"), encoding="latin-1",
               newline="").read()
    assert "|2|0|harness|0|bind Error:98\r\n" in log, log
    assert Ftp(h.ports["a"]).login("alice", "Secret").startswith("230"), "the domain on that port goes on"


def check_logon_refusals(h):
    cases = [
        ("nobody", "x", "530 " + SLOT[1]),
        ("alice", "secret", "530 " + SLOT[1]),   # case matters in passwords
        ("off", "x", "530 " + SLOT[4]),
        ("old", "x", "530 " + SLOT[5]),           # refused on the expiry day itself
        ("fenced", "x", "530 " + SLOT[2]),        # the user's IP rule, before the password
        ("fenced", "wrong", "530 " + SLOT[2]),    # whatever the password
        ("member", "x", "530 " + SLOT[2]),        # the group's IP rule, the same
        ("alice", "Secret", "230 " + GREETING),
        ("ALICE", "Secret", "230 " + GREETING),
        ("hashed", "Hashed1", "230 " + GREETING),  # digest stored, plain text sent
        ("free", "", "230 " + GREETING),           # USER alone logs on
    ]
    for user, password, expected in cases:
        c = Ftp(h.ports["a"])
        got = c.login(user, password)
        assert got == expected, (user, got)
        c.close()
    c = Ftp(h.ports["a"])
    assert c.cmd("PASS x") == "503 " + SLOT[7]
    assert c.cmd("QUIT") == "530 " + SLOT[7]
    assert c.cmd("PWD") == "530 " + SLOT[7]
    assert c.cmd("USER alice") == "331 password required for alice"
    assert c.cmd("PASS") == "530 " + SLOT[1], "PASS without argument is the empty password"
    assert c.cmd("QUIT") == "530 " + SLOT[7]
    c.close()


def check_group_session_limit(h):
    first, second, third = Ftp(h.ports["a"]), Ftp(h.ports["a"]), Ftp(h.ports["a"])
    assert first.login("p1", "x").startswith("230")
    assert second.login("p2", "x").startswith("230")
    assert third.login("p1", "x") == "530 " + SLOT[3]
    assert second.cmd("QUIT") == "220 Bye"
    assert second.closed(5)
    second.close()
    # The session ended its logon before it closed the connection: a client
    # that saw the close may log on again at once.
    assert third.login("p1", "x").startswith("230")
    first.close()
    third.close()


def wait_status(h, domain, key, value, seconds=5):
    until = time.time() + seconds
    while True:
        s = h.status(domain)
        if s[key] == value or time.time() > until:
            return s
        time.sleep(0.1)


def check_counts_and_second_pass(h):
    wait_status(h, "a", "sessions", 0)
    # The module count follows the registry a moment later: an earlier check's
    # session may still be counted.
    base = wait_status(h, "a", "onlines", 0)
    assert base["sessions"] == 0, base
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    s = h.status("a")
    assert s["sessions"] == 1 and s["onlines"] == base["onlines"] + 1, s
    # A second PASS logs the first logon out before the new one counts.
    assert c.cmd("PASS Secret") == "230 " + GREETING
    s = h.status("a")
    assert s["sessions"] == 1 and s["onlines"] == base["onlines"] + 1, s
    assert c.cmd("PASS wrong") == "530 " + SLOT[1]
    s = h.status("a")
    assert s["sessions"] == 0 and s["onlines"] == base["onlines"], s
    assert c.cmd("PWD") == "530 " + SLOT[7], "a failed second logon leaves the session logged out"
    assert c.login("alice", "Secret").startswith("230")
    c.close()
    wait_status(h, "a", "sessions", 0)
    s = wait_status(h, "a", "onlines", base["onlines"])  # the module count follows the registry
    assert s["sessions"] == 0 and s["onlines"] == base["onlines"], s
    # A wrong password then a disconnect changes no count.
    c = Ftp(h.ports["a"])
    assert c.login("alice", "nope") == "530 " + SLOT[1]
    c.close()
    time.sleep(0.3)
    s = h.status("a")
    assert s["onlines"] == base["onlines"] and s["logons"] == base["logons"] + 3, s


def check_control_closes(h):
    """The daemon's control actions: close one session by its online id, or all."""
    keep, kick, guest = Ftp(h.ports["a"]), Ftp(h.ports["a"]), Ftp(h.ports["a"])
    assert keep.login("alice", "Secret").startswith("230")
    assert kick.login("hashed", "Hashed1").startswith("230")
    assert h.send("close a hashed").startswith("closed ")
    assert kick.closed(5), "the session with that online id is closed"
    assert keep.cmd("NOOP") == "200 OK", "the other session stays"
    assert h.send("close a nobody") == "error no session"
    assert h.send("close a all") == "closed"
    assert keep.closed(5) and guest.closed(5), "every session, logged on or not"
    for c in (keep, kick, guest):
        c.close()
    assert wait_status(h, "a", "sessions", 0)["sessions"] == 0


def check_refused_paths(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    cases = [
        ("CWD ../../etc", "550 " + SLOT[9]),
        ("CWD ..\\..\\etc", "550 " + SLOT[9]),
        ("CWD a/../../x", "550 " + SLOT[9]),
        ("SIZE /../etc/passwd", "550 " + SLOT[13]),
        ("SIZE \\..\\etc\\passwd", "550 " + SLOT[13]),
        ("XCRC ../etc/passwd", "550 " + SLOT[13]),
        ("MLST /pub/deep/hidden.txt", "550 " + SLOT[10]),   # pub lacks the sub-folder right
        ("SIZE /pub/deep/hidden.txt", "550 " + SLOT[10]),
        ("DELE /pub/top.txt", "550 " + SLOT[10]),
    ]
    for command, expected in cases:
        got = c.cmd(command)
        assert got == expected, (command, got)
    assert c.cmd("PWD") == '257 "/" is current directory.'
    assert c.cmd("PASV").startswith("227")
    r = c.cmd("RETR /../etc/passwd")
    assert r == "550 " + SLOT[13], r
    assert c.cmd("CWD /pub") == '250 "/pub" is current directory.'
    # Without the sub-folder right a mapping is entered and listed, and no more.
    assert c.cmd("SIZE /pub/top.txt") == "550 " + SLOT[10]
    assert c.cmd("SIZE top.txt") == "550 " + SLOT[10]
    c.close()


def check_rename(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    assert c.cmd("RNTO c.txt") == "503 " + SLOT[9]
    assert c.cmd("RNFR a.txt") == "350 File exists,ready for destination name."
    assert c.cmd("SIZE b.txt") == "213 00000000000005"
    assert c.cmd("RNTO c.txt") == '250 File "c.txt" renamed successfully.'
    assert not os.path.exists(HOME + "/a.txt") and os.path.exists(HOME + "/b.txt")
    assert open(HOME + "/c.txt").read() == "a.txt", "the file RNFR named moved, not b.txt"
    assert c.cmd("RNFR c.txt").startswith("350")
    assert c.cmd("RNTO taken.txt") == "550 File already exists."
    assert open(HOME + "/taken.txt").read() == "taken.txt" and os.path.exists(HOME + "/c.txt")
    assert c.cmd("RNTO d.txt") == "503 " + SLOT[9], "the failed RNTO used up the pending rename"
    assert c.cmd("RNFR c.txt").startswith("350")
    assert c.cmd("RNTO /ro/c.txt") == "550 " + SLOT[10], "the destination needs the rename right too"
    assert os.path.exists(HOME + "/c.txt") and not os.path.exists(RO + "/c.txt")
    assert c.cmd("RNFR sub") == "350 Directory exists,ready for destination name."
    assert c.cmd("RNTO sub2") == '250 Directory "sub2" renamed successfully.'
    assert c.cmd("RNFR sub2").startswith("350") and c.cmd("RNTO sub").startswith("250")
    assert c.cmd("RNFR nothing.txt") == "550 " + SLOT[13]
    # The home folder and the mappings' own folders stay where the operator
    # put them; what lies inside follows the rights.
    for command in ("RNFR /", "RNFR /rw", "RNFR /RW/", "RMD /rw", "RMD /", "RNFR /pub"):
        assert c.cmd(command) == "550 " + SLOT[10], command
    assert c.cmd("RNFR /rw/inner").startswith("350")
    assert c.cmd("RNTO /rw") == "550 " + SLOT[10], "nothing takes a mapping's place"
    assert c.cmd("RNFR /rw/inner").startswith("350")
    assert c.cmd("RNTO /rw_moved") == '250 Directory "/rw_moved" renamed successfully.'
    assert os.path.isdir(HOME + "/rw_moved") and os.path.isdir(RW)
    assert c.cmd("RNFR /rw_moved").startswith("350") and c.cmd("RNTO /rw/inner").startswith("250")
    assert c.cmd("MKD /rw/gone") == "250 Directory created successfully."
    assert c.cmd("RMD /rw/gone") == "250 Directory deleted successfully."
    c.close()


def check_informational(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    help_text = c.cmd("HELP")
    lines = help_text.split("\r\n")
    assert len(lines) == 9 and lines[0] == "214-The following commands are recognized:", lines
    assert lines[-1] == "214 HELP command successful."
    assert sum(len(l.split("\t")) - (1 if l.endswith("\t") else 0) for l in lines[1:-1]) == 39
    assert c.cmd("HELP mkd") == "214 Make directory: MKD path-name"
    assert c.cmd("HELP nope") == "501 Unknown command : nope"
    assert c.cmd("FEAT") == ("211-Extension supported\r\nCLNT clntType\r\nMDTM YYYYMMDDHHMMSS[+-TZ] filename\r\n"
                             "SIZE filename\r\nMODE Z\r\nREST STREAM\r\nSITE PSWD;EXEC;INDEX;ZONE;CHMOD;MSG\r\n"
                             "XCRC filename [start] [end]\r\nMLST Type*;Size*;Create;Modify*;Win32.ea*;\r\n211 End")
    stat_reply = c.cmd("STAT")
    assert stat_reply == ("211-Status for user alice from 127.0.0.1:\r\n    Stored 0 files, 0 kBytes\r\n"
                          "    Retrieved 0 files, 0 kBytes\r\n211 End of status."), stat_reply
    assert c.cmd("SYST") == "215 UNIX Type: L8"
    assert c.cmd("NOOP") == "200 OK"
    assert c.cmd("TYPE I") == "200 Type set to I"
    assert c.cmd("CLNT tester 1.0") == "200 tester 1.0"
    # Line ends and NULs a client puts into an argument never reach a reply
    # as such: each reply stays one line.
    for command, expected in (("TYPE I\nXXX", "200 Type set to I XXX"), ("CLNT a\rb\nc\0d", "200 a b c"),
                              ("HELP x\n200 y", "501 Unknown command : x 200 y")):
        got = c.cmd(command)
        assert got == expected, (command, got)
        assert c.cmd("NOOP") == "200 OK", command
    assert c.cmd("MODE z") == "200 MODE Z ok."
    assert c.cmd("MODE S") == "200 MODE S ok."
    assert c.cmd("MODE B") == "502 Command not implemented - Try HELP."
    assert c.cmd("PORT 1,2") == "501 " + SLOT[8]
    assert c.cmd("PORT 127,0,0,1,4,1") == "200 Port command successful."
    assert c.cmd("ABOR") == "226 ABOR command successful."
    assert c.cmd("WHAT") == "502 Command not implemented - Try HELP."
    assert c.cmd("SITE MSG hello") == "200 Message received okay."
    assert c.cmd("SITE ZONE") == "550 " + SLOT[9]
    assert c.cmd("SITE") == "550 " + SLOT[9]
    assert c.cmd("SITE PSWD one") == '502 Syntax error : SITE PSWD "<oldpassword>" "<newpassword>".'
    assert c.cmd("SITE PSWD wrong new") == "431 Password not changed,no match for old password."
    assert c.cmd("SITE PSWD Secret Secret2") == "230 Password changed okay."
    assert c.cmd("SITE PSWD Secret2 Secret") == "230 Password changed okay."
    c.close()


def check_file_commands(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    data = open(HOME + "/data.bin", "rb").read()
    assert c.cmd("SIZE data.bin") == "213 %014d" % len(data)
    assert c.cmd("SIZE empty.txt") == "213 00000000000000"
    assert c.cmd("SIZE sub") == "550 " + SLOT[13]
    for arg, (lo, hi) in (("data.bin", (0, len(data))), ("data.bin 0 0", (0, len(data))),
                          ("data.bin 10 20", (10, 20)), ("data.bin 4096 99999999", (4096, len(data))),
                          ("data.bin 6000000000 7000000000", (0, 0))):
        got = c.cmd("XCRC " + arg)
        assert got == "250 %X" % zlib.crc32(data[lo:hi]), (arg, got)
    assert c.cmd("XCRC") == "550 " + SLOT[9]
    assert c.cmd("XCRC none.bin") == "550 " + SLOT[13]
    # MDTM sets a time (needs the write right); the query form gives it in UTC.
    assert c.cmd("MDTM 20200102030405 b.txt") == "253 Date/time changed"
    t = time.localtime(os.stat(HOME + "/b.txt").st_mtime)
    assert (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) == (2020, 1, 2, 3, 4, 5)
    utc = time.strftime("%Y%m%d%H%M%S", time.gmtime(os.stat(HOME + "/b.txt").st_mtime))
    assert c.cmd("MDTM b.txt") == "213 " + utc
    assert c.cmd("MDTM sub") == "550 " + SLOT[13]
    assert c.cmd("MDTM skip.tmp") == "550 " + SLOT[13], "the home mapping's mask excludes *.tmp"
    assert c.cmd("MDTM") == "550 " + SLOT[9]
    assert c.cmd("MDTM 20201302030405 b.txt") == "550 " + SLOT[9]
    before = os.stat(PUB + "/top.txt").st_mtime
    assert c.cmd("MDTM 20200102030405 /pub/top.txt") == "550 " + SLOT[10]
    assert os.stat(PUB + "/top.txt").st_mtime == before
    # MLST: facts of one entry, with the masks of a listing.
    m = time.localtime(os.stat(HOME + "/b.txt").st_mtime)
    assert c.cmd("MLST b.txt") == ("250-Listing /b.txt\r\n Type=file;Size=5;Modify=%s;Win32.ea=0x00000820; b.txt\r\n"
                                   "250 End." % time.strftime("%Y%m%d%H%M%S", m))
    d = time.localtime(os.stat(HOME + "/sub").st_mtime)
    assert c.cmd("MLST /sub") == ("250-Listing /sub\r\n Type=dir;Modify=%s;Win32.ea=0x00000810; sub\r\n250 End."
                                  % time.strftime("%Y%m%d%H%M%S", d))
    assert c.cmd("MLST").startswith("250-Listing /\r\n Type=dir;")
    assert c.cmd("MLST skip.tmp") == "550 " + SLOT[13], "the home mapping's mask excludes *.tmp"
    assert c.cmd("MLST missing") == "550 " + SLOT[13]
    # MKD, RMD, DELE.
    assert c.cmd("MKD newdir") == "250 Directory created successfully."
    assert os.path.isdir(HOME + "/newdir")
    assert c.cmd("MKD newdir") == "550 Directory already exists."
    open(HOME + "/newdir/f", "w").close()
    assert c.cmd("RMD newdir") == "550 Directory not empty."
    assert c.cmd("DELE newdir/f") == "250 file deleted successfully."
    assert c.cmd("DELE newdir/f") == "550 " + SLOT[13]
    assert c.cmd("RMD newdir") == "250 Directory deleted successfully."
    assert c.cmd("RMD newdir") == "550 " + SLOT[13]
    assert c.cmd("MKD /pub/x") == "550 " + SLOT[10]
    # SITE CHMOD reads a decimal mode and sets only the read-only attribute
    # (the owner-write bit 0200): never execute, set-id or sticky bits.
    os.chmod(HOME + "/b.txt", 0o644)
    for mode, after in (("292", 0o444), ("420", 0o644), ("256", 0o444), ("493", 0o644), ("4095", 0o644),
                        ("2560", 0o444), ("4755", 0o644)):
        assert c.cmd("SITE CHMOD %s b.txt" % mode) == "253 Attributes changed okay.", mode
        got = stat.S_IMODE(os.stat(HOME + "/b.txt").st_mode)
        assert got == after, (mode, oct(got))
    assert c.cmd("SITE CHMOD 9x b.txt") == "501 Syntax error in parameters or arguments."
    assert c.cmd("SITE CHMOD 644") == "501 Syntax error in parameters or arguments."
    assert c.cmd("SITE CHMOD 644 /ro/r.txt") == "550 " + SLOT[10]
    c.close()
    # Logons, folders made and things deleted are in the domain's log.
    assert h.send("flush") == "flushed"
    log = open(INSTALL + "ftpdomains/a/loginfo/%s.log" % time.strftime("%Y%m%d"), encoding="latin-1", newline="").read()
    events = [line.split("|") for line in log.split("\r\n") if line]
    assert any(e[2] == "2" and e[3] == "alice" and e[5] == "127.0.0.1" for e in events), "logon"
    assert any(e[2] == "6" and e[3] == "alice" and e[5] == "/newdir" for e in events), "folder made"
    assert any(e[2] == "8" and e[5] == "/newdir/f" for e in events), "file deleted"
    assert any(e[2] == "10" and e[5] == "RENAME[/c.txt]" for e in events), "renamed"


def check_site_index(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    lines = c.cmd("SITE INDEX").split("\r\n")
    assert lines[0] == "200-index *.*" and lines[-1] == "200  (end of 'index *.*')", lines
    names = set(lines[1:-1])
    assert "200-/data.bin" in names and "200-/sub/inner.txt" in names, names
    assert "200-/skip.tmp" not in names, "the masks apply"
    lines = c.cmd("SITE INDEX /ro/*.*").split("\r\n")
    assert lines[1:-1] == ["200-/ro/r.txt"], lines
    # pub lacks the sub-folder right: none of its files is in reach.
    reply = c.cmd("SITE INDEX /pub/*.*")
    assert "top.txt" not in reply and "hidden.txt" not in reply, reply
    # The reply is bounded, however many files there are.
    os.makedirs(RO + "/many")
    for i in range(5100):
        open("%s/many/f%05d" % (RO, i), "w").close()
    lines = c.cmd("SITE INDEX /ro/many/*.*").split("\r\n")
    assert len(lines) == 5002 and lines[-1] == "200  (end of 'index /ro/many/*.*')", len(lines)
    shutil.rmtree(RO + "/many")
    # Names on disk that cannot be carried (no UTF-8; too long once in GB18030),
    # in the folder and below it: the rest is listed, one log line counts them.
    os.makedirs(RO + "/bad/sub")
    for name in (b"bad/x\xff.txt", ("bad/" + "\u00f6" * 127).encode(), b"bad/sub/\xfe\xfe", b"bad/ok.txt"):
        open(RO.encode() + b"/" + name, "wb").close()
    lines = c.cmd("SITE INDEX /ro/bad/*.*").split("\r\n")
    assert lines[1:-1] == ["200-/ro/bad/ok.txt"], lines
    assert h.send("flush") == "flushed"
    log = open(INSTALL + "ftpdomains/a/loginfo/%s.log" % time.strftime("%Y%m%d"), encoding="latin-1", newline="").read()
    counted = [line.split("|")[5] for line in log.split("\r\n") if "names could not be listed" in line]
    assert len(counted) == 1 and counted[0].startswith("SITE INDEX /ro/bad/*.*: 3 names could not be listed: "), counted
    shutil.rmtree(RO + "/bad")
    c.close()


def check_site_exec(h):
    c = Ftp(h.ports["a"])
    assert c.login("alice", "Secret").startswith("230")
    assert c.cmd("SITE EXEC job.sh") == "451 EXEC command failed.", "a file without execute bits does not run"
    assert c.cmd("SITE CHMOD 755 job.sh").startswith("253")
    assert c.cmd("SITE EXEC job.sh") == "451 EXEC command failed.", "SITE CHMOD makes nothing executable"
    assert not os.path.exists(OUT + "/ran")
    # A client's own program never runs: uploaded, "made executable", run.
    f = ftplib.FTP()
    f.connect("127.0.0.1", h.ports["a"], timeout=10)
    f.login("alice", "Secret")
    script = ("#!/bin/sh\ntouch %s/pwned\n" % OUT).encode()
    f.storbinary("STOR /rw/x.sh", io.BytesIO(script))
    assert f.sendcmd("SITE CHMOD 755 /rw/x.sh").startswith("253")
    assert stat.S_IMODE(os.stat(RW + "/x.sh").st_mode) & 0o7111 == 0, oct(os.stat(RW + "/x.sh").st_mode)
    try:
        f.sendcmd("SITE EXEC /rw/x.sh")
        raise AssertionError("an uploaded program ran")
    except ftplib.error_temp as e:
        assert str(e) == "451 EXEC command failed.", e
    # Written over, an operator's program is no program any more.
    f.storbinary("STOR /rw/tool.sh", io.BytesIO(script))
    assert stat.S_IMODE(os.stat(RW + "/tool.sh").st_mode) & 0o7111 == 0, oct(os.stat(RW + "/tool.sh").st_mode)
    try:
        f.sendcmd("SITE EXEC /rw/tool.sh")
        raise AssertionError("a program written over by a client ran")
    except ftplib.error_temp as e:
        assert str(e) == "451 EXEC command failed.", e
    f.quit()
    assert not os.path.exists(OUT + "/pwned")
    # The operator's program runs, never as root.
    os.chmod(HOME + "/job.sh", 0o755)
    assert c.cmd("SITE EXEC job.sh") == "200 EXEC command successful."
    assert open(OUT + "/ran").read() == "0:\n", "run as itself, with no arguments"
    uid = int(open(OUT + "/ran.uid").read())
    assert uid != 0, "a program started over FTP never runs as root"
    if os.getuid() == 0:
        assert uid == pwd.getpwnam("nobody").pw_uid, uid
    fds = open(OUT + "/ran.fds").read()
    assert "socket:" not in fds, "no socket of the server reaches the program: " + fds
    assert c.cmd("SITE EXEC x;touch pwned") == "200 EXEC command successful."
    assert not os.path.exists(HOME + "/pwned") and not os.path.exists("pwned"), "no shell reads the name"
    assert c.cmd("SITE EXEC nothing.sh") == "501 " + SLOT[13]
    assert c.cmd("SITE EXEC /ro/r.txt") == "501 " + SLOT[10], "ro has no run right"
    check_exec_runs_what_it_checked(c)
    # A program still running when the session ends is ended with it.
    c.s.sendall(b"SITE EXEC slow.sh\r\n")
    until = time.time() + 5
    while not os.path.exists(OUT + "/slow.pid") and time.time() < until:
        time.sleep(0.05)
    time.sleep(0.2)
    pid = int(open(OUT + "/slow.pid").read())
    c.close()  # the connection goes while the program runs
    until = time.time() + 10
    while time.time() < until:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split()[2] == "Z":
                    break
        except FileNotFoundError:
            break
        time.sleep(0.1)
    else:
        raise AssertionError("the program outlived its session")


def check_exec_runs_what_it_checked(c):
    """Programs reached through links that lead out never run; a program whose name is
    swapped for a link to one outside between the check and the start never runs either:
    the file checked is the file started."""
    outside = ROOT + "/outside"
    os.makedirs(outside)
    os.chmod(outside, 0o755)
    evil = outside + "/evil.sh"
    with open(evil, "w") as f:
        f.write("#!/bin/sh\ntouch %s/evil.ran\n" % OUT)
    os.chmod(evil, 0o755)
    with open(HOME + "/good.sh", "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(HOME + "/good.sh", 0o755)
    os.symlink(evil, HOME + "/evil-link.sh")
    os.symlink(outside, HOME + "/tools")
    os.symlink("good.sh", HOME + "/inner-link.sh")
    cases = [
        ("evil-link.sh", "501 " + SLOT[13]),   # a link to a program outside
        ("tools/evil.sh", "501 " + SLOT[13]),  # a folder link that leads out
        ("inner-link.sh", "200 EXEC command successful."),  # a link that stays inside
        ("good.sh", "200 EXEC command successful."),
    ]
    for name, reply in cases:
        assert c.cmd("SITE EXEC " + name) == reply, name
    assert not os.path.exists(OUT + "/evil.ran"), "a program outside the root ran"
    # The name flips between the program and a link to the one outside, as fast as it can.
    stop = threading.Event()

    def swap():
        place, spare = HOME + "/flip.sh", HOME + "/flip.new"
        while not stop.is_set():
            for make in (lambda: os.link(HOME + "/good.sh", spare), lambda: os.symlink(evil, spare)):
                make()
                os.rename(spare, place)

    swapper = threading.Thread(target=swap)
    swapper.start()
    ran = 0
    try:
        for _ in range(300):
            reply = c.cmd("SITE EXEC flip.sh")
            assert reply in ("200 EXEC command successful.", "501 " + SLOT[13]), reply
            ran += reply.startswith("200")
            if os.path.exists(OUT + "/evil.ran"):
                break
    finally:
        stop.set()
        swapper.join()
    assert not os.path.exists(OUT + "/evil.ran"), "a program swapped in after the check ran"
    assert ran > 0, "the program never ran"
    for name in ("evil-link.sh", "tools", "inner-link.sh", "flip.sh", "good.sh"):
        os.unlink(HOME + "/" + name)
    shutil.rmtree(outside)


def check_idle_close(h):
    c = Ftp(h.ports["idle"])
    assert c.login("ivy", "i").startswith("230")
    busy = Ftp(h.ports["idle"])
    assert busy.login("ivy", "i").startswith("230")
    assert wait_status(h, "idle", "sessions", 2)["sessions"] == 2
    assert h.send("clock +50").startswith("clock")
    assert busy.cmd("NOOP") == "200 OK"
    assert h.send("clock +20").startswith("clock")
    assert c.closed(5), "silent for 70 s with active = 1: closed"
    assert busy.cmd("NOOP") == "200 OK", "the session active 20 s ago stays"
    s = wait_status(h, "idle", "sessions", 1)
    assert s["sessions"] == 1, s
    busy.close()


def check_real_clients(h):
    port = h.ports["a"]
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=10)
    assert f.getwelcome() == "220 " + GREETING
    f.login("alice", "Secret")
    assert f.pwd() == "/"
    f.cwd("sub")
    assert f.pwd() == "/sub"
    assert f.size("/data.bin") == 100000
    f.quit()
    out = subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-l", "ftp://alice:Secret@127.0.0.1:%d/" % port],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert "data.bin" in out.stdout.split(), out.stdout
    out = subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-u", "nobody:x", "ftp://127.0.0.1:%d/" % port],
                         capture_output=True, text=True)
    assert out.returncode == 67, (out.returncode, out.stderr)  # curl: login denied
    out = subprocess.run(["lftp", "-c", "set net:max-retries 1; set ftp:use-feat on; open -u alice,Secret "
                          "ftp://127.0.0.1:%d; cd sub; pwd; quote SYST" % port],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert "/sub" in out.stdout and "215 UNIX Type: L8" in out.stdout, out.stdout


def check_prelogon_limit(h):
    """Connections that have not logged on are limited ([ftp] max_prelogon_connections, 3 here): a
    newcomer beyond the limit closes the one waiting longest; logged-on sessions are not limited."""
    install = ROOT + "/limited/"
    port = free_port()
    path = ROOT + "/limited.txt"
    with open(path, "w") as f:
        f.write("[domain lim]\nport=%d\nbind=127.0.0.1\n[user lim amy]\npassword=a\nhome=%s|0x808\n" % (port, HOME))
    subprocess.run([HARNESS, "--setup", install, path], check=True)
    with open(install + "config/settings.ini", "w") as f:
        f.write("[ftp]\nmax_prelogon_connections=3\n")
    lh = Harness(install, 1)
    try:
        logged = [Ftp(port) for _ in range(3)]
        for c in logged:
            assert c.login("amy", "a").startswith("230")
        waiting = [Ftp(port) for _ in range(3)]
        assert all(c.greeting.startswith("220") for c in waiting), [c.greeting for c in waiting]
        newcomers = []
        for oldest in waiting[:2]:
            newcomers.append(Ftp(port))
            assert newcomers[-1].greeting.startswith("220"), "a fourth connection before logon is served"
            assert oldest.closed(), "the one waiting longest made room"
        assert all(c.cmd("NOOP") == "200 OK" for c in logged), "logged-on sessions keep working"
        assert waiting[2].login("amy", "a").startswith("230"), "a waiting connection still logs on"
        assert lh.send("flush") == "flushed"
        log = open(install + "ftpdomains/lim/loginfo/%s.log" % time.strftime("%Y%m%d"), encoding="latin-1").read()
        assert log.count("wait for their logon") == 1, "logged once a minute, not per connection: " + log
        assert "([ftp] max_prelogon_connections)" in log, log
        for c in logged + waiting + newcomers:
            c.close()
    finally:
        lh.stop()


CHECKS = [
    check_two_domains_and_admission,
    check_logon_refusals,
    check_domain_rule_at_logon,
    check_bind_failure,
    check_group_session_limit,
    check_counts_and_second_pass,
    check_control_closes,
    check_refused_paths,
    check_rename,
    check_informational,
    check_file_commands,
    check_site_index,
    check_site_exec,
    check_real_clients,
    check_prelogon_limit,
    check_idle_close,  # moves the clock: last
]


def main():
    prepare()
    h = Harness(INSTALL, 4)
    failed = 0
    try:
        for check in CHECKS:
            try:
                check(h)
                print("ok", check.__name__)
            except Exception:
                failed += 1
                print("FAILED", check.__name__)
                traceback.print_exc()
            sys.stdout.flush()
    finally:
        rc = h.stop()
        if rc != 0:
            print("harness ended with", rc)
            failed += 1
        shutil.rmtree(ROOT, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

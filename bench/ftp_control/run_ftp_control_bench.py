#!/usr/bin/python3
"""FTP control side under load, through a real harness process:
  1. logons per second: connect, USER, PASS, QUIT, by 1 and by 8 clients;
     then the same with each client waiting for the server to close the
     connection after QUIT (as many clients do), beside vsftpd (anonymous,
     forking per connection) in the same run;
  2. 1,000 logged-on sessions left idle: the server's resident memory and the
     CPU it spends while they sit idle for 10 s.

Usage: run_ftp_control_bench.py <path of ftp_harness> [sessions]
"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HARNESS = sys.argv[1]
SESSIONS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_reply(f):
    line = f.readline()
    code = line[:3]
    if line[3:4] == b"-":
        while True:
            more = f.readline()
            if not more or (more[:3] == code and more[3:4] == b" "):
                break
    return line


def logon(port, user=b"bench", password=b"pw"):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    f = s.makefile("rb")
    greeting = read_reply(f)
    assert greeting.startswith(b"220"), greeting
    s.sendall(b"USER " + user + b"\r\n")
    read_reply(f)
    s.sendall(b"PASS " + password + b"\r\n")
    r = read_reply(f)
    assert r.startswith(b"230"), r
    return s, f


def logons_per_second(port, clients, seconds=3.0, wait_close=False, user=b"bench", password=b"pw"):
    count = [0] * clients
    until = time.time() + seconds

    def run(i):
        while time.time() < until:
            s, f = logon(port, user, password)
            s.sendall(b"QUIT\r\n")
            read_reply(f)
            if wait_close:
                assert f.read() == b"", "nothing after the QUIT reply"
            s.close()
            count[i] += 1

    threads = [threading.Thread(target=run, args=(i,)) for i in range(clients)]
    start = time.time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(count) / (time.time() - start)


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def wakeups(pid):
    total = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            for line in open("/proc/%d/task/%s/status" % (pid, t)):
                if line.startswith("voluntary_ctxt_switches"):
                    total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def threads_of(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def start_vsftpd(root):
    """vsftpd on a free port, anonymous logons, the way the file benchmark runs it."""
    vsftpd = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
    if not os.path.exists(vsftpd):
        if os.geteuid() != 0:
            return None, 0
        subprocess.run(["apt-get", "install", "-y", "vsftpd"], check=True, stdout=subprocess.DEVNULL)
    port = free_port()
    serve = root + "/vserve"
    os.makedirs(serve)
    os.chmod(serve, 0o555)
    conf = root + "/vsftpd.conf"
    with open(conf, "w") as f:
        f.write(f"listen=YES\nlisten_address=127.0.0.1\nlisten_port={port}\nbackground=NO\n"
                f"anonymous_enable=YES\nanon_root={serve}\nno_anon_password=YES\nlocal_enable=NO\n"
                "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\nmax_clients=0\n"
                "max_per_ip=0\n")
    p = subprocess.Popen([vsftpd, conf])
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return p, port


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, SESSIONS * 2 + 256)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    root = tempfile.mkdtemp(prefix="qfb", dir="/tmp")
    install = root + "/i/"
    os.makedirs(root + "/home")
    port = free_port()
    with open(root + "/setup.txt", "w") as f:
        f.write(f"[domain bench]\nport={port}\nbind=127.0.0.1\n"
                f"[user bench bench]\npassword=pw\nhome={root}/home|0x808\n")
    subprocess.run([HARNESS, "--setup", install, root + "/setup.txt"], check=True)
    p = subprocess.Popen([HARNESS, install], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline().startswith("ready")
        base_rss = rss_kb(p.pid)
        one = logons_per_second(port, 1)
        eight = logons_per_second(port, 8)
        print("logons per second, 1 client:  %8.0f" % one)
        print("logons per second, 8 clients: %8.0f" % eight)
        v, vport = start_vsftpd(root)
        try:
            print("logons per second, client waits for the close after QUIT:")
            print("  clients   qvftpd   vsftpd   ratio")
            for clients in (1, 8):
                ours = logons_per_second(port, clients, wait_close=True)
                theirs = (logons_per_second(vport, clients, wait_close=True, user=b"anonymous", password=b"x")
                          if v else 0)
                print("  %7d %8.0f %8.0f %7s" % (clients, ours, theirs, "%.2f" % (ours / theirs) if theirs else "-"))
        finally:
            if v:
                v.terminate()
                v.wait(timeout=20)
        start = time.time()
        held = [logon(port) for _ in range(SESSIONS)]
        print("%d logons held open in %.2f s" % (SESSIONS, time.time() - start))
        time.sleep(3.0)
        hz = os.sysconf("SC_CLK_TCK")
        rss = rss_kb(p.pid)
        t0, c0, w0 = time.time(), cpu_ticks(p.pid), wakeups(p.pid)
        time.sleep(10.0)
        t1, c1, w1 = time.time(), cpu_ticks(p.pid), wakeups(p.pid)
        print("server threads with %d idle sessions: %d" % (SESSIONS, threads_of(p.pid)))
        print("server RSS: %d KiB before, %d KiB with %d idle sessions (%.1f KiB per session)"
              % (base_rss, rss, SESSIONS, (rss - base_rss) / SESSIONS))
        print("server CPU while idle: %.2f %% of one core over %.0f s"
              % (100.0 * (c1 - c0) / hz / (t1 - t0), t1 - t0))
        print("server thread wake-ups while idle: %.0f per second (all threads)" % ((w1 - w0) / (t1 - t0)))
        for s, f in held:
            s.close()
    finally:
        p.terminate()
        p.wait(timeout=60)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

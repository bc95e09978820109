"""Runs console_bench against a daemon in a temporary install folder holding an
FTP domain of 1,000 users, then writes the same rows with Python's csv module
and prints both figures with their ratios.

  console_bench.py BIN_DIR SOURCE_DIR SECONDS
"""
import csv
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BIN, SRC, SECONDS = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SRC, "daemon/qvdaemon/tests/python"))
import qvinstall  # noqa: E402
import qvwire  # noqa: E402

USERS, ROWS = 1000, 100000
TITLES = ["id", "account", "name", "remark", "rule", "modified", "bytes", "memo"]


def rows():
    """The rows console_bench writes, made the same way."""
    for i in range(ROWS):
        yield [str(i), "user%d" % i, "中文名%d" % i, 'say "hi" %d' % i, "a,b,%d" % i,
               "2026-12-14 12:%02d:%02d" % (i // 60 % 60, i % 60), str(i * 1000),
               ("line\r\nbreak %d" if i % 100 == 0 else "memo %d") % i]


def python_csv(path):
    data = list(rows())
    best = None
    for _ in range(3):
        start = time.perf_counter()
        with open(path, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
            w.writerow(TITLES)
            w.writerows(data)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def ftp_domain(conn):
    me = qvwire.console_logon(conn, qvinstall.ADMIN, qvinstall.ADMIN_PASSWORD)
    body = struct.pack("<I", 0) + qvwire.ftp_domain(0, "bench", port=0) + qvwire.ftp_config()
    assert struct.unpack_from("<I", conn.call(3112, body))[0] == 0
    listing = conn.call(3111, struct.pack("<I", me.account_id))
    domains = [qvwire.parse_ftp_domain(listing[8 + 102 * i:]) for i in range(struct.unpack_from("<I", listing)[0])]
    domain = [d for d in domains if d["name"] == "bench"][0]["id"]
    for n in range(USERS):
        user = qvwire.ftp_user("bench%04d" % n, "pw", username="Bench user", memo="made for the bench")
        assert struct.unpack_from("<I", conn.call(3104, struct.pack("<II", domain, 0) + user))[0] == 0
    return domain


def main():
    qvinstall.configure(BIN, SRC)
    inst = qvinstall.Install(port=qvinstall.free_port())
    work = tempfile.mkdtemp(prefix="qcb.", dir="/tmp")
    try:
        inst.start()
        qvinstall.wait_for(lambda: qvinstall.can_logon(("127.0.0.1", inst.port)), 30, "the daemon")
        with qvwire.Conn(("127.0.0.1", inst.port)) as c:
            domain = ftp_domain(c)
        ours = os.path.join(work, "ours.csv")
        out = subprocess.run([os.path.join(BIN, "console_bench"), "--port", str(inst.port), "--user", qvinstall.ADMIN,
                              "--password", qvinstall.ADMIN_PASSWORD, "--domain", str(domain), "--seconds", SECONDS,
                              "--csv", ours, "--rows", str(ROWS)],
                             env=inst.env, capture_output=True, text=True, check=True)
        figures = [json.loads(line) for line in out.stdout.splitlines()]
        theirs = os.path.join(work, "python.csv")
        peer = python_csv(theirs)
        with open(ours, "rb") as a, open(theirs, "rb") as b:
            same = a.read() == b.read()
        for f in figures:
            if "ratio" in f:
                print("%-12s reply %7d bytes: CSrvConnect %8.0f/s (runs before and after: %.0f, %.0f), "
                      "bare INETClient %8.0f/s, ratio %.3f"
                      % (f["figure"], f["reply_bytes"], f["class_per_s"], f["class_runs"][0], f["class_runs"][1],
                         f["bare_per_s"], f["ratio"]))
            else:
                print("csv export of %d rows x 8: ours %.3f s (text alone %.3f s), Python csv %.3f s, "
                      "ratio (python/ours) %.2f, same bytes: %s"
                      % (f["rows"], f["seconds"], f["text_seconds"], peer, peer / f["seconds"], same))
    finally:
        inst.cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

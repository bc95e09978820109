"""Writes a system log of 100,000 entries into a temporary install folder, starts
the daemon on it, then reads the whole log twice: through the console's log view
page (logview_bench, from its first request to the filled list) and through
qvwire.py in pages of 500, the way the page asks; three times each. Prints the
best times and the ratio.

  logview_bench.py BIN_DIR SOURCE_DIR [ENTRIES]
"""
import datetime
import json
import os
import struct
import subprocess
import sys
import time

BIN, SRC = os.path.abspath(sys.argv[1]), sys.argv[2]
ENTRIES = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
sys.path.insert(0, os.path.join(SRC, "daemon/qvdaemon/tests/python"))
import qvinstall  # noqa: E402
import qvwire  # noqa: E402

PAGE = 500
RUNS = 3
ENTRY = struct.Struct("<3I2B64s252sI8s")  # one log entry, 342 bytes
assert ENTRY.size == 342


def python_read(c, today):
    """Every entry of today, page by page from sequence 0; seconds, entries, pages."""
    start = time.perf_counter()
    entries, pages, sequence = [], 0, 0
    while True:
        data = c.call(2011, struct.pack("<6I", 0, 0, sequence, PAGE, today, today))
        count = struct.unpack_from("<I", data)[0]
        page = [(seq, date, tm, kind, event, qvwire.text_of(who), qvwire.text_of(text), value)
                for seq, date, tm, kind, event, who, text, value, _ in
                ENTRY.iter_unpack(data[4:4 + count * ENTRY.size])]
        entries.extend(page)
        pages += 1
        if count < PAGE:
            return time.perf_counter() - start, len(entries), pages
        sequence = page[-1][0] + 1


def main():
    qvinstall.configure(BIN, SRC)
    inst = qvinstall.Install(port=qvinstall.free_port())
    try:
        bench = os.path.join(BIN, "logview_bench")
        subprocess.run([bench, "--write", inst.home, "--entries", str(ENTRIES)], env=inst.env, check=True)
        inst.start()
        qvinstall.wait_for(lambda: qvinstall.can_logon(("127.0.0.1", inst.port)), 60, "the daemon")
        today = int(datetime.date.today().strftime("%Y%m%d"))
        # The peer logs on first: each logon adds its own entries, and both sides read the same log.
        peer_conn = qvwire.Conn(("127.0.0.1", inst.port))
        qvwire.console_logon(peer_conn, qvinstall.ADMIN, qvinstall.ADMIN_PASSWORD)
        out = subprocess.run([bench, "--port", str(inst.port), "--user", qvinstall.ADMIN,
                              "--password", qvinstall.ADMIN_PASSWORD, "--runs", str(RUNS)],
                             env=inst.env, capture_output=True, text=True, check=True)
        ours = json.loads(out.stdout.splitlines()[-1])
        with peer_conn:
            peer_runs = [python_read(peer_conn, today) for _ in range(RUNS)]
        peer, count, pages = min(peer_runs)
        print("log view of %d entries (%d pages of %d), best of %d: page to filled list %.3f s (%d rows; runs %s), "
              "qvwire.py %.3f s (runs %s), ratio (ours/python) %.2f"
              % (count, pages, PAGE, RUNS, ours["seconds"], ours["rows"], ", ".join("%.3f" % r for r in ours["runs"]),
                 peer, ", ".join("%.3f" % r[0] for r in peer_runs), ours["seconds"] / peer))
        # The page's first run also pays for fresh memory (page faults of some 35 MB of entries and rows).
        print("first runs: page %.3f s, qvwire.py %.3f s, ratio (ours/python) %.2f"
              % (ours["runs"][0], peer_runs[0][0], ours["runs"][0] / peer_runs[0][0]))
        if ours["rows"] != count:
            print("rows differ: the page shows %d, the daemon sent %d" % (ours["rows"], count))
    finally:
        inst.cleanup()


if __name__ == "__main__":
    main()

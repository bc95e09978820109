"""Runs ftp_drive (one IQVFTPClient steered by lines) for the Python tests."""
import subprocess


def hexname(text):
    return (text if isinstance(text, bytes) else text.encode()).hex()


class Drive:
    def __init__(self, tool, port, user, password, ftptype=0, timeout=5, env=None):
        self.proc = subprocess.Popen([tool, "127.0.0.1", str(port), user, password, str(ftptype), str(timeout)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        self.connected = self.proc.stdout.readline().decode().strip()

    def run(self, *words):
        """(ok, text after ok/fail, elapsed ms, entries) of one command."""
        line = " ".join(hexname(w) if isinstance(w, bytes) or w.startswith("/") else w for w in words)
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        entries = []
        self.skipped = []  # names a listing handed on as not to transfer
        while True:
            out = self.proc.stdout.readline().decode().rstrip("\n")
            if not out:
                raise RuntimeError("ftp_drive ended: " + self.proc.stderr.read().decode(errors="replace"))
            if out.startswith("entry "):
                _, folder, size, date, time_, name = out.split(" ")
                entries.append({"folder": folder == "1", "size": int(size), "date": int(date),
                                "time": int(time_), "name": bytes.fromhex(name)})
                continue
            if out.startswith("skipped "):
                self.skipped.append(bytes.fromhex(out[8:]))
                continue
            kind, _, rest = out.partition(" ")
            ms = 0
            if rest.startswith("ms="):
                ms_text, _, rest = rest.partition(" ")
                ms = int(ms_text[3:])
            return kind == "ok", rest, ms, entries

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(20)
        return self.proc.stderr.read().decode(errors="replace")

"""A temporary install folder for a qordaemon under test: copies of the built
programs, config/settings.ini with short waits, an optional listening port,
and the daemon started, watched and stopped in it (QORSYS_HOME).

    import qvinstall
    qvinstall.configure(BIN_DIR, SOURCE_DIR)
    inst = qvinstall.Install(port=qvinstall.free_port())
    inst.start(); qvinstall.wait_for(lambda: qvinstall.can_logon(("127.0.0.1", inst.port)), 30, "the daemon")
    ... inst.cleanup()
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
import qvwire  # noqa: E402
from qvports import free_port  # noqa: E402,F401

ADMIN, ADMIN_PASSWORD = "admin", "417263"
BIN = None
SIGN = None


def configure(bin_dir, source_dir):
    """The folder of the built programs and the source tree (for the package signer)."""
    global BIN, SIGN
    BIN = os.path.abspath(bin_dir)
    SIGN = os.path.join(source_dir, "scripts/sign-package")


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def can_logon(address):
    try:
        with qvwire.Conn(address, timeout=5) as c:
            return qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD).result == 0
    except (OSError, qvwire.Closed):
        return False


class Install:
    """A temporary install folder holding copies of the built programs."""

    def __init__(self, port=None, settings="", env=None):
        self.home = tempfile.mkdtemp(prefix="qd.", dir="/tmp") + "/"
        # Folders for accounts: never inside the install folder, which the daemon refuses.
        self.data = tempfile.mkdtemp(prefix="qa.", dir="/tmp") + "/"
        # Copies, not links: an updater ends every process of its program's
        # executable, so installs sharing one built file would end each
        # other's daemons when tests run side by side.
        for program in ("qordaemon", "qvupdate"):
            shutil.copy2(os.path.join(BIN, program), self.home + program)
        os.makedirs(self.home + "config")
        os.makedirs(self.home + "update")
        with open(self.home + "config/settings.ini", "w") as f:
            f.write("[update]\nexit_wait_ms=200\nexit_wait_step_ms=100\ninstall_delay_ms=100\n"
                    "term_wait_ms=3000\n[service]\nsystemd_runtime=" + self.home + "no-systemd\n"
                    "unit_folder=" + self.home + "units\n" + settings)
        self.port = port
        if port is not None:
            self.write_system_ini("listen=%d|\\\\.\\pipe\\qorsys\\query\n" % port)
        self.env = dict(os.environ, QORSYS_HOME=self.home, **(env or {}))
        self.proc = None

    def write_system_ini(self, lines):
        with open(self.home + "config/system.ini", "w") as f:
            f.write("[system]\n" + lines)

    @property
    def pipe(self):
        return self.home + "run/qorsys/query"

    def run(self, *args, timeout=30):
        return subprocess.run([self.home + "qordaemon", *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def start(self, *args):
        with open(self.home + "daemon.out", "a") as out:
            self.proc = subprocess.Popen([self.home + "qordaemon", *args], env=self.env, stdout=out,
                                         stderr=subprocess.STDOUT)
        return self.proc

    def output(self):
        with open(self.home + "daemon.out") as f:
            return f.read()

    def daemon_pids(self):
        """Processes of this install folder's daemon (the first one and any the updater started)."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % pid) != os.path.realpath(self.home + "qordaemon"):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if ("QORSYS_HOME=" + self.home).encode() in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def updater_log(self):
        try:
            with open(self.home + "update/qvupdate.log", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def system_log(self):
        text = ""
        folder = self.home + "loginfo/system/"
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(folder + name, errors="replace") as f:
                text += f.read()
        return text

    def stop_all(self):
        for pid in self.daemon_pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # Past the daemon's own stop bound (60 s): a loaded machine stops slowly, not never.
        wait_for(lambda: not self.daemon_pids(), 90, "every daemon to stop")
        if self.proc:
            self.proc.wait(timeout=10)

    def cleanup(self):
        try:
            self.stop_all()
        finally:
            for pid in self.daemon_pids():
                os.kill(pid, signal.SIGKILL)
            shutil.rmtree(self.home, ignore_errors=True)
            shutil.rmtree(self.data, ignore_errors=True)

    def package(self, name, entries, signed=True):
        """A server package in update/, signed with the key the daemon trusts when asked."""
        if not os.path.exists(self.home + "keys.pem"):
            subprocess.run([SIGN, "keygen", self.home + "keys.pem", self.home + "config/update_sign.pub"],
                           check=True, capture_output=True)
        path = self.home + "update/" + name
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for entry, text in entries.items():
                info = zipfile.ZipInfo(entry, date_time=(2025, 1, 2, 3, 4, 5))
                info.create_system = 3
                info.external_attr = 0o755 << 16
                z.writestr(info, text)
        if signed:
            subprocess.run([SIGN, "sign", self.home + "keys.pem", path], check=True, capture_output=True)

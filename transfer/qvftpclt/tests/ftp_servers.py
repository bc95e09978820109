"""The FTP servers the client is tested against, each started privately on a
free loopback port with its own folder: this project's server (ftp_harness),
vsftpd (anonymous with writes), pyftpdlib and pyftpdlib without MLSD. Each
serves a work folder at /w whose files live in `disk`."""
import os
import shutil
import signal
import socket
import sys
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN_PYTHON = "/usr/bin/python3"  # the interpreter python3-pyftpdlib belongs to


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402


def wait_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def stop_process(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Server:
    """name, user, password, port, disk (folder behind /w), and what the
    client should agree with it."""
    user = "u"
    password = "pw secret"
    mode_z = False
    utf8 = True
    port_mode = True     # serves PORT data connections
    list_utc = False     # LIST times are UTC (else local)
    checks_password = True

    def __init__(self, root):
        self.root = os.path.join(root, self.name)
        self.disk = os.path.join(self.root, "w")
        os.makedirs(self.disk)
        self.port = free_port()
        self.proc = None

    def start(self):
        self.proc = self.launch()
        wait_port(self.port)

    def stop(self):
        stop_process(self.proc)
        self.proc = None

    def own(self):
        """Gives the work folder to the user the server writes as."""


class QvServer(Server):
    name = "qvftpd"
    mode_z = True
    utf8 = False
    port_mode = False

    def __init__(self, root, harness):
        self.harness = harness
        super().__init__(root)
        # Beside the served folder: a user's home never holds the install folder.
        self.install = self.root + "-inst/"
        setup = os.path.join(self.root, "setup.txt")
        with open(setup, "w") as f:
            f.write(f"[domain main]\nport={self.port}\nbind=127.0.0.1\n"
                    f"[user main {self.user}]\npassword={self.password}\nkind=0\n"
                    f"home={self.root}|0x7159\n")
        subprocess.run([harness, "--setup", self.install, setup], check=True)

    def launch(self):
        p = subprocess.Popen([self.harness, self.install], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = p.stdout.readline()
        if not line.startswith("ready"):
            raise RuntimeError("ftp_harness: " + line)
        return p


class VsServer(Server):
    name = "vsftpd"
    user = "anonymous"
    password = "x"
    list_utc = True
    checks_password = False

    def __init__(self, root):
        super().__init__(root)
        os.chmod(self.root, 0o555)  # vsftpd refuses a writable anonymous root
        self.conf = os.path.join(os.path.dirname(self.root), "vsftpd.conf")
        with open(self.conf, "w") as f:
            f.write(f"""listen=YES
listen_address=127.0.0.1
listen_port={self.port}
background=NO
anonymous_enable=YES
anon_root={self.root}
no_anon_password=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
mdtm_write=YES
local_enable=NO
pasv_enable=YES
port_enable=YES
utf8_filesystem=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
use_localtime=NO
""")

    def launch(self):
        return subprocess.Popen([shutil.which("vsftpd") or "/usr/sbin/vsftpd", self.conf])

    def stop(self):
        # Sessions are processes of their own that outlive the listener.
        if self.proc:
            for pid in os.listdir("/proc"):
                try:
                    if pid.isdigit() and int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1]) == \
                            self.proc.pid:
                        os.kill(int(pid), signal.SIGKILL)
                except (OSError, IndexError, ValueError):
                    pass
        super().stop()

    def own(self):
        for folder, dirs, files in os.walk(self.disk):
            for n in [folder] + [os.path.join(folder, x) for x in dirs + files]:
                shutil.chown(n, "ftp", "ftp")


class PyServer(Server):
    name = "pyftpdlib"
    extra = []

    def launch(self):
        p = subprocess.Popen([DEBIAN_PYTHON, os.path.join(HERE, "ftp_pyserver.py"), self.root, str(self.port),
                              *self.extra], stdout=subprocess.PIPE, text=True)
        p.stdout.readline()
        return p


class PyListServer(PyServer):
    name = "pyftpdlib-list"
    extra = ["--no-mlsd"]

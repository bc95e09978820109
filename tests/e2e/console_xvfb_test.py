#!/usr/bin/python3
"""The shipped consoles on a real X server: an install folder staged as
./scripts/run --stage does (cmake --install), its daemon started, then
qoradmin and qorclient started from that folder on Xvfb and driven with the
keyboard (xdotool). qoradmin connects to "local", shows the Daemon node's
Settings tab and the FTP service node; qorclient shows its first page and,
through its System menu, the file client's accounts. Windows are found by
their titles (xdotool search --name) and the controls by their accessible
names and roles (AT-SPI), never by pixels; each step leaves a screenshot.

usage: console_xvfb_test.py BUILD_DIR SOURCE_DIR SHOT_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, SOURCE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, os.path.join(SOURCE, "daemon/qvdaemon/tests/python"))
sys.path.insert(0, os.path.join(SOURCE, "testsupport"))
import qvwire  # noqa: E402
from qvports import free_port  # noqa: E402


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def can_logon(port):
    try:
        with qvwire.Conn(("127.0.0.1", port), timeout=5) as c:
            return qvwire.console_logon(c, "admin", "417263").result == 0
    except (OSError, qvwire.Closed):
        return False


class Desktop:
    """Xvfb on a free display with a session bus for the accessibility tree."""

    def __init__(self, home):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True).stdout.split()
        self.bus_address, self.bus_pid = bus[0], int(bus[1])
        self.env = dict(os.environ, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address, HOME=home,
                        XDG_CONFIG_HOME=home + "config", XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ASAN_OPTIONS="detect_leaks=0")
        self.env.pop("QORSYS_HOME", None)

    def close(self):
        for pid in (self.bus_pid,):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)

    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def windows(self, name):
        """Visible windows whose title matches the regular expression."""
        out = self.xdotool("search", "--onlyvisible", "--name", name).stdout.split()
        return [int(w) for w in out]

    def window(self, name, timeout=30):
        return wait_for(lambda: self.windows(name), timeout, "a window named " + name)[0]

    def keys(self, window, *keys):
        # No window manager: the input focus is given to the window directly.
        self.xdotool("windowfocus", "--sync", str(window))
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.15)

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", "root", os.path.join(SHOTS, name + ".png")],
                       env=self.env, check=True, capture_output=True, timeout=60)


class Accessible:
    """The accessibility tree of one program, read over AT-SPI in a child
    process (pyatspi keeps state per process and per bus)."""

    SCRIPT = r"""
import sys, pyatspi
def walk(node, depth=0):
    # Only what is on screen: hidden pages and closed menus are left out.
    states = node.getState()
    if depth > 1 and not states.contains(pyatspi.STATE_SHOWING):
        return
    text = ""
    try:
        text = node.queryText().getText(0, -1)
    except Exception:
        pass
    selected = states.contains(pyatspi.STATE_SELECTED) or states.contains(pyatspi.STATE_FOCUSED)
    box = "0 0 0 0"
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = "%d %d %d %d" % (e.x, e.y, e.width, e.height)
    except Exception:
        pass
    print("%s\t%s\t%s\t%d\t%s" % (node.getRoleName(), (node.name or "").replace("\t", " "),
                                  text.replace("\t", " ").replace("\n", " "), selected, box))
    for child in node:
        if child is not None:
            walk(child, depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        walk(app)
"""

    def __init__(self, desktop, app_name):
        self.desktop, self.app_name = desktop, app_name

    def nodes(self):
        out = subprocess.run(["/usr/bin/python3", "-c", self.SCRIPT, self.app_name], env=self.desktop.env,
                             capture_output=True, text=True, timeout=120).stdout
        rows = []
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) == 5:
                rows.append(dict(role=parts[0], name=parts[1], text=parts[2], selected=parts[3] == "1",
                                 box=[int(v) for v in parts[4].split()]))
        return rows

    def find(self, role, name=None, text=None, selected=None, timeout=30):
        """The first control on screen of the role whose name starts with name."""
        def match():
            for n in self.nodes():
                if n["role"] == role and (name is None or n["name"].startswith(name)) and \
                        (text is None or n["text"] == text) and (selected is None or n["selected"] == selected):
                    return n
            return None
        return wait_for(match, timeout, "%s %s %s on %s" % (role, name or "", text or "", self.app_name))


    def click(self, role, name):
        """Clicks the middle of the control the accessibility tree places on screen."""
        x, y, w, h = self.find(role, name=name)["box"]
        self.desktop.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")


class ShippedConsoles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qx.", dir="/tmp") + "/"
        cls.stage = cls.root + "stage/"
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.stage], check=True, capture_output=True)
        cls.port = free_port()
        os.makedirs(cls.stage + "config", exist_ok=True)
        with open(cls.stage + "config/settings.ini", "w") as f:
            f.write("[service]\nsystemd_runtime=%sno-systemd\nunit_folder=%sunits\n" % (cls.root, cls.root))
        with open(cls.stage + "config/system.ini", "w") as f:
            f.write("[system]\r\nlisten=%d|\\\\.\\pipe\\qorsys\\query\r\n" % cls.port)
        with open(cls.stage + "config/qoradmin.ini", "w") as f:
            f.write("[system]\r\nrspath=qorrseng.lng\r\n")
        with open(cls.root + "daemon.out", "w") as out:
            cls.daemon = subprocess.Popen([cls.stage + "qordaemon"], env=dict(os.environ, QORSYS_HOME=cls.stage),
                                          stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: can_logon(cls.port), 30, "the daemon")
        os.makedirs(cls.root + "home/config")
        cls.desktop = Desktop(cls.root + "home/")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        cls.daemon.terminate()
        try:
            cls.daemon.wait(timeout=20)
        except subprocess.TimeoutExpired:
            cls.daemon.kill()
            cls.daemon.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, program):
        console = subprocess.Popen([self.stage + program, "-noupdate"], env=self.desktop.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, console)
        return console

    @staticmethod
    def stop(console):
        if console.poll() is None:
            console.terminate()
            try:
                console.wait(timeout=10)
            except subprocess.TimeoutExpired:
                console.kill()
                console.wait()

    def test_qoradmin_connects_to_local_and_shows_the_daemon_settings_and_the_ftp_service(self):
        console = self.start("qoradmin")
        window = self.desktop.window("^qoradmin$")
        ui = Accessible(self.desktop, "qoradmin")
        ui.find("table cell", name="Registered servers", selected=True)
        self.desktop.shot("qoradmin_1_started")
        # The tree has the focus on its root: down to "local", which selecting connects.
        self.desktop.keys(window, "Down")
        ui.find("table cell", name="FTP service")
        self.desktop.shot("qoradmin_2_connected")
        # Down to the Daemon node: its tabs; the Settings tab where the tree of
        # controls places it (the report list keeps Ctrl+Tab for its cells).
        self.desktop.keys(window, "Down")
        ui.find("page tab", name="Online", selected=True)
        ui.click("page tab", "Settings")
        ui.find("page tab", name="Settings", selected=True)
        ui.find("text", text=str(self.port))
        self.desktop.shot("qoradmin_3_daemon_settings")
        # The FTP service node of the tree.
        ui.click("table cell", "FTP service")
        ui.find("table cell", name="FTP service", selected=True)
        ui.find("page tab", name="FTP domains", selected=True)
        ui.find("push button", name="New Domain")
        self.desktop.shot("qoradmin_4_ftp_service")
        self.assertEqual(self.desktop.windows("^qoradmin$"), [window])
        self.assertIsNone(console.poll())

    def test_qorclient_shows_its_first_page_and_the_file_client_accounts_from_its_menu(self):
        console = self.start("qorclient")
        window = self.desktop.window(r"^QOR Client \[Database client\] - \[Sessions\]$")
        ui = Accessible(self.desktop, "qorclient")
        ui.find("table column header", name="ID")
        self.desktop.shot("qorclient_1_started")
        # The System menu by its mnemonic, down to the file client's accounts.
        self.desktop.keys(window, "alt+s")
        ui.find("menu item", name="File client accounts")
        self.desktop.keys(window, "Down", "Down", "Down", "Down", "Down", "Down", "Return")
        self.desktop.window(r"^QOR Client \[File client\] - \[Accounts\]$")
        ui.find("push button", name="Add New")
        self.desktop.shot("qorclient_2_file_client_accounts")
        self.assertIsNone(console.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

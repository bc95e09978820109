#!/usr/bin/python3
"""The administration console started as a program from a temporary install
folder holding copies of qoradmin and the real qvupdate: the start-up check of
a pending client package, "-noupdate", a refused unsigned package, and the
close at midnight (under faketime), each followed through update/qvupdate.log.

usage: console_update_test.py BIN_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = sys.argv[1]
REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../.."))
SIGN = os.path.join(REPO, "scripts/sign-package")
MAKE_PACKAGE = os.path.join(REPO, "update/qvupdate/tests/make_package.py")


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class ConsoleInstall(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qva.", dir="/tmp") + "/"
        self.home = self.work + "home/"
        self.restarted = []
        for program in ("qoradmin", "qvupdate"):
            # Copies: the updater ends every process of its program's file.
            shutil.copy2(os.path.join(BIN, program), self.work + program)
        os.symlink(os.path.join(BIN, "language"), self.work + "language")
        for folder in ("config", "update", "home"):
            os.makedirs(self.work + folder)
        with open(self.work + "config/settings.ini", "w") as f:
            f.write("[service]\nsystemd_runtime=%sno-systemd\n[update]\nexit_wait_ms=300\ninstall_delay_ms=100\n"
                    % self.work)
        with open(self.work + "config/system.ini", "w") as f:
            f.write("[system]\r\nlisten=9|\\\\.\\pipe\\qorsys\\query\r\n")
        subprocess.run([SIGN, "keygen", self.work + "sign.key", self.work + "config/update_sign.pub"], check=True,
                       stdout=subprocess.DEVNULL)
        self.env = dict(os.environ, QORSYS_HOME=self.work, QT_QPA_PLATFORM="offscreen", HOME=self.home,
                        XDG_CONFIG_HOME=self.home + "config", ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0")

    def tearDown(self):
        for pid in self.restarted:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)

    def package(self, number, signed):
        path = self.work + "update/clt%08dnew.zip" % number
        subprocess.run([sys.executable, MAKE_PACKAGE, path, "marker.txt=v%d" % number], check=True)
        if signed:
            subprocess.run([SIGN, "sign", self.work + "sign.key", path], check=True, stdout=subprocess.DEVNULL)

    def start(self, *args):
        return subprocess.Popen([self.work + "qoradmin"] + list(args), env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log(self):
        try:
            with open(self.work + "update/qvupdate.log", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def restarted_console(self):
        """The console the updater started again, once the log names it."""
        found = wait_for(lambda: re.search(r"started \S*qoradmin -noupdate as process (\d+)", self.log()), 60)
        self.assertTrue(found, self.log())
        pid = int(found.group(1))
        self.restarted.append(pid)
        # The log line can come before the child's exec has replaced its
        # command line on a busy machine.
        def arguments():
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return f.read().split(b"\0")[1:2]
        self.assertTrue(wait_for(lambda: arguments() == [b"-noupdate"], 10), arguments())
        return pid

    def test_noupdate_in_any_case_keeps_a_pending_package_from_closing_the_console(self):
        self.package(20990101, signed=True)
        console = self.start("-NOUPDATE")
        try:
            time.sleep(3)
            self.assertIsNone(console.poll())
        finally:
            console.kill()
            console.wait()
        self.assertTrue(os.path.exists(self.work + "update/clt20990101new.zip"))
        self.assertEqual(self.log(), "")

    def test_a_signed_pending_package_closes_the_console_and_the_updater_installs_it(self):
        self.package(20990101, signed=True)
        console = self.start()
        self.assertTrue(wait_for(lambda: console.poll() is not None, 30), "the console did not close")
        pid = self.restarted_console()
        log = self.log()
        self.assertIn("updater: kind clt, program %sqoradmin" % self.work, log)
        self.assertIn("pending clt package installed", log)
        with open(self.work + "marker.txt") as f:
            self.assertEqual(f.read(), "v20990101")
        self.assertTrue(os.path.exists(self.work + "update/clt20990101.zip"))
        # Started again with -noupdate it stays.
        time.sleep(2)
        os.kill(pid, 0)

    def test_an_unsigned_package_is_refused_without_a_loop(self):
        self.package(20990101, signed=False)
        console = self.start()
        self.assertTrue(wait_for(lambda: console.poll() is not None, 30), "the console did not close")
        pid = self.restarted_console()
        self.assertIn("moved to update/rejected/", self.log())
        self.assertFalse(os.path.exists(self.work + "marker.txt"))
        time.sleep(3)
        os.kill(pid, 0)  # still there: no second close
        self.assertEqual(self.log().count("updater: kind clt"), 1)

    def test_midnight_closes_the_console_and_starts_the_updater(self):
        # The console's clock (and its children's) runs 30 s before midnight at
        # its start: time enough to see a first tick before it on a busy machine.
        # libfaketime without the wrapper: the wrapper's shared clock state
        # would be held by processes that outlive it.
        now = time.time()
        midnight = time.mktime(time.localtime(now)[:3] + (0, 0, 0, 0, 0, -1)) + 86400
        self.env["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        self.env["FAKETIME"] = "+%ds" % int(midnight - 30 - now)
        console = self.start("-noupdate")
        self.assertTrue(wait_for(lambda: console.poll() is not None, 75), "no close at midnight: " + self.log())
        self.restarted_console()
        log = self.log()
        self.assertIn("updater: kind clt, program %sqoradmin" % self.work, log)
        self.assertIn("no pending clt package", log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

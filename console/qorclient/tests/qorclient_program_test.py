#!/usr/bin/python3
"""qorclient started as a program from a temporary install folder holding
copies of qordaemon, qvupdate and qorclient: it starts the local daemon when
none runs, and under faketime it closes at midnight and starts the updater as
"qvupdate clt qorclient", followed through update/qvupdate.log.

usage: qorclient_program_test.py BIN_DIR SOURCE_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

BIN, SOURCE = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "daemon/qvdaemon/tests/python"))
sys.path.insert(0, os.path.join(SOURCE, "console/shell/tests"))
import qvinstall  # noqa: E402
from console_update_test import wait_for  # noqa: E402  (the administration console's program test)

qvinstall.configure(BIN, SOURCE)
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


class ClientProgram(unittest.TestCase):
    def setUp(self):
        self.inst = qvinstall.Install(port=qvinstall.free_port(),
                                      settings="[update]\nexit_wait_ms=300\ninstall_delay_ms=100\n")
        home = self.inst.home
        shutil.copy2(os.path.join(BIN, "qorclient"), home + "qorclient")
        os.symlink(os.path.join(BIN, "language"), home + "language")
        os.makedirs(home + "user")
        self.env = dict(self.inst.env, QT_QPA_PLATFORM="offscreen", HOME=home + "user",
                        XDG_CONFIG_HOME=home + "user/config",
                        ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0")
        self.consoles = []  # started here, or by the updater (pids)

    def tearDown(self):
        for console in self.consoles:
            try:
                if isinstance(console, int):
                    os.kill(console, signal.SIGKILL)
                else:
                    console.kill()
                    console.wait()
            except ProcessLookupError:
                pass
        self.inst.cleanup()

    def start(self, *args):
        console = subprocess.Popen([self.inst.home + "qorclient", *args], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.consoles.append(console)
        return console

    def test_a_console_started_without_a_daemon_starts_the_local_daemon(self):
        self.assertEqual(self.inst.daemon_pids(), [])
        console = self.start("-noupdate")
        self.assertTrue(wait_for(self.inst.daemon_pids, 20), "no daemon was started")
        self.assertTrue(wait_for(lambda: qvinstall.can_logon(("127.0.0.1", self.inst.port)), 20))
        self.assertIsNone(console.poll())

    def test_midnight_closes_the_console_and_starts_the_updater_for_qorclient(self):
        self.inst.start()
        qvinstall.wait_for(lambda: qvinstall.can_logon(("127.0.0.1", self.inst.port)), 30, "the daemon")
        # 30 s before midnight at its start: time for a first tick on a busy machine.
        # libfaketime without the wrapper, whose shared clock state would
        # outlive it in the processes it starts.
        now = time.time()
        midnight = time.mktime(time.localtime(now)[:3] + (0, 0, 0, 0, 0, -1)) + 86400
        self.env["LD_PRELOAD"] = FAKETIME
        self.env["FAKETIME"] = "+%ds" % int(midnight - 30 - now)
        console = self.start("-noupdate")
        self.assertTrue(wait_for(lambda: console.poll() is not None, 75),
                        "no close at midnight: " + self.inst.updater_log())
        found = wait_for(lambda: re.search(r"started \S*qorclient -noupdate as process (\d+)",
                                           self.inst.updater_log()), 60)
        self.assertTrue(found, self.inst.updater_log())
        self.consoles.append(int(found.group(1)))
        log = self.inst.updater_log()
        self.assertIn("updater: kind clt, program %sqorclient" % self.inst.home, log)
        self.assertIn("no pending clt package", log)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""The daemon program taking a server package from a peer (command 1004) or
from the update server's answer: it hands over to the real qvupdate, which
installs the package and starts it again, and its logon reply carries the new
version. A help package from a peer is installed by the running daemon itself.

  package_handover_test.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import struct
import sys
import tempfile
import time
import unittest

import daemon_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from the command line)

sys.path.insert(0, os.path.join(e2e.SRC, "daemon/qvdaemon/tests/python"))
import qvpackages  # noqa: E402
import qvwire  # noqa: E402
from qvupdateserver import UpdateServer, answer  # noqa: E402


class PackageHandOver(unittest.TestCase):
    def setUp(self):
        self.server = UpdateServer()
        self.inst = e2e.Install(port=e2e.free_port(), settings="[update]\nserver_host=127.0.0.1\nserver_port=%d\n"
                                % self.server.port)
        # Today's scheduled check counts as done: only the test starts one.
        with open(self.inst.home + "config/system.ini", "a") as f:
            f.write("update=0|30000|%s\n" % time.strftime("%Y%m%d"))
        self.keys = tempfile.mkdtemp(prefix="qdk", dir="/tmp")

    def tearDown(self):
        self.inst.cleanup()
        self.server.close()
        shutil.rmtree(self.keys, ignore_errors=True)

    def hands_over(self, deliver, installed_within):
        """deliver(console, package) brings in a server package srv20090909; the daemon must come back with it."""
        inst = self.inst
        signer = qvpackages.Signer(self.keys, inst.home)
        package = signer.package({"qvmarker.txt": b"from a peer"}, ("srv", 20090909))
        inst.start()
        address = ("127.0.0.1", inst.port)
        e2e.wait_for(lambda: e2e.can_logon(address), 40, "the daemon")
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[0], 20080907)
            deliver(c, package)
        e2e.wait_for(lambda: os.path.exists(inst.home + "qvmarker.txt"), installed_within, "the package installed")
        e2e.wait_for(lambda: e2e.can_logon(address), 60, "the daemon back")
        self.assertIn("handed over to qvupdate", inst.output())
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[0], 20090909)
        self.assertTrue(os.path.exists(inst.home + "update/srv20090909.zip"))
        self.assertFalse(os.path.exists(inst.home + "PACKAGE"))  # the label is not installed

    def test_a_pushed_server_package_is_installed_through_the_updater(self):
        def push(c, package):
            reply = c.call(1004, qvpackages.body([20090909, 0, 0, 0], {0: package}), compress=False)
            self.assertEqual(reply, struct.pack("<I", 0))
        self.hands_over(push, 60)

    def test_a_server_package_from_the_update_server_is_installed_through_the_updater(self):
        def check(c, package):
            self.server.body = answer([20090909] + list(qvpackages.BUILT_IN[1:]), [len(package), 0, 0, 0])
            self.server.packages = {"srv20090909.zip": package}
            self.assertEqual(c.call(1002, struct.pack("<IIIq", 0, 0, 5, 0)), struct.pack("<I", 0))
        # The restart request is taken by the minute work: up to a minute after the download.
        self.hands_over(check, 150)
        self.assertEqual([r[0] for r in self.server.requests], ["query", "/update3/srv20090909.zip"])
        self.assertEqual(self.server.bad, [])


    def test_a_pushed_help_package_is_installed_at_the_next_minute_without_a_restart(self):
        inst = self.inst
        signer = qvpackages.Signer(self.keys, inst.home)
        package = signer.package({"help/pushed.txt": b"help from a peer"}, ("hlp", 20090909))
        proc = inst.start()
        address = ("127.0.0.1", inst.port)
        e2e.wait_for(lambda: e2e.can_logon(address), 40, "the daemon")
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[3], 20071013)
            reply = c.call(1004, qvpackages.body([0, 0, 0, 20090909], {3: package}), compress=False)
            self.assertEqual(reply, struct.pack("<I", 0))
        # The main loop installs pending help packages at each minute tick: at most a minute away.
        e2e.wait_for(lambda: os.path.exists(inst.home + "update/hlp20090909.zip"), 75, "the package installed")
        with open(inst.home + "help/pushed.txt", "rb") as f:
            self.assertEqual(f.read(), b"help from a peer")
        self.assertFalse(os.path.exists(inst.home + "update/hlp20090909new.zip"))
        self.assertIsNone(proc.poll())
        self.assertEqual(inst.daemon_pids(), [proc.pid])
        self.assertNotIn("handed over", inst.output())
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[3], 20090909)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

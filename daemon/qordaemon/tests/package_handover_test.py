"""The daemon program taking a server package from a peer (command 1004): it
hands over to the real qvupdate, which installs the package and starts it
again, and its logon reply carries the new version.

  package_handover_test.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import struct
import sys
import tempfile
import unittest

import daemon_e2e_test as e2e  # noqa: E402  (takes BIN_DIR and SOURCE_DIR from the command line)

sys.path.insert(0, os.path.join(e2e.SRC, "daemon/qvdaemon/tests/python"))
import qvpackages  # noqa: E402
import qvwire  # noqa: E402


class PackageHandOver(unittest.TestCase):
    def setUp(self):
        self.inst = e2e.Install(port=e2e.free_port())
        self.keys = tempfile.mkdtemp(prefix="qdk", dir="/tmp")

    def tearDown(self):
        self.inst.cleanup()
        shutil.rmtree(self.keys, ignore_errors=True)

    def test_a_pushed_server_package_is_installed_through_the_updater(self):
        inst = self.inst
        signer = qvpackages.Signer(self.keys, inst.home)
        package = signer.package({"qvmarker.txt": b"from a peer"}, ("srv", 20090909))
        inst.start()
        address = ("127.0.0.1", inst.port)
        e2e.wait_for(lambda: e2e.can_logon(address), 40, "the daemon")
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[0], 20080907)
            reply = c.call(1004, qvpackages.body([20090909, 0, 0, 0], {0: package}), compress=False)
        self.assertEqual(reply, struct.pack("<I", 0))
        e2e.wait_for(lambda: os.path.exists(inst.home + "qvmarker.txt"), 60, "the package installed")
        e2e.wait_for(lambda: e2e.can_logon(address), 60, "the daemon back")
        self.assertIn("handed over to qvupdate", inst.output())
        with qvwire.Conn(address) as c:
            self.assertEqual(qvwire.console_logon(c, e2e.ADMIN, e2e.ADMIN_PASSWORD).versions[0], 20090909)
        self.assertTrue(os.path.exists(inst.home + "update/srv20090909.zip"))
        self.assertFalse(os.path.exists(inst.home + "PACKAGE"))  # the label is not installed


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

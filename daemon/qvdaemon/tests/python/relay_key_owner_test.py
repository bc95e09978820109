#!/usr/bin/python3
"""The relay's key is taken only from a file of the daemon's own user: a
config/relay.key of 32 bytes that another user owns (who could read it or
write a key of their choosing into it) is refused at the start, said so in
the system log, and left as it was, bytes, owner and mode; the daemon serves
on, and a 2040 carrying those bytes is closed as any stranger's. A key file
of the daemon's own user is taken (and given mode 0640).

Run as root (the ctest run is): the file is given to another user with chown.

usage: relay_key_owner_test.py PATH_TO_cmd_test_host
"""
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logon_guard_test  # noqa: E402
import relay_key_test  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402

HOST_PROGRAM = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
REFUSED = "relay key: not a file of 32 bytes of this user's under one name"


def host_with_key(key, owner, group, mode):
    """cmd_test_host in a fresh install folder that already holds a config/relay.key."""

    def place(home):
        path = home + "config/relay.key"
        with open(path, "wb") as f:
            f.write(key)
        os.chown(path, owner, group)
        os.chmod(path, mode)

    return logon_guard_test.Host(HOST_PROGRAM, prepare=place)


@unittest.skipUnless(os.geteuid() == 0, "needs root to give the key file to another user")
class AKeyOfAnotherUser(unittest.TestCase):
    def test_is_refused_and_left_alone(self):
        me = os.geteuid()
        cases = [  # (what, owner, group, mode, taken)
            ("nobody's, mode 0600", 65534, 65534, 0o600, False),
            ("nobody's, mode 0644", 65534, 65534, 0o644, False),
            ("nobody's in the daemon's group, mode 0640", 65534, os.getegid(), 0o640, False),
            ("the daemon user's, mode 0644", me, os.getegid(), 0o644, True),
        ]
        for what, owner, group, mode, taken in cases:
            with self.subTest(what):
                key = os.urandom(32)
                host = host_with_key(key, owner, group, mode)
                try:
                    path = host.home + "config/relay.key"
                    # The daemon serves whatever its key: a console logs on.
                    with Conn(host.pipe) as c:
                        self.assertEqual(console_logon(c, ADMIN, ADMIN_PASSWORD).result, 0)
                    # Over the local socket a holder of the daemon's key is taken.
                    self.assertEqual(relay_key_test.raw_2040(host, "local", "key"), "taken" if taken else "closed")
                    info = os.stat(path)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), key, "the bytes are kept")
                    self.assertEqual((info.st_uid, info.st_gid), (owner, group))
                    self.assertEqual(stat.S_IMODE(info.st_mode), 0o640 if taken else mode)
                    log = host.system_log()
                    if taken:
                        self.assertNotIn("relay key:", log)
                    else:
                        self.assertIn(REFUSED, log)
                        self.assertIn("without the relay's key (config/relay.key)", log)
                    self.assertNotIn(key.hex(), log.lower())
                finally:
                    host.stop()


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])

#!/usr/bin/python3
"""Mirror runs of file transfer accounts through the FTP endpoint against
vsftpd serving a local system user who is not confined to a home folder (no
chroot, Debian's default): the remote tree is the folder the server reports
at logon, never the server's "/", and what the server lists but the client
does not transfer (links, pipes, names that are not safe here) leaves the
local entries of those names alone. The user is made for the test and needs
root, as CI runs.

  mirror_ftp_home_e2e.py BIN_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "qvftpclt", "tests"))
import mirror_peer_e2e as mirror  # noqa: E402  (reads BIN_DIR and SOURCE_DIR from the command line)
from mirror_peer_e2e import DAY, MirrorDaemons, put  # noqa: E402
import ftp_servers  # noqa: E402

PASSWORD = "Pw-home-17"


class LocalUserServer(ftp_servers.VsServer):
    """vsftpd for one local user, logged on to their home folder, free to walk above it."""
    name = "vsftpd-local"

    def __init__(self, root, user, home):
        ftp_servers.Server.__init__(self, root)
        self.user, self.password = user, PASSWORD
        self.conf = os.path.join(root, "vsftpd-local.conf")
        with open(self.conf, "w") as f:
            f.write(f"""listen=YES
listen_address=127.0.0.1
listen_port={self.port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=NO
pam_service_name=vsftpd
mdtm_write=YES
pasv_enable=YES
utf8_filesystem=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
use_localtime=YES
""")


@unittest.skipUnless(os.geteuid() == 0, "a local system user is made for the test: needs root")
class FtpHomeMirror(MirrorDaemons):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.chmod(cls.tmp, 0o755)  # the user walks through it to its home
        cls.user = "qvh" + uuid.uuid4().hex[:8]
        cls.home = cls.tmp + "/userhome"
        subprocess.run(["useradd", "-M", "-d", cls.home, "-s", "/bin/sh", cls.user], check=True)
        subprocess.run(["chpasswd"], input=f"{cls.user}:{PASSWORD}\n", text=True, check=True)
        os.makedirs(cls.home)
        shutil.chown(cls.home, cls.user, cls.user)
        cls.server = LocalUserServer(cls.tmp, cls.user, cls.home)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        subprocess.run(["userdel", cls.user], check=False)
        super().tearDownClass()

    def own(self, folder):
        for root, dirs, files in os.walk(folder):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, *self.ids())

    def ids(self):
        import pwd
        entry = pwd.getpwnam(self.user)
        return entry.pw_uid, entry.pw_gid

    def add(self, name, mode, local, start):
        return self.add_account(name, mode, local, start, port=self.server.port, ftp=True,
                                logon=(self.user, PASSWORD))

    def test_an_upload_deleting_extras_stays_below_the_logon_folder(self):
        """Mode 2 with a start path that also names a folder from the server's root: the folder
        below the user's home is made and mirrored; the one from the root, which the user may
        write, keeps its files and gets none."""
        outside = self.tmp + "/outside"
        put(outside + "/victim.txt", b"the user may delete this, the mirror must not", time.time() - DAY)
        self.own(outside)
        local = self.tmp + "/uplocal"
        put(local + outside + "/a.txt", b"mirrored", time.time() - DAY)
        account_id = self.add("uphome", 2, local, outside + "/")
        try:
            self.run_once(account_id)
            self.assertEqual(os.listdir(outside), ["victim.txt"])
            with open(self.home + outside + "/a.txt", "rb") as f:
                self.assertEqual(f.read(), b"mirrored")
            self.assertEqual(self.status_of("uphome")[0], 0, self.status_of("uphome"))
        finally:
            self.disable(account_id)

    def test_entries_not_transferred_keep_their_local_namesakes(self):
        """The server lists a link, a FIFO and a name with ':' beside a file: a download deleting
        extras fetches the file and deletes a true extra, but none of the local entries named
        like the three."""
        served = self.home + "/w"
        old = time.time() - DAY
        put(served + "/real.txt", b"fetched", old)
        os.symlink("/etc/hostname", served + "/linked")
        os.mkfifo(served + "/fifo")
        put(served + "/keep:colon.txt", b"a name the client does not use", old)
        self.own(served)
        local = self.tmp + "/downlocal"
        kept = {"linked": b"a local file named like the link", "fifo": b"named like the pipe",
                "keep:colon.txt": b"named like the unsafe name"}
        for name, content in kept.items():
            put(local + "/w/" + name, content, old)
        put(local + "/w/extra.txt", b"an extra the mirror deletes", old)
        account_id = self.add("downhome", 0, local, "/w/")
        try:
            self.run_once(account_id)
            with open(local + "/w/real.txt", "rb") as f:
                self.assertEqual(f.read(), b"fetched")
            self.assertFalse(os.path.exists(local + "/w/extra.txt"))
            for name, content in kept.items():
                with open(local + "/w/" + name, "rb") as f:
                    self.assertEqual(f.read(), content, name)
        finally:
            self.disable(account_id)


if __name__ == "__main__":
    unittest.main(verbosity=2)

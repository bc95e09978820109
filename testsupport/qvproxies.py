"""Private proxy servers for the transport tests, on their own loopback ports:
tinyproxy (HTTP CONNECT), dante (SOCKS4 and SOCKS5 without authentication) and
microsocks (SOCKS5 with user and password).

    proxies = Proxies(work_folder)
    proxies.tinyproxy([target_port, ...])
    proxies.danted(target_port)
    proxies.microsocks("user", "password")
    proxies.wait()          # every one listens, or RuntimeError
    ... proxies.ports["tinyproxy"] ...
    proxies.stop()
"""
import os
import socket
import subprocess
import time

from qvports import free_port


class Proxies:
    def __init__(self, work):
        self.work = work
        self.ports = {}
        self.procs = []

    def _start(self, name, argv):
        self.procs.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def tinyproxy(self, connect_ports):
        port = self.ports["tinyproxy"] = free_port()
        conf = os.path.join(self.work, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n" % port)
            for target in connect_ports:
                f.write("ConnectPort %d\n" % target)
            f.write("MaxClients 200\nLogLevel Critical\nLogFile \"%s/tinyproxy.log\"\nPidFile \"%s/tinyproxy.pid\"\n"
                    "User nobody\nGroup nogroup\n" % (self.work, self.work))
        # tinyproxy drops to nobody before it opens its log
        os.chmod(self.work, 0o777)
        self._start("tinyproxy", ["tinyproxy", "-d", "-c", conf])
        return port

    def danted(self, target_port):
        port = self.ports["danted"] = free_port()
        conf = os.path.join(self.work, "danted.conf")
        with open(conf, "w") as f:
            f.write("logoutput: %s/danted.log\ninternal: 127.0.0.1 port = %d\nexternal: 127.0.0.1\n"
                    "socksmethod: none\nclientmethod: none\nuser.privileged: root\nuser.unprivileged: nobody\n"
                    "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                    "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.1/32 port = %d\n  command: connect\n"
                    "  protocol: tcp\n}\n"
                    "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n}\n" % (self.work, port, target_port))
        self._start("danted", ["danted", "-f", conf, "-p", os.path.join(self.work, "danted.pid")])
        return port

    def microsocks(self, user, password):
        port = self.ports["microsocks"] = free_port()
        self._start("microsocks", ["microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", user, "-P", password])
        return port

    def wait(self, timeout=10.0):
        for name, port in self.ports.items():
            end = time.monotonic() + timeout
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > end:
                        raise RuntimeError("%s did not start" % name)
                    time.sleep(0.05)

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []

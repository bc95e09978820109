"""Listening ports for the test daemons and servers.

A port taken from the kernel with bind(0) comes from the ephemeral range, the
same range outgoing connections draw their local ports from; between the
probe and the server's own bind another test's client can take it. Ports are
therefore drawn below that range and probed on every address the servers use.
"""
import random
import socket

_LOW, _HIGH = 20000, 32000


def _bindable(port):
    for host in ("0.0.0.0", "127.0.0.1"):
        with socket.socket() as s:
            try:
                s.bind((host, port))
            except OSError:
                return False
    return True


def free_port():
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randrange(_LOW, _HIGH)
        if _bindable(port):
            return port
    raise RuntimeError("no free port between %d and %d" % (_LOW, _HIGH))

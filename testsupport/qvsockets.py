"""Socket checks the end-to-end tests share."""
import socket
import time


def closed_by_peer(sock, wait=5.0):
    """True when the peer closes the connection within wait seconds. What it
    sends before its close (a reply cut short by a stop, say) is read past, and
    a reset counts as a close: a server that closes a socket with unread input
    resets it."""
    deadline = time.monotonic() + wait
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            sock.settimeout(left)
            if sock.recv(4096) == b"":
                return True
    except socket.timeout:
        return False
    except OSError:
        return True

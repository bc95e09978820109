"""A relay that speaks the frame protocol (qvwire.py) between a client daemon
and a peer daemon: it reads each request frame and its reply, and lets a
tamper object answer a request itself, rewrite the request or the reply, or
end the connection. It plays a hostile or faulty peer with the real peer's
data behind it.

    class Tamper:
        def request(self, command, body):  # None: pass on; bytes: the new request; or an Answer / CLOSE
        def reply(self, command, request, body):  # None: pass on; bytes: the new reply; or CLOSE
"""
import socket
import threading
import zlib

from qvwire import HEADER

CLOSE = object()


class Answer:
    """The relay answers the request itself with this body, the peer never sees it."""

    def __init__(self, body):
        self.body = body


def _recv_exact(sock, n):
    parts, got = [], 0
    while got < n:
        chunk = sock.recv(min(n - got, 1 << 20))
        if not chunk:
            raise ConnectionError("closed")
        parts.append(chunk)
        got += len(chunk)
    return b"".join(parts)


def _read_frame(sock):
    header = HEADER.unpack(_recv_exact(sock, 16))
    wire = _recv_exact(sock, header[3] or header[2])
    return header, (zlib.decompress(wire) if header[3] else wire)


def _frame(token, command, body):
    return HEADER.pack(token, command, len(body), 0) + body


class FrameRelay:
    def __init__(self, peer_port, tamper):
        self.peer_port = peer_port
        self.tamper = tamper
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.open = []
        self.counts = {}  # requests seen, by command
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                near, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.open.append(near)
            threading.Thread(target=self._serve, args=(near,), daemon=True).start()

    def _serve(self, near):
        far = None
        token = 0
        try:
            far = socket.create_connection(("127.0.0.1", self.peer_port))
            with self.lock:
                self.open.append(far)
            while True:
                (request_token, command, _, _), request = _read_frame(near)
                with self.lock:
                    self.counts[command] = self.counts.get(command, 0) + 1
                action = self.tamper.request(command, request)
                if action is CLOSE:
                    return
                if isinstance(action, Answer):
                    near.sendall(_frame(token, command, action.body))
                    continue
                if action is not None:
                    request = action
                far.sendall(_frame(request_token, command, request))
                (token, reply_command, _, _), reply = _read_frame(far)
                changed = self.tamper.reply(command, request, reply)
                if changed is CLOSE:
                    return
                near.sendall(_frame(token, reply_command, reply if changed is None else changed))
        except (OSError, ConnectionError, zlib.error):
            pass
        finally:
            for s in (near, far):
                if s is not None:
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    s.close()

    def close(self):
        self.listener.close()
        with self.lock:
            for s in self.open:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

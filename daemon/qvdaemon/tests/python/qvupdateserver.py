"""An update server for tests, written from the byte forms of the update check
alone: it checks the query text byte for byte, decodes the identity block and
answers with a record, or serves packages under /update3/."""
import base64
import re
import socket
import struct
import threading
import time
import warnings
import zlib

import qvwire

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

UPDATE_KEY = b"hn$3Qz9!Bx"  # the built-in [update] query_key
CHECK_WORD = 0x51A7C0DE
# Neighbours are exchanged; '/' stays.
PAIRS = "6XDkvb4BrFCEz0enxiwASW5auT=8$J9p1N@GUQVZojR2mdsyO7thgPqH3cYKLMIfl+"
SWAP = {}
for i in range(0, len(PAIRS), 2):
    SWAP[PAIRS[i]], SWAP[PAIRS[i + 1]] = PAIRS[i + 1], PAIRS[i]
SWAP["/"] = "/"
REQUEST = re.compile(rb"GET (\S+) HTTP/1\.0\r\nHost:([^:\r\n]+):(\d+)\r\nAccept:\*/\*\r\n"
                     rb"User-Agent:Mozilla/4\.0\(compatible;MSIE 5\.0;Windows98\)\r\nAccept-Language: zh-cn\r\n\r\n\Z")


def scramble(text):
    return "".join(SWAP[c] for c in text)


def _blocks(data, encrypt):
    whole = len(data) // 8 * 8
    cipher = Cipher(algorithms.Blowfish(UPDATE_KEY), modes.ECB())
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return qvwire._swap_words(op.update(qvwire._swap_words(data[:whole])) + op.finalize()) + data[whole:]


def encode(raw):
    return scramble(base64.b64encode(_blocks(raw, True)).decode())


def decode(text):
    raw = base64.b64decode(scramble(text) + "=" * (-len(text) % 4))
    return _blocks(raw, False)


def answer(versions, sizes, check=CHECK_WORD, action=0, tail=b""):
    """The body of an answer: the record, deflated and encoded."""
    record = struct.pack("<BBI4I4I", action, 0, check, *versions, *sizes) + tail
    return encode(zlib.compress(record)).encode()


ENDLESS = object()  # a body that goes on until the client closes


class UpdateServer:
    """Answers the query with self.body and /update3/<name> from self.packages;
    records every request (path, identity byte 0, identity length, os text)."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.lock = threading.Lock()
        self.body = b""
        self.packages = {}
        self.stall = False
        self.requests = []
        self.cut = False
        self.bad = []  # requests whose text was not the expected one
        self.open = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.open += 1
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(30)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            m = REQUEST.match(data)
            if not m or m.group(2) != b"127.0.0.1" or int(m.group(3)) != self.port:
                with self.lock:
                    self.bad.append(data)
                return
            path = m.group(1).decode("latin-1")
            with self.lock:
                self.requests.append(self._describe(path))
            if self.stall:
                # Until the test stops stalling, so that the next test finds no connection open.
                end = time.monotonic() + 60
                while self.stall and time.monotonic() < end:
                    time.sleep(0.05)
                return
            if path.startswith("/update3/"):
                body = self.packages.get(path[len("/update3/"):], b"")
            else:
                body = self.body
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n")
            if body is ENDLESS:
                # 64 MiB stands for endless: far past any answer, and a client that keeps
                # reading still ends in bounded memory.
                try:
                    for _ in range(1024):
                        conn.sendall(b"A" * 65536)
                except OSError:
                    with self.lock:
                        self.cut = True  # the client closed while the body went on
                return
            conn.sendall(body)
        except OSError:
            pass
        finally:
            conn.close()
            with self.lock:
                self.open -= 1

    @staticmethod
    def _describe(path):
        m = re.match(r"/index\.asp\?id=([^&]*)&os=(.*)\Z", path)
        if not m:
            return (path, None, None, None)
        # The id is taken as it stands: '+' is a character of the encoding.
        identity = decode(m.group(1))
        return ("query", identity[0], len(identity), m.group(2))

    def wait_idle(self, requests, timeout=30):
        """Waits until at least requests have come and no connection is open."""
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                if len(self.requests) >= requests and self.open == 0:
                    break
            time.sleep(0.05)
        time.sleep(0.3)  # the daemon's side of the last answer
        with self.lock:
            return list(self.requests)

    def reset(self):
        with self.lock:
            self.requests = []
            self.cut = False

    def close(self):
        self.server.close()

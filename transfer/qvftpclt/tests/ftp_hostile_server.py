#!/usr/bin/python3
"""A hostile FTP server for the client's tests. The user name picks what it
does wrong:

  pasv-elsewhere  227 names 10.9.8.7; the data really waits on 127.0.0.1
  bad-names       LIST holds "../x", "a/b", a control character and ok.txt
  unparsable      LIST holds a line that is no listing line
  endless-line    the reply to USER is one line without end
  endless-reply   the reply to USER is a multi-line reply without end
  stay-open       LIST's data connection sends a line and stays open
  z-cut           MODE Z offered; RETR's stream stops before its end
  z-open          MODE Z offered; RETR's stream stops and the connection stays open
  silent          never answers PASV
  reply-226       answers PASV, then LIST with 226 without using the data connection
  epsv-only       refuses PASV; EPSV works
  port-foreign    takes PORT, then connects for LIST from 127.0.0.2
  port-226        takes PORT, then answers LIST 150 and 226 without connecting
  echo-pass       refuses PASS with a reply that repeats the password
  grows           RETR sends 64 MiB for the 5-byte file the listing shows
  anything else   a plain good server

    ftp_hostile_server.py <port> <command log>

Every command line it receives is appended to the command log."""
import socket
import socketserver
import sys
import threading
import time
import zlib

PORT, LOG = int(sys.argv[1]), sys.argv[2]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(LOG, "ab") as f:
        f.write(line + b"\n")


class Session(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text if isinstance(text, bytes) else text.encode())
        self.wfile.flush()

    def data_listener(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        return s

    def handle(self):
        try:
            self.serve()
        except OSError:
            pass  # the client gave up on a reply that never ends

    def serve(self):
        self.z = False
        self.mode = ""
        self.listener = None
        self.send("220 hostile\r\n")
        while True:
            line = self.rfile.readline(4096)
            if not line:
                return
            log(line.rstrip(b"\r\n"))
            verb, _, arg = line.strip().partition(b" ")
            verb = verb.upper()
            handler = getattr(self, "do_" + verb.decode(errors="replace"), None)
            if handler is None:
                self.send("502 not here\r\n")
            elif handler(arg) is False:
                return

    def do_USER(self, arg):
        self.mode = arg.decode(errors="replace")
        if self.mode == "endless-line":
            self.send("331 ")
            while True:
                self.send(b"A" * 65536)
        if self.mode == "endless-reply":
            self.send("331-more\r\n")
            while True:
                self.send(b" more\r\n" * 4096)
        self.send("331 password\r\n")

    def do_PASS(self, arg):
        if self.mode == "echo-pass":
            self.send(b"530 no such password: " + arg + b"\r\n")
            return
        self.send("230 in\r\n")

    def do_TYPE(self, arg):
        self.send("200 ok\r\n")

    def do_FEAT(self, arg):
        self.send("211-Features\r\n MDTM\r\n" + (" MODE Z\r\n" if self.mode.startswith("z-") else "") + "211 End\r\n")

    def do_MODE(self, arg):
        self.z = arg.upper() == b"Z"
        self.send("200 ok\r\n")

    def do_PWD(self, arg):
        self.send('257 "/"\r\n')

    def do_CWD(self, arg):
        self.send("250 ok\r\n")

    def do_EPSV(self, arg):
        self.listener = self.data_listener()
        self.send(f"229 Entering Extended Passive Mode (|||{self.listener.getsockname()[1]}|)\r\n")

    def do_PASV(self, arg):
        if self.mode == "epsv-only":
            self.send("502 no PASV\r\n")
            return
        if self.mode == "silent":
            time.sleep(60)
            return False
        self.listener = self.data_listener()
        port = self.listener.getsockname()[1]
        self.send(f"227 Entering Passive Mode (10,9,8,7,{port >> 8},{port & 255})\r\n")

    def data(self):
        self.listener.settimeout(10)
        conn, _ = self.listener.accept()
        self.listener.close()
        return conn

    def do_PORT(self, arg):
        n = [int(x) for x in arg.split(b",")]
        self.port_target = (".".join(map(str, n[:4])), n[4] * 256 + n[5])
        self.send("200 PORT ok\r\n")

    def do_MLSD(self, arg):
        self.send("500 no MLSD\r\n")

    def do_LIST(self, arg):
        lines = [b"-rw-r--r-- 1 u g 5 Jan 02 2020 ok.txt"]
        if self.mode == "bad-names":
            lines += [b"-rw-r--r-- 1 u g 5 Jan 02 2020 ../x", b"-rw-r--r-- 1 u g 5 Jan 02 2020 a/b",
                      b"-rw-r--r-- 1 u g 5 Jan 02 2020 ctl\x01name", b"drwxr-xr-x 1 u g 0 Jan 02 2020 ..",
                      b"-rw-r--r-- 1 u g 5 Jan 02 2020 c:d"]
        if self.mode == "unparsable":
            lines.append(b"this is no listing line")
        if self.mode == "reply-226":
            self.send("226 done\r\n")
            return
        if self.mode == "port-foreign":
            self.send("150 here\r\n")
            conn = socket.socket()
            conn.bind(("127.0.0.2", 0))
            conn.connect(self.port_target)
            conn.sendall(b"-rw-r--r-- 1 u g 5 Jan 02 2020 evil.txt\r\n")
            conn.close()
            time.sleep(0.5)
            self.send("226 done\r\n")
            return
        if self.mode == "port-226":
            self.send("150 here\r\n226 done\r\n")
            return
        self.send("150 here\r\n")
        conn = self.data()
        body = b"\r\n".join(lines) + b"\r\n"
        conn.sendall(zlib.compress(body) if self.z else body)
        if self.mode == "stay-open":
            time.sleep(30)
        conn.close()
        self.send("226 done\r\n")

    def do_RETR(self, arg):
        self.send("150 here\r\n")
        conn = self.data()
        body = zlib.compress(b"z" * 100000)
        if self.mode.startswith("z-"):
            conn.sendall(body[:len(body) // 2])
            if self.mode == "z-open":
                time.sleep(30)
        elif self.mode == "grows":
            try:
                for _ in range(64):
                    conn.sendall(b"g" * (1 << 20))
            except OSError:
                pass  # the client stopped reading
        else:
            conn.sendall(b"plain")
        conn.close()
        self.send("226 done\r\n")

    def do_ABOR(self, arg):
        self.send("226 aborted\r\n")

    def do_QUIT(self, arg):
        self.send("221 bye\r\n")
        return False


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


srv = Server(("127.0.0.1", PORT), Session)
print("ready", flush=True)
srv.serve_forever()

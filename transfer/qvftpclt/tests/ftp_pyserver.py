#!/usr/bin/python3
"""pyftpdlib serving one folder to user "u" (password "pw secret") on
127.0.0.1:<port>, with or without MLSD (--no-mlsd), with pyftpdlib's
permission letters of --perm PERM (all by default). Prints "ready <port>" once
listening (port 0: one the system chose). Run with Debian's /usr/bin/python3, which owns python3-pyftpdlib."""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port = sys.argv[1], int(sys.argv[2])
authorizer = DummyAuthorizer()
perm = sys.argv[sys.argv.index("--perm") + 1] if "--perm" in sys.argv else "elradfmwMT"
authorizer.add_user("u", "pw secret", root, perm=perm)


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
Handler.permit_foreign_addresses = False
if "--no-mlsd" in sys.argv:
    # LIST in the machine's zone, as this project's server lists: a time set
    # by MFMT then lists back as the client's local time. (The setting also
    # moves MLSD's facts off UTC, so the MLSD server keeps GMT.)
    Handler.use_gmt_times = False
if "--no-mlsd" in sys.argv:
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
server = FTPServer(("127.0.0.1", port), Handler)
# Port 0: the system's choice, named after "ready", so that no other program can take it first.
print("ready %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()

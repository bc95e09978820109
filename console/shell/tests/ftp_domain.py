#!/usr/bin/python3
"""Makes or deletes an FTP domain on a daemon with the daemon's own wire forms
(qvwire), independently of the console.

  ftp_domain.py PORT create NAME    prints the result word
  ftp_domain.py PORT delete NAME    prints the result word (202 when no such domain)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from qvports import free_port  # noqa: E402

port, action, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with qvwire.Conn(("127.0.0.1", port)) as c:
    logon = qvwire.console_logon(c, "admin", "417263")
    assert logon.result == 0, logon.result
    if action == "create":
        free = free_port()  # the default 21 may be taken
        body = struct.pack("<I", 0) + qvwire.ftp_domain(0, name, port=free) + qvwire.ftp_config()
        print(struct.unpack_from("<I", c.call(3112, body))[0])
    else:
        data = c.call(3111, struct.pack("<I", logon.account_id))
        count = struct.unpack_from("<I", data)[0]
        found = [qvwire.parse_ftp_domain(data[8 + 102 * i:8 + 102 * (i + 1)]) for i in range(count)]
        ids = [d["id"] for d in found if d["name"] == name]
        if not ids:
            print(202)
        else:
            print(struct.unpack_from("<I", c.call(3113, struct.pack("<II", ids[0], 0)))[0])

#!/usr/bin/python3
"""What the console tour made, read back from the daemon with the daemon's own
wire forms (qvwire), independently of the console; and the console accounts the
tour logs on with.

  tour_daemon.py PORT readback               prints the daemon's FTP domains with their
                                             rules and users, and the accounts of the file
                                             service and the file client, as JSON
  tour_daemon.py PORT account NAME PASSWORD W1 W2 ...
                                             makes a console account with rights words
                                             W1... (word 1 first); prints the result word
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402

ADMIN, ADMIN_PASSWORD = "admin", "417263"
USER_LIST_ROW, USER_LIST_NAME = 441, 52
FTP_CONFIG_IP, FTP_CONFIG_SPEED = 6400, 9408
FTP_USER_HOME, FTP_USER_IP, FTP_USER_SPEED, FTP_USER_MAPS = 410, 1130, 4138, 5290
MAPPED_PATH, IP_RULE, SPEED_RULE = 720, 47, 18


def u32(data, at=0):
    return struct.unpack_from("<I", data, at)[0]


def address(parts):
    texts = [qvwire.text_of(parts[4 * i:4 * i + 4]) for i in range(4)]
    return ".".join(texts) if any(texts) else ""


def ip_rules(data, at):
    rules = []
    for i in range(64):
        rule = data[at + IP_RULE * i:at + IP_RULE * (i + 1)]
        if not any(rule):
            continue
        allow, weekday, start, end, limit = struct.unpack_from("<BBIII", rule, 1)
        rules.append(dict(allow=allow, weekday=weekday, start=start, end=end, limit=limit,
                          low=address(rule[15:31]), high=address(rule[31:47])))
    return rules


def speed_rules(data, at):
    rules = []
    for i in range(64):
        rule = data[at + SPEED_RULE * i:at + SPEED_RULE * (i + 1)]
        if not any(rule):
            continue
        weekday, start, end, up, down = struct.unpack_from("<BIIII", rule, 1)
        rules.append(dict(weekday=weekday, start=start, end=end, up=up, down=down))
    return rules


def mapped(data, at):
    return dict(access=u32(data, at), name=qvwire.text_of(data[at + 456:at + 520]),
                path=qvwire.text_of(data[at + 520:at + 720]))


def ids(c, kind, domain=0):
    rows = c.call(2031, struct.pack("<II", kind, domain))
    return [(u32(rows, 4 + USER_LIST_ROW * i),
             qvwire.text_of(rows[4 + USER_LIST_ROW * i + USER_LIST_NAME:4 + USER_LIST_ROW * i + USER_LIST_NAME + 64]))
            for i in range(u32(rows))]


def readback(c, account_id):
    out = dict(domains=[], fls=[], flc=[])
    data = c.call(3111, struct.pack("<I", account_id))
    for d in [qvwire.parse_ftp_domain(data[8 + 102 * i:8 + 102 * (i + 1)]) for i in range(u32(data))]:
        config = c.call(3101, struct.pack("<I", d["id"]))[4:]
        domain = dict(name=d["name"], port=d["port"], ip=ip_rules(config, FTP_CONFIG_IP),
                      speed=speed_rules(config, FTP_CONFIG_SPEED), users=[])
        for user_id, _ in ids(c, 1, d["id"]):
            user = c.call(3103, struct.pack("<II", d["id"], user_id))[4:]
            maps = [mapped(user, FTP_USER_MAPS + MAPPED_PATH * i) for i in range(64)]
            domain["users"].append(dict(name=qvwire.parse_ftp_user(user)["name"],
                                        home=mapped(user, FTP_USER_HOME),
                                        maps=[m for m in maps if m["name"]],
                                        ip=ip_rules(user, FTP_USER_IP), speed=speed_rules(user, FTP_USER_SPEED)))
        out["domains"].append(domain)
    for account_id, _ in ids(c, 3):
        record = c.call(3201, struct.pack("<I", account_id))[4:]
        out["fls"].append(dict(name=qvwire.text_of(record[16:80]), home=mapped(record, 419)))
    for account_id, _ in ids(c, 4):
        record = c.call(3301, struct.pack("<I", account_id))[4:]
        conn = record[868:868 + 804]
        out["flc"].append(dict(name=qvwire.text_of(conn[4:68]), home=qvwire.text_of(record[20:220]),
                               host=qvwire.text_of(conn[68:132]), port=u32(conn, 132),
                               user=qvwire.text_of(conn[676:740]), mode=record[17]))
    return out


def system_account(name, password, words):
    """A 3005 request: a new console account with the given rights words (word 1 first)."""
    record = bytearray(1875)
    struct.pack_into("<I", record, 12, 99991231)
    record[16:80] = qvwire.fixed(name, 64)
    record[80:144] = qvwire.fixed(password, 64)
    record[338] = 1
    for i, word in enumerate(words):
        struct.pack_into("<I", record, 339 + 4 * i, word)
    return struct.pack("<I", 0) + bytes(record)


def main():
    port, action = int(sys.argv[1]), sys.argv[2]
    with qvwire.Conn(("127.0.0.1", port)) as c:
        logon = qvwire.console_logon(c, ADMIN, ADMIN_PASSWORD)
        assert logon.result == 0, logon.result
        if action == "readback":
            print(json.dumps(readback(c, logon.account_id), ensure_ascii=False))
        elif action == "account":
            words = [int(w, 0) for w in sys.argv[5:]]
            print(u32(c.call(3005, system_account(sys.argv[3], sys.argv[4], words))))
        else:
            raise SystemExit("unknown action " + action)


if __name__ == "__main__":
    main()

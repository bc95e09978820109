#!/usr/bin/python3
"""Logs on to a daemon's console port with the independent wire client and a
network card in the logon block; prints the result word.

    card_logon.py PORT USER PASSWORD CARDHEX
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402


def main():
    port, user, password, card = int(sys.argv[1]), sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4])
    block = qvwire.logon_block(user, password, kind=0, cards=card)
    with qvwire.Conn(("127.0.0.1", port)) as conn:
        reply = qvwire.ConsoleReply(conn.call(2041, qvwire.scramble(block)))
    print(reply.result)


if __name__ == "__main__":
    main()

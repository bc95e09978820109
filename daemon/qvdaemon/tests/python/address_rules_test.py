#!/usr/bin/python3
"""An account's address rules are an ordered list: the first rule that applies
decides, whether it allows or refuses, and a rule outside its days is passed
over. Each list below is set on an account of each service that has address
rules, and logons are made from two loopback addresses (each 127.0.0.x is an
address of its own): the file service (3221) and the database service (3521)
of the command test host, and FTP (USER/PASS) of a domain that ftp_harness
runs, where the rules of a user's groups (the second of its groups too) and
the domain's own rules are judged the same way. A console account has card
rules, no address rules.

The rule lists:
  allow 127.0.0.7, then refuse all       127.0.0.7 gets in, 127.0.0.8 does not
  refuse 127.0.0.7, then allow all       the other way round
  allow 127.0.0.7 on another weekday,    neither gets in
    then refuse all
  63 rules for other addresses, then     127.0.0.7 gets in, 127.0.0.8 does not
    the 64th refuses 127.0.0.8

usage: address_rules_test.py PATH_TO_cmd_test_host PATH_TO_ftp_harness
"""
import datetime
import ftplib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport"))
import logon_guard_test  # noqa: E402
from logon_guard_test import u32  # noqa: E402
import qvdb  # noqa: E402
import qvwire  # noqa: E402
from qvwire import Conn, console_logon  # noqa: E402
from qvports import free_port  # noqa: E402

HOST_PROGRAM = HARNESS = None
ADMIN, ADMIN_PASSWORD = "admin", "417263"
IN, OUT = "127.0.0.7", "127.0.0.8"
IP_DENIED = 207
FILE_RULES_AT, DB_RULES_AT = 1139, 803


def other_weekday():
    """A weekday (1 Monday .. 7 Sunday) that is neither today nor tomorrow."""
    return (datetime.date.today().isoweekday() + 1) % 7 + 1


# (what, rules as (allow, weekday, low address), what each source gets: True in)
def rule_lists():
    refuse_all = (0, 0, "*.*.*.*")
    others = [(i % 2, 0, "10.%d.*.*" % i) for i in range(63)]
    return [
        ("allow one then refuse all", [(1, 0, IN), refuse_all], {IN: True, OUT: False}),
        ("refuse one then allow all", [(0, 0, IN), (1, 0, "*.*.*.*")], {IN: False, OUT: True}),
        ("allow one on another weekday then refuse all", [(1, other_weekday(), IN), refuse_all],
         {IN: False, OUT: False}),
        ("the 64th rule refuses", others + [(0, 0, OUT)], {IN: True, OUT: False}),
    ]


def rule_bytes(rules):
    """tagIPAccess records (47 bytes each), all day long."""
    out = b""
    for allow, weekday, low in rules:
        out += struct.pack("<BBBIII", 0, allow, weekday, 0, 235959, 0)
        out += b"".join(qvwire.fixed(p, 4) for p in low.split(".")) + b"\0" * 16
    return out


class DaemonServices(unittest.TestCase):
    def test_the_first_rule_that_applies_decides(self):
        host = logon_guard_test.Host(HOST_PROGRAM)
        home = tempfile.mkdtemp(prefix="qvh", dir="/tmp")  # never inside the install folder
        try:
            lists = rule_lists()
            with Conn(host.pipe) as admin:
                self.assertEqual(console_logon(admin, ADMIN, ADMIN_PASSWORD).result, 0)
                for n, (what, rules, _) in enumerate(lists):
                    record = bytearray(qvwire.file_service_account("f%d" % n, "pw", home, qvwire.MAP_READ))
                    data = rule_bytes(rules)
                    record[FILE_RULES_AT:FILE_RULES_AT + len(data)] = data
                    self.assertEqual(u32(admin.call(3202, struct.pack("<I", 0) + bytes(record))), 0, what)
                    record = bytearray(qvdb.db_service_account("d%d" % n, "pw", qvdb.unused_conn(), ["t"]))
                    record[DB_RULES_AT:DB_RULES_AT + len(data)] = data
                    self.assertEqual(u32(admin.call(3502, struct.pack("<I", 0) + bytes(record))), 0, what)

            def logon(source, form, user):
                with host.tcp(source) as c:
                    return logon_guard_test.logon(c, form, user, "pw")

            for n, (what, _, answers) in enumerate(lists):
                for form, user in ((3221, "f%d" % n), (3521, "d%d" % n)):
                    for source, admitted in sorted(answers.items()):
                        with self.subTest(what, form=form, source=source):
                            self.assertEqual(logon(source, form, user), 0 if admitted else IP_DENIED)
        finally:
            host.stop()
            shutil.rmtree(home, ignore_errors=True)


class Ftp(unittest.TestCase):
    def test_the_first_rule_that_applies_decides(self):
        root = tempfile.mkdtemp(prefix="qfr", dir="/tmp")
        proc = None
        try:
            install, home = root + "/i/", root + "/home"
            os.makedirs(home)
            lists = rule_lists()
            ports = {"u": free_port(), "d": free_port()}

            def ip_lines(rules):
                return "".join("ip=%d %d 0 235959 0 %s\n" % rule for rule in rules)

            text = "[domain u]\nport=%d\nbind=127.0.0.1\n" % ports["u"]
            # The first list again as a group's rules; the group second in a user's list counts too.
            text += "[group u open]\n[group u fence]\n" + ip_lines(lists[0][1])
            text += "[user u g1]\npassword=pw\ngroup=fence\nhome=%s|0x808\n" % home
            text += "[user u g2]\npassword=pw\ngroup=open\ngroup=fence\nhome=%s|0x808\n" % home
            for n, (_, rules, _) in enumerate(lists):
                text += "[user u r%d]\npassword=pw\n%shome=%s|0x808\n" % (n, ip_lines(rules), home)
            # The first list again as the domain's own rules, for a user with none.
            text += "[domain d]\nport=%d\nbind=127.0.0.1\n%s" % (ports["d"], ip_lines(lists[0][1]))
            text += "[user d plain]\npassword=pw\nhome=%s|0x808\n" % home
            with open(root + "/setup.txt", "w") as f:
                f.write(text)
            subprocess.run([HARNESS, "--setup", install, root + "/setup.txt"], check=True)
            os.makedirs(install + "config", exist_ok=True)
            with open(install + "config/settings.ini", "w") as f:
                f.write("[logon]\nfailure_delay_ms=50\n")
            proc = subprocess.Popen([HARNESS, install], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                    bufsize=1)
            started = {proc.stdout.readline().split()[1] for _ in range(2)}
            self.assertEqual(started, {"u", "d"})

            def logon(domain, source, user):
                """'in', or the text of the refusal."""
                f = ftplib.FTP(timeout=30, source_address=(source, 0))
                try:
                    f.connect("127.0.0.1", ports[domain])
                    f.login(user, "pw")
                    return "in"
                except (ftplib.error_perm, ftplib.error_temp) as e:
                    return str(e)
                finally:
                    f.close()

            cases = [(what, "u", "r%d" % n, answers) for n, (what, _, answers) in enumerate(lists)]
            cases.append(("the domain's rules: " + lists[0][0], "d", "plain", lists[0][2]))
            cases.append(("a group's rules: " + lists[0][0], "u", "g1", lists[0][2]))
            cases.append(("the second group's rules: " + lists[0][0], "u", "g2", lists[0][2]))
            for what, domain, user, answers in cases:
                for source, admitted in sorted(answers.items()):
                    with self.subTest(what, source=source):
                        answer = logon(domain, source, user)
                        if admitted:
                            self.assertEqual(answer, "in")
                        else:
                            self.assertIn("ip address denied", answer)
        finally:
            if proc:
                proc.terminate()
                proc.wait(timeout=20)
                proc.stdin.close()
                proc.stdout.close()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    HOST_PROGRAM, HARNESS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])

#!/usr/bin/python3
"""Reads what a daemon stored for an FTP domain and one of its users, on its own:
the domain's line in config/system.ini, the messages of
ftpdomains/<domain>/service.ini and the folder lines of users/<user>.ini.
Prints one "key=value" line per finding (UTF-8), for a test to compare with
what the pages showed.

usage: ftp_files_reader.py INSTALL DOMAIN USER
"""
import sys


def sections(path):
    """{section: [(key, value), ...]} of a GBK ini file; {} when it is missing."""
    out, current = {}, None
    try:
        text = open(path, "rb").read().decode("gbk")
    except OSError:
        return out
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = out.setdefault(line[1:-1].strip().lower(), [])
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current.append((key.strip(), value))
    return out


def main(install, domain, user):
    system = sections(install + "/config/system.ini")
    for _, value in system.get("ftpdomains", []):
        ident, bind, port, _modified, name = value.split("|", 4)
        if name == domain:
            address = int(bind) & 0xFFFFFFFF
            print("port=%s" % port)
            print("bind=%s" % ("*" if address == 0 else ".".join(str(address >> s & 255) for s in (24, 16, 8, 0))))
    folder = "%s/ftpdomains/%s/" % (install, domain)
    for key, value in sections(folder + "service.ini").get("message", []):
        print("message.%s=%s" % (key, value))
    account = sections(folder + "users/%s.ini" % user)
    for section in ("homepath", "mapedpath"):
        for key, value in account.get(section, []):
            if key.startswith("info") or key.startswith("path"):
                print("%s.%s=%s" % (section, key, value))


if __name__ == "__main__":
    main(*sys.argv[1:4])

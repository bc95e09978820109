#!/usr/bin/python3
"""Prints the lines of a daemon ini file (GBK, CR LF) whose key starts with a
prefix, as UTF-8 "key=value" lines: an independent look at what was stored."""
import sys


def main():
    path, prefix = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        text = f.read().decode("gbk")
    for line in text.splitlines():
        key, sep, _ = line.partition("=")
        if sep and key.strip().lower().startswith(prefix.lower()):
            print(line.strip())


if __name__ == "__main__":
    main()

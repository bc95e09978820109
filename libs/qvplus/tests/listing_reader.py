#!/usr/bin/env python3
"""Reads a folder listing with struct alone and checks it against os.stat.

usage: listing_reader.py LISTING_FILE FOLDER
Every record: u32 flags, u64 size, u32 last write, u32 tick, u32 count, the
GBK name, then a backslash; one zero byte ends the listing. Exits 0 when the
names, flags, sizes and times agree with the folder's entries, else prints
what differs and exits 1.
"""
import os
import stat
import struct
import sys

HEAD = struct.Struct("<IQIII")


def read(data):
    pos, rows = 0, {}
    while True:
        if pos >= len(data):
            raise ValueError("listing does not end with a zero byte")
        if data[pos] == 0 and pos == len(data) - 1:
            return rows
        flags, size, mtime, tick, count = HEAD.unpack_from(data, pos)
        pos += HEAD.size
        end = data.index(b"\\", pos)
        name = data[pos:end].decode("gbk")
        pos = end + 1
        rows[name] = (flags, size, mtime, tick, count)


def main():
    data = open(sys.argv[1], "rb").read()
    folder = sys.argv[2]
    rows = read(data)
    problems = []
    expected = set(os.listdir(folder))
    if set(rows) != expected:
        problems.append("names %s != %s" % (sorted(rows), sorted(expected)))
    for name, (flags, size, mtime, tick, count) in rows.items():
        st = os.stat(os.path.join(folder, name))
        is_dir = stat.S_ISDIR(st.st_mode)
        want_size = 0 if is_dir else st.st_size
        if bool(flags & 1) != is_dir:
            problems.append("%s: folder flag %d" % (name, flags))
        if bool(flags & 4) != name.startswith("."):
            problems.append("%s: hidden flag %d" % (name, flags))
        if bool(flags & 2) != ((st.st_mode & 0o222) == 0):
            problems.append("%s: read-only flag %d" % (name, flags))
        if size != want_size:
            problems.append("%s: size %d != %d" % (name, size, want_size))
        if mtime != int(st.st_mtime):
            problems.append("%s: time %d != %d" % (name, mtime, int(st.st_mtime)))
        if tick or count:
            problems.append("%s: statistics without statistics" % name)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

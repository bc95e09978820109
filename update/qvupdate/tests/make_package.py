#!/usr/bin/python3
"""Writes an update package for the updater tests.

  make_package.py OUT.zip NAME=TEXT | NAME@FILE ...

NAME@FILE takes the content from FILE (mode 0755 when FILE is executable).
Every entry gets the time 2024-03-05 10:20:30 (local) and Unix mode 0644 unless said.
"""
import os
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for item in sys.argv[2:]:
        if "@" in item and ("=" not in item or item.index("@") < item.index("=")):
            name, path = item.split("@", 1)
            with open(path, "rb") as f:
                content = f.read()
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
        else:
            name, text = item.split("=", 1)
            content = text.encode()
            mode = 0o644
        info = zipfile.ZipInfo(name, date_time=(2024, 3, 5, 10, 20, 30))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = mode << 16
        z.writestr(info, content)

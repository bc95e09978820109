#!/usr/bin/python3
"""Writes a test package with names exactly as given (writestr keeps hostile ones).

  make_zip.py OUT.zip [--signature-from SIGNED.zip] NAME=CONTENT ...

Every entry gets the time 2024-03-05 10:20:30 and Unix mode 0644 (0755 for
names ending in ".sh"). --signature-from copies another package's SIGNATURE
entry, to make a package whose signature belongs to different content.
"""
import sys
import zipfile

out = sys.argv[1]
args = sys.argv[2:]
signature = None
if args and args[0] == "--signature-from":
    with zipfile.ZipFile(args[1]) as z:
        signature = z.read("SIGNATURE")
    args = args[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for item in args:
        name, content = item.split("=", 1)
        info = zipfile.ZipInfo(name, date_time=(2024, 3, 5, 10, 20, 30))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = (0o755 if name.endswith(".sh") else 0o644) << 16
        z.writestr(info, content)
    if signature is not None:
        z.writestr("SIGNATURE", signature)

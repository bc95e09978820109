#!/usr/bin/python3
"""Writes an OEM resource file independently of the reader under test.

  make_oem.py OUT KEY [options] NAME=VALUE ...

Records are NAME at byte 0 and VALUE (GBK) at byte 256 of RECORD_SIZE bytes;
the records are compressed with zlib, then every whole 8-byte block is
enciphered with Blowfish-ECB in the system's little-endian word order.
Options bend the header or the body to make damaged files:
  --magic N --count N --size N --offset N   header fields (defaults: right ones)
  --truncate N                              cut the file to N bytes
  --extra N                                 N more record bytes than count x size
  --plain                                   do not encipher the body
"""
import argparse
import struct
import warnings
import zlib

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def swap_halves(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def encipher(key, data):
    whole = len(data) // 8 * 8
    enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    return swap_halves(enc.update(swap_halves(data[:whole])) + enc.finalize()) + data[whole:]


p = argparse.ArgumentParser()
p.add_argument("out")
p.add_argument("key")
p.add_argument("--magic", type=lambda s: int(s, 0), default=0x098AF0BD)
p.add_argument("--count", type=int)
p.add_argument("--size", type=int, default=1024)
p.add_argument("--offset", type=int, default=32)
p.add_argument("--truncate", type=int)
p.add_argument("--extra", type=int, default=0)
p.add_argument("--plain", action="store_true")
p.add_argument("records", nargs="*")
a = p.parse_intermixed_args()

body = b""
for item in a.records:
    name, value = item.split("=", 1)
    rec = bytearray(a.size)
    n = name.encode("gbk")[:255]
    v = value.encode("gbk")[:max(0, a.size - 256)]
    rec[:len(n)] = n
    rec[256:256 + len(v)] = v
    body += bytes(rec[:a.size])
body += b"\x01" * a.extra
packed = zlib.compress(body, 9)
if not a.plain:
    packed = encipher(a.key.encode("latin-1"), packed)
count = a.count if a.count is not None else len(a.records)
header = struct.pack("<IIIII12s", a.magic, 0, count, a.offset, a.size, b"\0" * 12)
data = header + b"\0" * max(0, a.offset - 32) + packed
if a.truncate is not None:
    data = data[:a.truncate]
with open(a.out, "wb") as f:
    f.write(data)

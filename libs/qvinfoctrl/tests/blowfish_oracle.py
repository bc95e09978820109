# The independent reference for the system's cipher: python3-cryptography's
# Blowfish-ECB, with each 4-byte half of a block byte-swapped around it
# (the library reads halves big-endian, the system little-endian).
# usage: blowfish_oracle.py KEY FILE; lines "P <hex password>" or "B <hex block>".
# Prints per line the stored-password text, or the scrambled block in hex.
import base64
import sys
import warnings

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def swap_halves(data):
    out = bytearray()
    for i in range(0, len(data), 4):
        out += data[i:i + 4][::-1]
    return bytes(out)


def encipher_blocks(key, data):
    whole = len(data) // 8 * 8
    enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    body = swap_halves(enc.update(swap_halves(data[:whole])) + enc.finalize())
    return body + data[whole:]


key = sys.argv[1].encode("latin-1")
out = []
with open(sys.argv[2]) as f:
    for line in f:
        kind, _, hexdata = line.rstrip("\n").partition(" ")
        data = bytes.fromhex(hexdata)
        if kind == "P":
            padded = data + b"\0" * ((8 - len(data) % 8) % 8)
            out.append(base64.b64encode(encipher_blocks(key, padded)).decode())
        else:
            out.append(encipher_blocks(key, data).hex())
sys.stdout.write("\n".join(out) + "\n")

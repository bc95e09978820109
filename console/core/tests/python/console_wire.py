"""Console-side forms beside qvwire: the stored password of a registration,
written from its description (zero-filled 64 bytes, the blocks that cover the
password enciphered as the logon block is, Base64), sharing no code with the
console.

  console_wire.py encode PASSWORD   prints the stored text
  console_wire.py decode TEXT       prints the password
"""
import base64
import struct
import os
import sys
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../../daemon/qvdaemon/tests/python"))
import qvwire  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402


def encode_stored_password(password, key=qvwire.DEFAULT_CIPHER_KEY):
    raw = password.encode("gbk")[:63]
    if not raw:
        return ""
    covered = (len(raw) + 7) // 8 * 8
    return base64.b64encode(qvwire.scramble(raw.ljust(covered, b"\0"), key)).decode()


def decode_stored_password(text, key=qvwire.DEFAULT_CIPHER_KEY):
    data = base64.b64decode(text)[:64]
    whole = len(data) // 8 * 8
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        dec = Cipher(algorithms.Blowfish(key), modes.ECB()).decryptor()
    swap = qvwire._swap_words
    plain = swap(dec.update(swap(data[:whole])) + dec.finalize()) + data[whole:]
    return plain.split(b"\0", 1)[0].decode("gbk")


# ---- list replies read from their wire forms: a u32 count, then fixed rows

LOG_ROW = struct.Struct("<IIIBB64s252sI8s")  # 342 bytes
DAY = struct.Struct("<IIIQQQQ")  # 44 bytes
TOTAL_ROW = struct.Struct("<64sB44s")  # 109 bytes


def gbk_text(field):
    """A fixed text field as the console shows it: up to its NUL, from GBK."""
    return field.split(b"\0", 1)[0].decode("gbk")


def counted_rows(raw, row, offset=4):
    count = struct.unpack_from("<I", raw)[0] if len(raw) >= 4 else 0
    rows = []
    for i in range(count):
        start = offset + row.size * i
        if start + row.size > len(raw):
            break
        rows.append(row.unpack_from(raw, start))
    return rows


def log_rows(raw):
    return [dict(sequence=r[0], date=r[1], time=r[2], type=r[3], event=r[4], who=gbk_text(r[5]),
                 text=gbk_text(r[6]), value=r[7]) for r in counted_rows(raw, LOG_ROW)]


def total_rows(raw):
    return [dict(name=gbk_text(r[0]), kind=r[1], day=list(DAY.unpack(r[2]))) for r in counted_rows(raw, TOTAL_ROW)]


def day_rows(raw):
    """The 30 day records of 2021, without a count."""
    return [dict(name="", kind=0, day=list(DAY.unpack_from(raw, DAY.size * i)))
            for i in range(min(30, len(raw) // DAY.size))]


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        print(encode_stored_password(sys.argv[2]))
    else:
        print(decode_stored_password(sys.argv[2]))

"""Console-side forms beside qvwire: the stored password of a registration,
written from its description (zero-filled 64 bytes, the blocks that cover the
password enciphered as the logon block is, Base64), sharing no code with the
console.

  console_wire.py encode PASSWORD   prints the stored text
  console_wire.py decode TEXT       prints the password
"""
import base64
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


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        print(encode_stored_password(sys.argv[2]))
    else:
        print(decode_stored_password(sys.argv[2]))

"""Package bodies of commands 1003 and 1004 and signed test packages, for the
independent clients beside qvwire.py (standard library and python3-cryptography
through scripts/sign-package)."""
import io
import os
import struct
import subprocess
import zipfile

KINDS = ("srv", "clt", "upd", "hlp")
BUILT_IN = (20080907, 20080907, 20080504, 20071013)
HEAD = struct.Struct("<4I4II")  # versions, sizes, total (36)
SIGN_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts",
                         "sign-package")


def request(versions):
    """1003: the wanted version per kind, 0 for none."""
    return struct.pack("<4I", *versions)


def body(versions, packages, sizes=None, total=None):
    """A package body: head, packages back to back in kind order, one more byte.
    packages maps a kind index to its bytes; sizes and total may be forged."""
    data = b"".join(packages.get(k, b"") for k in range(4))
    if sizes is None:
        sizes = [len(packages.get(k, b"")) for k in range(4)]
    if total is None:
        total = sum(sizes) & 0xFFFFFFFF
    return HEAD.pack(*versions, *sizes, total) + data + b"\0"


def parse(data):
    """(versions, sizes, total, {kind index: bytes}, trailing bytes) of a package body."""
    fields = HEAD.unpack_from(data)
    versions, sizes, total = fields[:4], fields[4:8], fields[8]
    packages, at = {}, HEAD.size
    for k in range(4):
        if sizes[k]:
            packages[k] = data[at:at + sizes[k]]
            at += sizes[k]
    return versions, sizes, total, packages, data[at:]


class Signer:
    """An Ed25519 key made with scripts/sign-package; the install folder's
    config/update_sign.pub is its public half."""

    def __init__(self, folder, home):
        self.folder = folder
        self.key = os.path.join(folder, "sign.key")
        subprocess.run([SIGN_TOOL, "keygen", self.key, os.path.join(home, "config", "update_sign.pub")], check=True)
        self.count = 0

    def package(self, files, label=None, signed=True):
        """A zip of files (name -> bytes), labelled (kind, version) and signed."""
        self.count += 1
        path = os.path.join(self.folder, "p%d.zip" % self.count)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, content in files.items():
                z.writestr(name, content)
        if signed:
            args = [SIGN_TOOL, "sign", self.key, path]
            if label:
                args += [label[0], str(label[1])]
            subprocess.run(args, check=True)
        with open(path, "rb") as f:
            return f.read()


def entries(package):
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        return sorted(z.namelist())

"""A small console-side client of the daemon's frame protocol, written from the
wire formats alone (standard library, plus python3-cryptography for the
scrambled logon block). It shares no code with the daemon, so the tests that
use it check the bytes the daemon really sends.
"""
import socket
import struct
import warnings
import zlib

warnings.simplefilter("ignore")  # Blowfish is marked as an old cipher
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

HEADER = struct.Struct("<IIII")  # token, command, raw length, compressed length
DEFAULT_CIPHER_KEY = b"Qz3#Rm8!kd"
PROTOCOL_WORD = 0x00010004

FILE_CLIENT, DB_CLIENT = 1, 2  # client kinds of the logon block; any other is a console

CONSOLE_REPLY_SIZE = 536
FILE_REPLY_SIZE = 40
DB_REPLY_SIZE = 36


class Closed(Exception):
    """The daemon ended the connection."""


def _swap_words(data):
    # The system reads each 4-byte half of a block little-endian; the library big-endian.
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def scramble(block, key=DEFAULT_CIPHER_KEY):
    """Enciphers every whole 8-byte block in place, as clients do before 2041."""
    whole = len(block) // 8 * 8
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    body = _swap_words(enc.update(_swap_words(block[:whole])) + enc.finalize())
    return body + block[whole:]


def unscramble(block, key=DEFAULT_CIPHER_KEY):
    """The block as it was before scramble()."""
    whole = len(block) // 8 * 8
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        dec = Cipher(algorithms.Blowfish(key), modes.ECB()).decryptor()
    body = _swap_words(dec.update(_swap_words(block[:whole])) + dec.finalize())
    return body + block[whole:]


def fixed(text, size):
    raw = text.encode("latin-1") if isinstance(text, str) else text
    raw = raw[:size - 1]
    return raw + b"\0" * (size - len(raw))


def text_of(field):
    return field.split(b"\0", 1)[0].decode("latin-1")


def logon_block(user, password, kind=0, logon_type=0, build_date=0, cards=b"", bits=0):
    """The 184-byte logon block: user, password, 8 cards, type, kind, build date, a byte of bits, a zero byte."""
    block = fixed(user, 64) + fixed(password, 64) + cards.ljust(48, b"\0")[:48]
    block += struct.pack("<BBIBB", logon_type, kind, build_date, bits, 0)
    assert len(block) == 184
    return block


class Conn:
    """One connection: TCP ("host", port), from the local address source when given, or an AF_UNIX socket path."""

    def __init__(self, address, timeout=30, source=None):
        if isinstance(address, tuple):
            self.sock = socket.create_connection(address, timeout=timeout,
                                                 source_address=(source, 0) if source else None)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        else:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(address)
        self.token = 0

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, command, body, compress=True):
        wire, comp_len = body, 0
        if compress and body:
            wire = zlib.compress(body, 9)
            comp_len = len(wire)
        self.sock.sendall(HEADER.pack(self.token, command, len(body), comp_len) + wire)

    def _recv_exact(self, n):
        parts, got = [], 0
        while got < n:
            try:
                chunk = self.sock.recv(min(n - got, 1 << 20))
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise Closed()
            parts.append(chunk)
            got += len(chunk)
        return b"".join(parts)

    def reply(self):
        token, command, raw_len, comp_len = HEADER.unpack(self._recv_exact(16))
        data = self._recv_exact(comp_len or raw_len)
        if comp_len:
            data = zlib.decompress(data)
        if len(data) != raw_len:
            raise AssertionError("reply body %d bytes, header says %d" % (len(data), raw_len))
        self.token = token
        return command, data

    def call(self, command, body, compress=True):
        self.send(command, body, compress)
        reply_command, data = self.reply()
        if reply_command != command:
            raise AssertionError("reply to %d carries %d" % (command, reply_command))
        return data

    def closed_without_reply(self, timeout=5.0):
        """True when the daemon ends the connection within timeout and sends nothing first."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(30)


class ConsoleReply:
    """The 536-byte console logon reply."""

    def __init__(self, data):
        if len(data) != CONSOLE_REPLY_SIZE:
            raise AssertionError("console logon reply of %d bytes" % len(data))
        self.raw = data
        self.result, self.account_id = struct.unpack_from("<II", data, 0)
        self.os_version = text_of(data[8:136])
        self.rights = data[136:184]  # the versions follow at 184
        self.versions = struct.unpack_from("<4I", data, 184)
        self.protocol = struct.unpack_from("<I", data, 200)[0]
        self.zero = data[204:264]
        self.masks = [text_of(data[264 + 64 * i:328 + 64 * i]) for i in range(4)]
        self.reserved = data[520:536]

    def rights_word(self, i):
        return struct.unpack_from("<I", self.rights, 4 * i)[0]


def console_logon(conn, user, password, scrambled=True, key=DEFAULT_CIPHER_KEY):
    block = logon_block(user, password, kind=0)
    if scrambled:
        return ConsoleReply(conn.call(2041, scramble(block, key)))
    return ConsoleReply(conn.call(3001, block))


# ---- records of the FTP domain commands

FTP_DOMAIN = struct.Struct("<7IHII64s")  # 102 bytes
FTP_CONFIG_SIZE = 10696
FTP_USER_SIZE = 52398
assert FTP_DOMAIN.size == 102


def ftp_domain(domain_id, name, port=0, bind=0, modified=0):
    return FTP_DOMAIN.pack(domain_id, 0, 0, 0, 0, 0, modified, port, bind, 0, fixed(name, 64))


def parse_ftp_domain(data):
    (domain_id, running, users, groups, online, last_logon, modified, port, bind, rights,
     name) = FTP_DOMAIN.unpack(data[:FTP_DOMAIN.size])
    return dict(id=domain_id, running=running, users=users, groups=groups, online=online,
                modified=modified, port=port, bind=bind, rights=rights, name=text_of(name))


def ftp_config(greeting="hello", maxonline=0, active=15):
    messages = fixed(greeting, 100) + b"\0" * (100 * 63)
    rules = b"\0" * (47 * 64 + 18 * 64)
    body = messages + rules + struct.pack("<II", maxonline, active) + b"\0" * 128
    assert len(body) == FTP_CONFIG_SIZE, len(body)
    return body


def ftp_user(name, password, user_id=0, username="", memo="", expiry=99991231):
    """A tagAccountFTPUser with names, password and expiry set; the rest zero."""
    head = struct.pack("<III", user_id, 0, 0)
    head += fixed(name, 64) + fixed(username, 64) + fixed(password, 64) + fixed(memo, 200)
    head += struct.pack("<IBB", expiry, 0, 0)
    body = head + b"\0" * (FTP_USER_SIZE - len(head))
    assert len(body) == FTP_USER_SIZE
    return body


def parse_ftp_user(data):
    user_id, modified, last_logon = struct.unpack_from("<III", data, 0)
    return dict(id=user_id, name=text_of(data[12:76]), username=text_of(data[76:140]),
                password=text_of(data[140:204]), memo=text_of(data[204:404]),
                expiry=struct.unpack_from("<I", data, 404)[0])


# ---- file clients (after a 3221 logon, or 2041 with kind FILE_CLIENT)
FILE_SERVICE_ACCOUNT_SIZE = 6387
FILE_READ_HEAD = struct.Struct("<IIQII64s")  # result, n, FILETIME, packed date and time, zeros (88)
FILE_WRITE_HEAD_SIZE = 348
MAP_SUBFOLDERS, MAP_READ, MAP_WRITE = 0x01, 0x08, 0x10


def file_service_account(name, password, home, access, account_type=0, quota_mb=0):
    """A file-service account record (6387 bytes) for 3202: name at 16, password at 144,
    expiry at 12, card policy at 410, type at 411, home mapping at 419 (access word,
    8 masks, quota at 871, virtual name at 875, folder at 939)."""
    record = bytearray(FILE_SERVICE_ACCOUNT_SIZE)
    struct.pack_into("<I", record, 12, 99991231)
    record[16:80] = fixed(name, 64)
    record[144:208] = fixed(password, 64)
    record[410] = 1
    struct.pack_into("<II", record, 411, account_type, 0)
    struct.pack_into("<I", record, 419, access)
    struct.pack_into("<I", record, 871, quota_mb)
    record[939:1139] = fixed(home, 200)
    return bytes(record)


def file_path(path, word=0, progress=0):
    """The 268-byte path request of 3224, 3227 and 3228."""
    return fixed(path, 260) + struct.pack("<II", word, progress)


def file_read(path, offset, length):
    """The 276-byte read request of 3225."""
    return fixed(path, 260) + struct.pack("<QII", offset, length, 0)


def file_write(path, data, offset=0, total=None, attributes=0, filetime=0, times=(0, 0)):
    """A 3226 body: the 348-byte head (total at 260, offset 268, n 276, progress 280,
    attributes 284, FILETIME 288, access and modification times 296), the data and one byte."""
    total = len(data) + offset if total is None else total
    head = fixed(path, 260) + struct.pack("<QQIIIQII", total, offset, len(data), 0, attributes, filetime, *times)
    head += b"\0" * (FILE_WRITE_HEAD_SIZE - len(head))
    return head + data + b"\0"


def parse_listing(data):
    """The entries of a 3224 listing as (flags, size, mtime, name bytes). Each name ends
    with a '\\' that is not the trail byte of a GBK character; the listing ends with one
    zero byte. A refusal (one zero byte and a code) raises ValueError."""
    if len(data) == 5 and data[0] == 0:
        raise ValueError("listing refused: %d" % struct.unpack_from("<I", data, 1)[0])
    entries, at = [], 0
    while at + 24 < len(data):
        flags, size, mtime = struct.unpack_from("<IQI", data, at)
        i = at + 24
        while data[i] != 0x5C:
            i += 2 if 0x81 <= data[i] <= 0xFE and 0x40 <= data[i + 1] <= 0xFE and data[i + 1] != 0x7F else 1
        entries.append((flags, size, mtime, data[at + 24:i]))
        at = i + 1
    if data[at:] != b"\0":
        raise ValueError("listing does not end with one zero byte")
    return entries

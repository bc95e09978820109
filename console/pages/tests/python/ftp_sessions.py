"""FTP sessions held open with Python's ftplib for the console page tests.

  ftp_sessions.py PORT USER PASSWORD COUNT

Logs COUNT sessions on, prints "ready", then answers lines from standard
input: "noop I" sends NOOP on session I and prints "alive I" or "closed I".
Ends at the end of its input.
"""
import ftplib
import sys

port, user, password, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
sessions = []
for _ in range(count):
    ftp = ftplib.FTP(timeout=20)
    ftp.connect("127.0.0.1", port)
    ftp.login(user, password)
    sessions.append(ftp)
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if len(words) == 2 and words[0] == "noop":
        i = int(words[1])
        try:
            sessions[i].voidcmd("NOOP")
            print("alive", i, flush=True)
        except (OSError, EOFError, ftplib.Error):
            print("closed", i, flush=True)

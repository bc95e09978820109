# Reads lines "name<TAB>pattern" and prints 1 or 0 per line: fnmatch.fnmatchcase.
import fnmatch
import sys

out = []
with open(sys.argv[1], encoding="ascii", newline="\n") as f:
    for line in f:
        name, pattern = line.rstrip("\n").split("\t")
        out.append("1" if fnmatch.fnmatchcase(name, pattern) else "0")
sys.stdout.write("\n".join(out) + "\n")

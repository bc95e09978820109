// Prints a file's MD5 the way md5sum does (lower-case hex, two blanks, name),
// reading it in 1 MiB pieces through the system's file object.
#include <cctype>
#include <cstdio>
#include <vector>

#include "qvfile/file64.h"
#include "qvplus/digest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_md5sum FILE\n");
    return 2;
  }
  QVFFile64 file;
  if (!file.Open(argv[1], "rb")) {
    std::fprintf(stderr, "qv_md5sum: cannot open %s\n", argv[1]);
    return 1;
  }
  IQVPMD5 md5;
  std::vector<unsigned char> buf(1 << 20);
  unsigned long got = 0;
  do {
    if (!file.Read(buf.data(), buf.size(), &got)) return 1;
    md5.MD5Update(buf.data(), got);
  } while (got == buf.size());
  unsigned char digest[16];
  md5.MD5Final(digest);
  for (unsigned char b : digest) std::printf("%02x", b);
  std::printf("  %s\n", argv[1]);
  return 0;
}

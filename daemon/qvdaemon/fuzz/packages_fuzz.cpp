// The bytes that come from outside in the package exchange and the update
// check: byte 0 bit 0 picks the update server's answer (an HTTP answer, its
// header split off, then scramble, Base64, Blowfish, bounded inflation and the
// record), else a package body of 1003 or 1004 (head, sizes against the
// length). Neither may read outside its input or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvdaemon/package_bodies.h"
#include "qvdaemon/update_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::string body;
    QVDUpdateRecord record;
    if (QVDHttpBody(rest, &body)) QVDDecodeUpdateAnswer(body, "hn$3Qz9!Bx", &record);
  } else {
    tagPackageHead head{};
    uint64_t offsets[4];
    if (QVDLayOutPackageBody(rest.data(), rest.size(), &head, offsets)) {
      for (int k = 0; k < 4; ++k)
        if (offsets[k] + head.sizes[k] > rest.size()) __builtin_trap();
    }
  }
  return 0;
}

#include "qvoem/text_cipher.h"

#include <array>

#include "platform/settings.h"

namespace {

// Neighbours in this line are exchanged. Any fixed order of the 66 characters
// would do; the update server must use the same one.
constexpr char kPairs[] = "6XDkvb4BrFCEz0enxiwASW5auT=8$J9p1N@GUQVZojR2mdsyO7thgPqH3cYKLMIfl+";

struct Table {
  std::array<signed char, 256> map{};
  Table() {
    map.fill(-1);
    map['/'] = '/';
  }
};

}  // namespace

std::string QVOUpdateKey() { return qvplat::SettingText("update", "query_key", kQVODefaultUpdateKey); }

int QVOScramble(char* text) {
  static const Table table = [] {
    Table t;
    static_assert(sizeof(kPairs) - 1 == 66);
    for (size_t i = 0; i + 1 < sizeof(kPairs) - 1; i += 2) {
      t.map[static_cast<unsigned char>(kPairs[i])] = kPairs[i + 1];
      t.map[static_cast<unsigned char>(kPairs[i + 1])] = kPairs[i];
    }
    return t;
  }();
  if (!text) return 0;
  for (char* p = text; *p; ++p) {
    signed char to = table.map[static_cast<unsigned char>(*p)];
    if (to < 0) return 1;
    *p = to;
  }
  return 0;
}

#include "qvdbclt/account_names.h"

#include <strings.h>

#include <cstring>

namespace qvtrans {

bool IsStorableAccountName(const char* name) {
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7f || *p == '/' || *p == '\\' || *p == ':' || *p == '|') return false;
  return true;
}

bool SameAccountName(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

}  // namespace qvtrans

#include "native_name.h"

#include <cstdio>
#include <strings.h>

#include "platform/charset.h"
#include "platform/settings.h"

namespace qvfile {
namespace {

constexpr const char* kSystemCharset = "GBK";

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c & 0x80) return false;
  return true;
}

std::string FileSystemCharset() { return qvplat::SettingText("files", "name_encoding", "UTF-8"); }

bool SameAsSystem(const std::string& charset) {
  return strcasecmp(charset.c_str(), "GBK") == 0 || strcasecmp(charset.c_str(), "CP936") == 0;
}

void LogRefused(const char* direction, std::string_view name) {
  std::string hex;
  char byte[4];
  for (unsigned char c : name.substr(0, 64)) {
    std::snprintf(byte, sizeof(byte), "%02X", c);
    hex += byte;
  }
  std::fprintf(stderr, "qvfile: name skipped, it cannot be converted %s (bytes %s%s)\n", direction, hex.c_str(),
               name.size() > 64 ? "..." : "");
}

bool Convert(std::string_view in, std::string* out, bool toNative) {
  if (IsAscii(in)) {
    out->assign(in);
    return true;
  }
  std::string fs = FileSystemCharset();
  if (SameAsSystem(fs)) {
    out->assign(in);
    return true;
  }
  bool ok = toNative ? qvplat::ConvertCharset(kSystemCharset, fs.c_str(), in, out)
                     : qvplat::ConvertCharset(fs.c_str(), kSystemCharset, in, out);
  if (!ok) LogRefused(toNative ? "from GBK" : "to GBK", in);
  return ok;
}

}  // namespace

bool ToNative(std::string_view gbk, std::string* native) { return Convert(gbk, native, true); }
bool FromNative(std::string_view native, std::string* gbk) { return Convert(native, gbk, false); }

}  // namespace qvfile

#include "native_name.h"

#include <cstdio>
#include <strings.h>

#include "platform/charset.h"
#include "qvmemory/gbk_text.h"
#include "platform/settings.h"

namespace qvfile {
namespace {

// GBK for every name GBK can hold, byte for byte; GB18030 gives every other
// character a four-byte form, so no name on disk is beyond the system.
constexpr const char* kSystemCharset = "GB18030";

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c & 0x80) return false;
  return true;
}

std::string FileSystemCharset() { return qvplat::SettingText("files", "name_encoding", "UTF-8"); }

bool SameAsSystem(const std::string& charset) { return strcasecmp(charset.c_str(), kSystemCharset) == 0; }

// The euro sign travels as 0x80, as code page 936 and the consoles write it
// (GB18030's A2 E3 read as the same sign); every other character GBK lacks in
// its GB18030 form.
bool Convert(std::string_view in, std::string* out, bool toNative) {
  if (IsAscii(in)) {
    out->assign(in);
    return true;
  }
  std::string fs = FileSystemCharset();
  if (SameAsSystem(fs)) {
    // A lone 0x80 on disk is no GB18030: read as the euro sign it would reach
    // the file named A2 E3 instead, so it cannot be carried.
    if (!toNative)
      for (size_t at = 0; at < in.size(); at += qvm::GbCharLength(in, at))
        if (static_cast<unsigned char>(in[at]) == 0x80) return false;
    *out = toNative ? qvplat::EuroAsGb18030(in) : qvplat::EuroAsCodePage936(in);
    return true;
  }
  return toNative ? qvplat::SystemTextTo(fs.c_str(), in, out) : qvplat::SystemTextFrom(fs.c_str(), in, out);
}

}  // namespace

bool ToNative(std::string_view gbk, std::string* native) { return Convert(gbk, native, true); }
bool FromNative(std::string_view native, std::string* gbk) { return Convert(native, gbk, false); }

std::string PrintableNative(std::string_view native) {
  std::string out;
  char hex[8];
  for (unsigned char c : native.substr(0, 48)) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (native.size() > 48) out += "...";
  return out;
}

}  // namespace qvfile

#include "native_name.h"

#include <cstdio>
#include <strings.h>

#include "platform/charset.h"
#include "platform/settings.h"
#include "qvmemory/gbk_text.h"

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

// The consoles and the system's records write the euro sign as 0x80, as code
// page 936 does; GB18030 has it as A2E3 only. A lone
// 0x80 (never a lead byte, though a trail byte inside other characters) is
// read as the euro sign, so that a typed name reaches the file listed as A2E3.
std::string EuroAsGb18030(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + 4);
  for (size_t at = 0; at < gbk.size();) {
    const size_t step = qvm::GbCharLength(gbk, at);
    if (step == 1 && static_cast<unsigned char>(gbk[at]) == 0x80)
      out += "\xA2\xE3";
    else
      out.append(gbk.substr(at, step));
    at += step;
  }
  return out;
}

std::string FileSystemCharset() { return qvplat::SettingText("files", "name_encoding", "UTF-8"); }

bool SameAsSystem(const std::string& charset) { return strcasecmp(charset.c_str(), kSystemCharset) == 0; }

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
  if (!toNative) return qvplat::ConvertCharset(fs.c_str(), kSystemCharset, in, out);
  if (in.find('\x80') == std::string_view::npos) return qvplat::ConvertCharset(kSystemCharset, fs.c_str(), in, out);
  return qvplat::ConvertCharset(kSystemCharset, fs.c_str(), EuroAsGb18030(in), out);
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

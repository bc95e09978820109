/*
 * Splits and joins the comma-separated groups text, and splits group-mapping names into group and
 * name. The groups split steps over two-byte GBK characters, so a trail byte equal to ',' never
 * splits a name.
 */
#include "ftpforms/ftp_names.h"

#include "qvfile/safe_name.h"

namespace {
// Byte length of the GBK character at i.
size_t CharLength(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  // A lead byte at the very end counts as one byte, so the loop never steps past the text.
  return lead >= 0x81 && lead <= 0xFE && i + 1 < text.size() ? 2 : 1;
}
}  // namespace

std::vector<std::string> SplitGroupsText(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    if (i == text.size() || text[i] == ',') {
      // Empty parts are skipped: ",a,,b," gives "a" and "b".
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = ++i;
      continue;
    }
    i += CharLength(text, i);
  }
  return parts;
}

std::string JoinGroupsText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    if (!text.empty()) text += ',';
    text += n;
  }
  return text;
}

MappingName SplitMappingName(std::string_view field) {
  MappingName out;
  // Without a leading backslash, the whole field is the name. "\grp\home" gives the inherited
  // group "grp" with the name "home", and "\grp" gives the group alone.
  if (field.empty() || field[0] != '\\') {
    out.name = field;
    return out;
  }
  out.inherited = true;
  const size_t second = QVFFindBackslash(field, 1);
  if (second == std::string_view::npos) {
    out.group = field.substr(1);
    return out;
  }
  out.group = field.substr(1, second - 1);
  out.name = field.substr(second + 1);
  return out;
}

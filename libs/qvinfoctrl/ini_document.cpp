#include "ini_document.h"


namespace qvi {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value.compare(i, 4, "&r&n") == 0) {
      out += "\r\n";
      i += 3;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Byte by byte: a zero byte inside a name must not end the comparison.
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void ParseIni(std::string_view text, std::vector<IniSection>* sections) {
  IniSection* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() < 3) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view name = line.substr(1, line.size() - 2);
      name = name.substr(0, CutGbk(name, kNameMax));
      current = nullptr;
      for (IniSection& s : *sections)
        if (EqualsNoCase(s.name, name)) {
          current = &s;
          break;
        }
      if (!current) {
        sections->push_back(IniSection{std::string(name), {}});
        current = &sections->back();
      }
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = TrimBlanks(line.substr(0, eq));
    // A key that starts with '[' could be written back as a section line.
    if (key.empty() || key.front() == '[') continue;
    std::string value = Unescape(line.substr(eq + 1));
    value.resize(CutGbk(value, kValueMax));
    // A cut that leaves CRs at the end (a split CR LF) would not read back the same.
    while (!value.empty() && value.back() == '\r') value.pop_back();
    // A cut name is trimmed again so that it reads back the same.
    key = TrimBlanks(key.substr(0, CutGbk(key, kNameMax)));
    current->keys.push_back(IniKey{std::string(key), std::move(value)});
  }
}

void WriteSectionLine(std::string_view name, std::string* out) {
  *out += '[';
  *out += name;
  *out += "]\r\n";
}

void WriteKeyLine(const IniKey& key, std::string* out) {
  *out += key.name;
  *out += '=';
  for (size_t i = 0; i < key.value.size(); ++i) {
    if (key.value.compare(i, 2, "\r\n") == 0) {
      *out += "&r&n";
      ++i;
    } else {
      *out += key.value[i];
    }
  }
  *out += "\r\n";
}

std::string WriteIni(const std::vector<IniSection>& sections) {
  std::string out;
  for (const IniSection& s : sections) {
    WriteSectionLine(s.name, &out);
    for (const IniKey& k : s.keys) WriteKeyLine(k, &out);
  }
  return out;
}

}  // namespace qvi

// The ini text format of the stores, parsed and written. Internal to qvinfoctrl.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/gbk_text.h"

namespace qvi {

constexpr size_t kNameMax = 31;
constexpr size_t kValueMax = 255;

struct IniKey {
  std::string name;
  std::string value;  // CR LF as CR LF; "&r&n" only in the file
};

struct IniSection {
  std::string name;
  std::vector<IniKey> keys;
};

using qvm::CutGbk;
bool EqualsNoCase(std::string_view a, std::string_view b);

// Appends the sections and keys of the text (lines of any length) to sections:
// a section seen again takes the following keys; a key seen again in a section
// is kept beside the first (lookups find the first).
void ParseIni(std::string_view text, std::vector<IniSection>* sections);
std::string WriteIni(const std::vector<IniSection>& sections);
// The written form of one section line and of one key line.
void WriteSectionLine(std::string_view name, std::string* out);
void WriteKeyLine(const IniKey& key, std::string* out);

}  // namespace qvi

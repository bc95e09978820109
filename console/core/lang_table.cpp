/*
 * Parses a language file's bytes into an ordered list of section names and a flat list of
 * key/value entries, each tagged with its 1-based section number. Lookups scan both lists without
 * regard to case. Load reads the file and hands the bytes to LoadText, which clears the table
 * first, so a failed load leaves it empty. Each successful parse refills the process-wide
 * table_string cache that LangCached returns. Result codes map to error_msg keys through a fixed
 * table.
 */
#include "concore/lang_table.h"

#include <strings.h>

#include <cstring>

#include "file_bytes.h"
#include "platform/install_path.h"
#include "qvmemory/gbk_text.h"

namespace {

// Section names and keys longer than this are cut to this many bytes.
constexpr size_t kNameMax = 31;
// Lines are cut to this many bytes, on a whole GBK character.
constexpr size_t kLineMax = 1023;

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Each "&r&n" becomes CR LF, so "a&r&nb" gives "a\r\nb". A trailing "&r" with nothing after it
// stays as it is.
std::string ReplaceLineBreaks(std::string_view value) {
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

LangCachedTexts& Cache() {
  static LangCachedTexts cache;
  return cache;
}

void RefillCache(const CLangTable& t) {
  LangCachedTexts c;
  // The value is cut to max bytes on a whole character. An empty result takes the fallback when
  // there is one, so ok, cancel and help are never empty.
  auto take = [&](const char* key, std::string* out, size_t max, const char* fallback) {
    std::string v = t.Lookup("table_string", key);
    v.resize(qvm::CutGbk(v, max));
    *out = v.empty() && fallback ? fallback : v;
  };
  take("ok", &c.ok, 31, "OK");
  take("cancel", &c.cancel, 31, "Cancel");
  take("help", &c.help, 31, "Help ...");
  take("prompt", &c.prompt, 31, nullptr);
  take("error", &c.error, 31, nullptr);
  take("delete", &c.deleteText, 63, nullptr);
  take("setting", &c.setting, 31, nullptr);
  take("count", &c.count, 31, nullptr);
  take("helpname", &c.helpName, 63, nullptr);
  take("overmax", &c.overMax, 31, nullptr);
  take("font", &c.font, 31, nullptr);
  for (int i = 0; i < 9; ++i) take(("week" + std::to_string(i + 1)).c_str(), &c.week[i], 31, nullptr);
  for (int i = 0; i < 3; ++i) take(("typectrl" + std::to_string(i + 1)).c_str(), &c.typeCtrl[i], 31, nullptr);
  Cache() = std::move(c);
}

}  // namespace

void CLangTable::Clear() {
  entries_.clear();
  sections_.clear();
}

bool CLangTable::Load(const std::string& fileName, const std::string& folder) {
  Clear();
  const std::string base = folder.empty() ? qvplat::InstallFolder() : folder;
  std::string bytes;
  if (!concore::ReadFileBytes(base + "language/" + fileName, &bytes)) return false;
  return LoadText(bytes);
}

bool CLangTable::LoadText(std::string_view text) {
  Clear();
  // Fewer than 10 bytes counts as no file: the table stays empty and the cache is left untouched.
  if (text.size() < 10) return false;
  int current = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line without '\n', pos becomes size + 1, which ends the loop.
    pos = end + 1;
    // A longer line is cut; its rest is dropped, never read as a line of its own.
    line = line.substr(0, qvm::CutGbk(line, kLineMax));
    std::string_view trimmed = Trim(line);
    // A trimmed line in brackets names a section. A repeated name, in any case, resumes the
    // earlier number, so its later keys join that section.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      std::string_view name = Trim(trimmed.substr(1, trimmed.size() - 2));
      if (name.size() > kNameMax) name = Trim(name.substr(0, kNameMax));
      // An empty name, as in "[]" or "[ ]", is skipped and the current section stays.
      if (name.empty()) continue;
      int found = FindSection(name);
      if (!found) {
        sections_.emplace_back(name);
        found = static_cast<int>(sections_.size());
      }
      current = found;
      continue;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // A one-byte line cannot hold both a key and '='. "k=" is kept, with an empty value.
    if (line.size() < 2) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    if (key.size() > kNameMax) key = key.substr(0, kNameMax);
    // Key lines before any header get section 0, which FindSection never returns, so Find and Keys
    // never reach them. Repeated keys are all kept.
    entries_.push_back({current, std::string(Trim(key)), ReplaceLineBreaks(line.substr(eq + 1))});
  }
  // Only a parse that gets this far refills the cache.
  RefillCache(*this);
  return true;
}

int CLangTable::FindSection(std::string_view name) const {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (SameName(sections_[i], name)) return static_cast<int>(i + 1);
  return 0;
}

const std::string* CLangTable::Find(std::string_view section, std::string_view key) const {
  const int n = FindSection(section);
  if (!n) return nullptr;
  for (const Entry& e : entries_)
    if (e.section == n && SameName(e.key, key)) return &e.value;
  return nullptr;
}

const std::string& CLangTable::Lookup(std::string_view section, std::string_view key) const {
  const std::string* v = Find(section, key);
  return v ? *v : EmptyText();
}

std::vector<std::string> CLangTable::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const int n = FindSection(section);
  for (const Entry& e : entries_)
    if (n && e.section == n) keys.push_back(e.key);
  return keys;
}

const char* LangErrorKey(int code) {
  static const struct {
    int code;
    const char* key;
  } kKeys[] = {{101, "malloc"},         {102, "network"},         {103, "notsupport"}, {105, "srvnotrun"},
               {106, "busy"},           {201, "accountexist"},    {202, "accountnotexist"},
               {203, "password"},       {204, "networkcard"},     {205, "disabled"},   {206, "expired"},
               {207, "ipaddress"},      {208, "overmax"},         {209, "denied"},     {301, "fileopen"},
               {302, "fileseek"},       {303, "fileread"},        {304, "filewrite"},  {305, "quota"},
               {401, "dbconn"},         {402, "dbread"},          {403, "dbwrite"},    {404, "tablenotexist"},
               {405, "qormask"},        {406, "createtable"}};
  // Codes not listed, such as 104, give null.
  for (const auto& k : kKeys)
    if (k.code == code) return k.key;
  return nullptr;
}

const std::string& CLangTable::GetErrorText(int code) const {
  if (code == 0) return EmptyText();
  const char* key = LangErrorKey(code);
  // Both a listed key and "unknow" give the empty text when the file lacks that key.
  return Lookup("error_msg", key ? key : "unknow");
}

const LangCachedTexts& LangCached() { return Cache(); }

CLangTable& LangTable() {
  static CLangTable table;
  return table;
}

std::string DefaultLanguageFile(std::string_view locale) {
  // The match is on a prefix with case: "zh_CN.UTF-8" gives qorrschs.lng, while "zh_cn" falls
  // through to qorrseng.lng.
  auto starts = [&](const char* p) { return locale.substr(0, std::strlen(p)) == p; };
  if (starts("zh_CN") || starts("zh_SG")) return "qorrschs.lng";
  if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return "qorrscht.lng";
  return "qorrseng.lng";
}

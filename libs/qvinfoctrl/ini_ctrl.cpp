/*
 * Keeps one ini store in memory: the constructor formats the path, reads the file once and parses
 * it into the Store, and every later lookup and change works on that copy. Each change that alters
 * the store sets dirty_, and Save writes the whole store back in one replace, so nothing reaches
 * the file before Save, Release or destruction. Names and values must pass the same storability
 * checks as the record savers, so a saved file reads back as it was. A store without a usable path
 * still answers lookups and takes changes, but Save refuses them.
 */
#include "qvinfoctrl/ini_ctrl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ini_document.h"
#include "ini_store.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/storable.h"
#include "qvmemory/fields.h"
#include "typed_value.h"

namespace {

// Stores hold passwords: only the owner may read them.
constexpr unsigned kStoreMode = 0600;
constexpr size_t kFormatBuffer = 512;

// The section check allows one to 31 characters, so n is at least 1 and name[n - 1] stays in
// range.
bool ValidName(const char* name, bool isKey) {
  if (!name || !QVICanStoreSection(name)) return false;
  size_t n = std::strlen(name);
  // A key with '=' would be read back split at it; a padded key trimmed.
  if (isKey && (std::strchr(name, '=') || name[0] == '[' || name[0] == ' ' || name[0] == '\t' || name[n - 1] == ' ' ||
                name[n - 1] == '\t'))
    return false;
  return true;
}

// A value is kept to what a key holds, cut between characters; a CR LF pair
// that the cut splits goes whole.
std::string_view CutValue(std::string_view value) {
  // Values up to kValueMax (255) pass whole; CutGbk cuts longer ones without splitting a
  // double-byte character. If byte 254 is the CR of a pair, the cut keeps 254 bytes.
  if (value.size() <= qvi::kValueMax) return value;
  value = value.substr(0, qvi::CutGbk(value, qvi::kValueMax));
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  return value;
}

}  // namespace

IQVIniCtrl::IQVIniCtrl(const char* pathFormat, ...) : store_(new Store) {
  if (!pathFormat) return;
  char path[4096] = {};
  va_list args;
  va_start(args, pathFormat);
  int n = std::vsnprintf(path, sizeof(path), pathFormat, args);
  va_end(args);
  // n is the length vsnprintf needed, so n >= 4096 means the path was cut; path_ then stays empty
  // and Save never writes to a cut path.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
    std::fprintf(stderr, "qvinfoctrl: the store's path is too long; it will not be saved\n");
    return;
  }
  path_ = path;
  std::string content;
  // A missing or unreadable file leaves the store empty.
  if (path_.empty() || !QVFReadWholeFile(path_.c_str(), &content)) return;
  std::vector<qvi::IniSection> parsed;
  qvi::ParseIni(content, &parsed);
  store_->Assign(std::move(parsed));
}

IQVIniCtrl::~IQVIniCtrl() {
  Release();
  delete store_;
}

// The save comes before the clear so that pending changes reach the file first; dirty_ is reset
// because the store is now empty.
void IQVIniCtrl::Release() {
  Save();
  store_->Clear();
  dirty_ = false;
}

// The result is 1 with nothing to write. It is 0 when there are changes but no path or the write
// fails; dirty_ then stays set, so the next Save tries again.
int IQVIniCtrl::Save() {
  if (!dirty_) return 1;
  if (path_.empty()) return 0;
  std::string text = store_->Write();
  if (!QVFReplaceFile(path_.c_str(), text.data(), text.size(), kStoreMode)) {
    std::fprintf(stderr, "qvinfoctrl: cannot write %s; the changes are kept for the next save\n", path_.c_str());
    return 0;
  }
  dirty_ = false;
  return 1;
}

// The formatted key is cut to sizeof(key_) - 1 bytes between characters; the returned key_ is
// overwritten by the next KEY call.
char* IQVIniCtrl::KEY(const char* format, ...) {
  char buf[kFormatBuffer] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  qvm::SetField(key_, std::string_view(buf, qvi::CutGbk(buf, sizeof(key_) - 1)));
  return key_;
}

const char* IQVIniCtrl::GetKey(const char* section, const char* key) const {
  if (!section || !key) return nullptr;
  const qvi::IniKey* k = store_->FindKey(section, key);
  return k ? k->value.c_str() : nullptr;
}

char* IQVIniCtrl::GetString(const char* section, const char* key, const char* def, char* out, size_t size) const {
  if (!out || size == 0) return out;
  // Zeroing out whole keeps the copy terminated. With size 8 and value "abcdefghij", out holds
  // "abcdefg".
  std::memset(out, 0, size);
  const char* value = GetKey(section, key);
  if (!value) value = def ? def : "";
  std::string_view v(value);
  size_t n = qvi::CutGbk(v, size - 1);
  if (n) std::memcpy(out, v.data(), n);
  return out;
}

long IQVIniCtrl::GetInt(const char* section, const char* key, long def) const {
  const char* value = GetKey(section, key);
  if (!value) return def;
  // For example, "0x1F" gives 31, "o17" gives 15 and "12abc" gives 12, because strtol stops at the
  // first non-digit.
  if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) return std::strtol(value + 2, nullptr, 16);
  if (value[0] == 'o') return std::strtol(value + 1, nullptr, 8);
  return std::strtol(value, nullptr, 10);
}

int IQVIniCtrl::GetInfoList(const char* section, const char* key, const char* def, const char* types,
                            const qvi::FieldDest* dests, size_t count) const {
  const char* value = GetKey(section, key);
  // When the key is missing, the default text is split into fields the same way.
  if (!value) value = def ? def : "";
  return qvi::ReadTypedFields(value, types, dests, count);
}

int IQVIniCtrl::SetInfo(const char* section, const char* key, const char* format, ...) {
  if (!format) return 0;
  char buf[kFormatBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) return 0;
  if (static_cast<size_t>(n) < sizeof(buf)) return SetString(section, key, buf);
  // Longer than any stored value: formatted whole so that the check sees all of it, then cut.
  std::string whole(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(whole.data(), whole.size(), format, args);
  va_end(args);
  whole.pop_back();
  return SetString(section, key, whole.c_str());
}

int IQVIniCtrl::SetString(const char* section, const char* key, const char* value) {
  if (!ValidName(section, false) || !ValidName(key, true) || !value) return 0;
  if (!QVICanStoreText(value)) return 0;
  std::string_view v = CutValue(value);
  qvi::IndexedSection* s = store_->FindSection(section);
  if (!s) s = &store_->AddSection(section);
  // Setting a key to its current value leaves dirty_ alone, so no write follows.
  if (qvi::IniKey* k = s->Find(key)) {
    if (k->value != v) {
      k->value.assign(v);
      dirty_ = true;
    }
    return 1;
  }
  s->Append(key, std::string(v));
  dirty_ = true;
  return 1;
}

int IQVIniCtrl::Remove(const char* section, const char* key) {
  if (!section || !key) return 0;
  qvi::IndexedSection* s = store_->FindSection(section);
  if (!s || !s->RemoveFirst(key)) return 0;
  // A section left without keys is dropped from the store.
  if (s->keys.empty()) store_->EraseSection(s);
  dirty_ = true;
  return 1;
}

// Removes keys whose first prefixLength characters match prefix regardless of case and whose
// number after them lies in from..to. With prefix "User", length 4 and range 2 to 3, "user2" and
// "USER3" go and "User10" stays. A bare "User" reads as 0.
void IQVIniCtrl::RemoveOther(const char* section, const char* prefix, long prefixLength, long from, long to) {
  if (!section || !prefix || prefixLength < 0) return;
  qvi::IndexedSection* s = store_->FindSection(section);
  if (!s) return;
  size_t plen = static_cast<size_t>(prefixLength);
  std::string_view p(prefix, strnlen(prefix, plen));
  bool removed = s->RemoveIf([&](const qvi::IniKey& k) {
    if (k.name.size() < plen || !qvi::EqualsNoCase(std::string_view(k.name).substr(0, plen), p)) return false;
    long number = std::strtol(k.name.c_str() + plen, nullptr, 10);
    return number >= from && number <= to;
  });
  if (removed) dirty_ = true;
  if (s->keys.empty()) store_->EraseSection(s);
}

std::vector<std::string> IQVIniCtrl::Sections() const {
  std::vector<std::string> names;
  for (const qvi::IndexedSection& s : store_->sections) names.push_back(s.name);
  return names;
}

std::vector<std::string> IQVIniCtrl::Keys(const char* section) const {
  std::vector<std::string> names;
  if (const qvi::IndexedSection* s = section ? store_->FindSection(section) : nullptr)
    for (const qvi::IniKey& k : s->keys) names.push_back(k.name);
  return names;
}

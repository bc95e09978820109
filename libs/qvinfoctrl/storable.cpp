/*
 * Checks, before anything is written, that texts and records can be stored in the settings file
 * and read back unchanged. Fixed char fields are read only up to their size, so a field that is
 * not terminated is still bounded. List checks stop at the list's first empty record, the same end
 * the savers use.
 */
#include "qvinfoctrl/storable.h"

#include <cstring>

#include "ini_document.h"
#include "qvinfoctrl/ip_rule_text.h"
#include "record_ends.h"

namespace {

template <size_t N>
std::string_view View(const char (&field)[N]) {
  // strnlen keeps the view inside the array when no NUL is present.
  return std::string_view(field, ::strnlen(field, N));
}

bool NoLineBreak(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

template <size_t N>
bool Field(const char (&field)[N]) {
  return QVICanStoreField(View(field));
}

// Paths and pipe names have no use for a line break at all.
template <size_t N>
bool Plain(const char (&field)[N]) {
  return NoLineBreak(View(field));
}

// Masks after the first empty one are not checked, since they are not saved.
bool MasksOk(const tagFileMask* masks, unsigned long count) {
  for (unsigned long i = 0; masks && i < count && !qvi::IsEmptyMask(masks[i]); ++i)
    if (!Field(masks[i].pattern)) return false;
  return true;
}

}  // namespace

// Examples: "a\r\nb" passes, while "a\nb", "\nb" and "a\r" fail; an empty text passes.
bool QVICanStoreText(std::string_view text) {
  // Only a CR LF pair has a written form ("&r&n"): a lone LF would start a new
  // line in the file, and a CR at the end would be taken for the line's own.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return text.empty() || text.back() != '\r';
}

// A '|' would split the stored record into extra fields, and CR or LF would break the line.
bool QVICanStoreField(std::string_view text) { return text.find_first_of("|\r\n") == std::string_view::npos; }

bool QVICanStorePassword(std::string_view password) { return NoLineBreak(password); }

bool QVICanStoreSection(std::string_view name) {
  return !name.empty() && name.size() <= qvi::kNameMax && NoLineBreak(name);
}

bool QVICanStoreConnInfo(const tagNetConnInfo& info) {
  return Field(info.user) && Field(info.name) && Field(info.host) && Field(info.soapHost) && Field(info.proxyHost) &&
         Field(info.proxyUser) && Plain(info.pipeName) && Plain(info.localPath);
}

bool QVICanStoreDBInfo(const tagDBConnInfo& info) {
  return Field(info.server) && Field(info.database) && Field(info.user) && Field(info.owner) &&
         Field(info.stampColumn);
}

// Each address must survive a format-and-parse round trip; the list ends at the first null rule.
bool QVICanStoreIPAccess(const tagIPAccess* rules, unsigned long count) {
  for (unsigned long i = 0; rules && i < count && !isnull_ipaccess(&rules[i]); ++i) {
    tagIPAccess check{};
    if (!qvinfo::ParseIPRuleAddress(qvinfo::FormatIPRuleAddress(rules[i]), &check)) return false;
  }
  return true;
}

bool QVICanStoreFilemask(const tagFileMask* masks, unsigned long count) { return MasksOk(masks, count); }

bool QVICanStoreAutoDel(const tagAutoDelInfo* rules, unsigned long count) {
  for (unsigned long i = 0; rules && i < count && !qvi::IsEmptyAutoDel(rules[i]); ++i)
    if (!Field(rules[i].pattern)) return false;
  return true;
}

// The list ends at the first folder with an empty path, and each folder's eight masks are checked
// like a mask list.
bool QVICanStoreMapedPath(const tagMapedPath* folders, unsigned long count) {
  for (unsigned long i = 0; folders && i < count && folders[i].path[0] != '\0'; ++i) {
    const tagMapedPath& f = folders[i];
    if (!Field(f.name) || !Plain(f.path) || !MasksOk(f.masks, 8)) return false;
  }
  return true;
}

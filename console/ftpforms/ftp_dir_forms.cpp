/*
 * Form logic for FTP directory mappings: permission checkboxes, the file-mask list, one mapping,
 * the home path, the table of all mappings, and the group chooser. CDlgFtpDirForm and
 * CPGFtpcfgHomepathForm each pass parts of a tagMapedPath through a MapPermissionForm and an
 * FtpMaskListForm. CPGFtpDircfgForm holds a copy of the whole mapping array. In that array, a name
 * starting with a backslash marks an inherited group mapping, which is listed but cannot be
 * modified and is dropped on save. CDlgFtpGroupForm matches server group rows against the
 * comma-separated groups text by QVFNameKey.
 */
#include "ftpforms/ftp_dir_forms.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "concore/console_helpers.h"
#include "ftpforms/ftp_names.h"
#include "qvfile/safe_name.h"

void MapPermissionForm::FromRecord(uint32_t access) {
  for (int i = 0; i < kCount; ++i) checked[i] = (access & kBoxes[i].bit) != 0;
}

// With keepOthers, bits outside the listed boxes survive from old; without it they are cleared.
// For example, with box bits 0x1 and 0x2, old 0x0E and only 0x1 checked, keeping gives 0x0D and
// not keeping gives 0x01.
uint32_t MapPermissionForm::ToRecord(uint32_t old, bool keepOthers) const {
  uint32_t listed = 0, set = 0;
  for (int i = 0; i < kCount; ++i) {
    listed |= kBoxes[i].bit;
    if (checked[i]) set |= kBoxes[i].bit;
  }
  return (keepOthers ? old & ~listed : 0) | set;
}

void FtpMaskListForm::FromRecord(const tagFileMask (&record)[8]) {
  masks.clear();
  for (const tagFileMask& m : record) {
    // The stored list ends at the first empty pattern.
    if (!m.pattern[0]) break;
    masks.push_back(m);
  }
  // An empty list whose first slot has zero flags is shown as one "*" mask from 19000101 to
  // 99991231. An empty list with flags set stays empty.
  if (masks.empty() && record[0].flags == 0) {
    tagFileMask all{};
    all.pattern[0] = '*';
    all.date1 = 19000101;
    all.date2 = 99991231;
    masks.push_back(all);
  }
}

void FtpMaskListForm::ToRecord(tagFileMask (&record)[8]) const {
  // Only the first 8 masks are kept. Zeroed slots end the list for FromRecord.
  for (size_t i = 0; i < 8; ++i) record[i] = i < masks.size() ? masks[i] : tagFileMask{};
}

std::vector<std::string> FtpMaskListForm::RowTexts(size_t i, const std::string (&directions)[3]) const {
  const tagFileMask& m = masks[i];
  // Not-read takes precedence over not-write; with neither flag, the first direction text is used.
  const std::string& direction =
      m.flags & QV_MASK_NOT_READ ? directions[2] : m.flags & QV_MASK_NOT_WRITE ? directions[1] : directions[0];
  char size[48] = "";
  // At most one size rule is shown, tried in the order minimum, maximum, range. With none of those
  // flags set, the column stays empty.
  if (m.flags & QV_MASK_SIZE_MIN) std::snprintf(size, sizeof size, ">= %d", static_cast<int>(m.size1));
  else if (m.flags & QV_MASK_SIZE_MAX) std::snprintf(size, sizeof size, "<= %d", static_cast<int>(m.size1));
  else if (m.flags & QV_MASK_SIZE_RANGE)
    std::snprintf(size, sizeof size, "[ %d , %d ]", static_cast<int>(m.size1), static_cast<int>(m.size2));
  return {FieldText(m.pattern), direction, size, DateRuleText(m.flags, m.date1, m.date2, m.days)};
}

bool FtpMaskListForm::New(const tagFileMask& mask) {
  if (masks.size() >= kMax) return false;
  // New masks go to the front, so they are tried first.
  masks.insert(masks.begin(), mask);
  return true;
}

void FtpMaskListForm::Delete(size_t index) {
  if (index < masks.size()) masks.erase(masks.begin() + static_cast<long>(index));
}

size_t FtpMaskListForm::Up(size_t i) {
  // At the top, or out of range, the index comes back unchanged, so the caller's selection stays
  // where it was.
  if (i == 0 || i >= masks.size()) return i;
  std::swap(masks[i], masks[i - 1]);
  return i - 1;
}

size_t FtpMaskListForm::Down(size_t i) {
  // Covers both the last row and an index past the end.
  if (i + 1 >= masks.size()) return i;
  std::swap(masks[i], masks[i + 1]);
  return i + 1;
}

std::string NormalizeMapFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::string n = NormalizePath(folder, false);
  // The root has nothing left once its trailing '/' goes.
  return n.empty() ? "/" : n;
}

// Takes the last component and drops one trailing ':'. A normalized "D:/ftp/pub" gives "pub", and
// "D:" gives "D".
std::string FolderItemName(const std::string& folder) {
  std::string n = NormalizePath(folder, false);
  const size_t slash = n.rfind('/');
  std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
  if (!last.empty() && last.back() == ':') last.pop_back();
  return last;
}

void CDlgFtpDirForm::FromRecord(const tagMapedPath& m) {
  name = FieldText(m.name);
  folder = FieldText(m.path);
  quota = m.quotaMB;
  bits.FromRecord(m.access);
  masks.FromRecord(m.masks);
}

void CDlgFtpDirForm::TakeBrowsed(const std::string& chosen) {
  folder = chosen;
  // A browsed folder only names the mapping while no name has been typed.
  if (name.empty()) name = FolderItemName(chosen);
}

int CDlgFtpDirForm::Validate() const {
  // The name is checked before the folder, so a refusal focuses the name first.
  if (name.empty() || !QVFIsSafeName(name.c_str())) return kFtpDirName;
  if (folder.empty()) return kFtpDirFolder;
  return kFtpDirOk;
}

int CDlgFtpDirForm::ToRecord(tagMapedPath* m) const {
  const int refused = Validate();
  if (refused != kFtpDirOk) return refused;
  *m = tagMapedPath{};
  masks.ToRecord(m->masks);
  m->access = bits.ToRecord(0, false);
  m->quotaMB = quota;
  SetGbkText(m->name, name);
  SetGbkText(m->path, NormalizeMapFolder(folder));
  return kFtpDirOk;
}

void CPGFtpcfgHomepathForm::FromRecord(const tagMapedPath& home) {
  folder = FieldText(home.path);
  quota = home.quotaMB;
  bits.FromRecord(home.access);
  masks.FromRecord(home.masks);
}

void CPGFtpcfgHomepathForm::ToRecord(tagMapedPath* home) const {
  // Unlike a single mapping, the home path keeps access bits outside the boxes and the rest of the
  // record as it was.
  home->access = bits.ToRecord(home->access, true);
  home->quotaMB = quota;
  SetGbkText(home->path, NormalizeMapFolder(folder));
  masks.ToRecord(home->masks);
}

// maps always holds kMax slots, because Delete refills the end with an empty entry.
void CPGFtpDircfgForm::FromRecord(const tagMapedPath (&record)[kMax]) { maps.assign(record, record + kMax); }

int CPGFtpDircfgForm::Count() const {
  int n = 0;
  while (n < kMax && maps[n].name[0]) ++n;
  return n;
}

std::vector<CPGFtpDircfgForm::Row> CPGFtpDircfgForm::Rows() const {
  std::vector<Row> rows;
  for (int i = 0; i < Count(); ++i) {
    const tagMapedPath& m = maps[i];
    const MappingName n = SplitMappingName(FieldText(m.name));
    // Inherited rows show no quota and carry a negative tag of -(i + 1). The offset of 1 keeps row
    // 0 nonzero, giving it 1 or -1.
    rows.push_back({n.name, n.group, n.inherited ? std::string() : std::to_string(m.quotaMB), FieldText(m.path),
                    n.inherited, n.inherited ? -(i + 1) : i + 1});
  }
  return rows;
}

bool CPGFtpDircfgForm::CanModify(int index) const {
  // A leading backslash marks an inherited group mapping.
  return index >= 0 && index < Count() && maps[index].name[0] != '\\';
}

tagMapedPath CPGFtpDircfgForm::NewMapping() {
  tagMapedPath m{};
  // A new mapping starts with every access bit set.
  m.access = 0xFFFFFFFFu;
  return m;
}

bool CPGFtpDircfgForm::Add(const tagMapedPath& mapping) {
  const int n = Count();
  if (n >= kMax) return false;
  maps[n] = mapping;
  return true;
}

void CPGFtpDircfgForm::Delete(int index) {
  // The index is checked against kMax rather than Count. Later entries shift up and an empty entry
  // is appended.
  if (index < 0 || index >= kMax) return;
  maps.erase(maps.begin() + index);
  maps.push_back(tagMapedPath{});
}

std::string CPGFtpDircfgForm::DeleteQuestion(int index, const std::string& deleteText) const {
  const MappingName n = SplitMappingName(FieldText(maps[index].name));
  return deleteText + " " + n.name + "[" + FieldText(maps[index].path) + "]?";
}

void CPGFtpDircfgForm::ToRecord(tagMapedPath (&record)[kMax]) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (maps[i].name[0] != '\\') record[n++] = maps[i];
  for (; n < kMax; ++n) record[n] = tagMapedPath{};
}

void CDlgFtpGroupForm::FromReply(const std::vector<tagUserList>& groups, const std::string& text) {
  std::vector<std::string> keys;
  // Each name is compared by its QVFNameKey rather than its raw bytes.
  for (const std::string& part : SplitGroupsText(text)) keys.push_back(QVFNameKey(part.c_str(), part.size()));
  rows.clear();
  for (const tagUserList& g : groups) {
    Row r{g.id, FieldText(g.account), FieldText(g.user), false};
    const std::string key = QVFNameKey(r.name.c_str(), r.name.size());
    // A row is checked when its key equals any key from the text. Names in the text that have no
    // row are lost by ToText.
    for (const std::string& k : keys) r.checked = r.checked || k == key;
    rows.push_back(std::move(r));
  }
}

std::string CDlgFtpGroupForm::ToText() const {
  std::vector<std::string> names;
  for (const Row& r : rows)
    if (r.checked) names.push_back(r.name);
  return JoinGroupsText(names);
}

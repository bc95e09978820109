// The FTP account folder pages' forms: the permission boxes of a mapping, its
// mask list, one mapping's dialog, a user's home folder, the list of mapped
// folders (own and inherited from groups) and the group chooser. Texts are
// GBK; a refusal names the control that gets the focus. Plain values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvftpsrv/ftp_records.h"
#include "qvplus/trans_stats.h"
#include "qvrecords/file_rules.h"

// The fifteen permission boxes of a mapping, shared by the FTP folder pages
// and the file service's account page.
struct MapPermissionForm {
  struct Box {
    int id;
    uint32_t bit;
  };
  static constexpr int kCount = 15;
  static constexpr Box kBoxes[kCount] = {
      {1096, QV_MAP_READ},         {1097, QV_MAP_WRITE},         {1085, QV_MAP_APPEND},
      {1086, QV_MAP_DELETE},       {1087, QV_MAP_RUN},           {1095, QV_MAP_RENAME},
      {1186, QV_MAP_HIDDEN_FILES}, {1188, QV_MAP_SYSTEM_FILES},  {1088, QV_MAP_LIST},
      {1089, QV_MAP_MAKE_FOLDER},  {1090, QV_MAP_REMOVE_FOLDER}, {1092, QV_MAP_RENAME_FOLDER},
      {1093, QV_MAP_SUBFOLDERS},   {1187, QV_MAP_HIDDEN_FOLDERS}, {1189, QV_MAP_SYSTEM_FOLDERS}};
  bool checked[kCount] = {};
  void FromRecord(uint32_t access);
  // The listed bits from the boxes; the others kept from old, or cleared.
  uint32_t ToRecord(uint32_t old, bool keepOthers) const;
};

// Up to eight masks of a mapping, in order; the list ends at the first mask
// without a pattern.
struct FtpMaskListForm {
  static constexpr int kMax = 8;
  static constexpr int kWidths[4] = {72, 60, 80, 98};
  std::vector<tagFileMask> masks;

  // A first mask without flags or pattern becomes the catch-all "*" from
  // 19000101 to 99991231.
  void FromRecord(const tagFileMask (&record)[8]);
  void ToRecord(tagFileMask (&record)[8]) const;
  // Pattern, direction (directions: the three language texts), size rule, date rule.
  std::vector<std::string> RowTexts(size_t index, const std::string (&directions)[3]) const;
  bool RowExcludes(size_t index) const { return (masks[index].flags & QV_MASK_EXCLUDE) != 0; }
  // False with eight masks already (the over-max message with 8).
  bool New(const tagFileMask& mask);
  void Modify(size_t index, const tagFileMask& mask) { masks[index] = mask; }
  void Delete(size_t index);
  // The new index of the moved mask.
  size_t Up(size_t index);
  size_t Down(size_t index);
};

enum FtpDirControl : int {
  kFtpDirOk = 0,
  kFtpDirName = 1005,
  kFtpDirFolder = 1083,
};

// The folder as stored: '/' separators, no doubles, no trailing '/' except for "/".
std::string NormalizeMapFolder(const std::string& folder);
// The name a browsed folder suggests: its last component, a trailing ':' removed.
std::string FolderItemName(const std::string& folder);

// One mapping.
struct CDlgFtpDirForm {
  std::string name, folder;
  uint32_t quota = 0;
  MapPermissionForm bits;
  FtpMaskListForm masks;

  void FromRecord(const tagMapedPath& mapping);
  // The browse button's choice: the folder, and the name when it is empty.
  void TakeBrowsed(const std::string& chosen);
  // An empty name, a name that cannot be a path component, an empty folder.
  int Validate() const;
  // The mapping cleared, then masks, the listed bits alone, quota, name and folder.
  int ToRecord(tagMapedPath* mapping) const;
};

// A user's home folder.
struct CPGFtpcfgHomepathForm {
  std::string folder;
  uint32_t quota = 0;
  MapPermissionForm bits;
  FtpMaskListForm masks;
  void FromRecord(const tagMapedPath& home);
  // Bits (other bits kept), quota, folder and masks.
  void ToRecord(tagMapedPath* home) const;
};

// The mapped folders of a user or group: own rows and rows inherited from groups.
struct CPGFtpDircfgForm {
  static constexpr int kMax = 64;
  static constexpr int kWidths[4] = {140, 80, 60, 200};
  struct Row {
    std::string name, group, quota, folder;
    bool inherited;
    int32_t data;  // index + 1, negative for an inherited row
  };
  std::vector<tagMapedPath> maps = std::vector<tagMapedPath>(kMax);

  void FromRecord(const tagMapedPath (&record)[kMax]);
  int Count() const;
  std::vector<Row> Rows() const;
  bool CanModify(int index) const;
  // The mapping a new row starts from: every bit set.
  static tagMapedPath NewMapping();
  // Into the first empty slot; false with 64 rows (the over-max message with 64).
  bool Add(const tagMapedPath& mapping);
  void Modify(int index, const tagMapedPath& mapping) { maps[index] = mapping; }
  void Delete(int index);
  std::string DeleteQuestion(int index, const std::string& deleteText) const;
  // Own mappings only, closed up from the start; the rest zeroed.
  void ToRecord(tagMapedPath (&record)[kMax]) const;
};

// The group chooser of a user: the domain's groups with check boxes.
struct CDlgFtpGroupForm {
  static constexpr int kWidths[3] = {50, 80, 90};
  struct Row {
    uint32_t id;
    std::string name, groupName;
    bool checked;
  };
  std::vector<Row> rows;
  // The given text's names check their rows, without regard to case.
  void FromReply(const std::vector<tagUserList>& groups, const std::string& text);
  // The checked names in list order, joined by ','.
  std::string ToText() const;
};

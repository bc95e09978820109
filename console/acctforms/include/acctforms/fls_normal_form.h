// The file-service account's page: download or upload, the upload quota, the
// home folder, the system user that reaches a share, and the access bits.
// Bits the page has no box for are kept as the record holds them. Plain values.
#pragma once
#include <cstdint>
#include <string>

#include "qvflsrv/fl_records.h"

struct CPGFlsNormalForm {
  struct Box {
    int id;
    uint32_t bit;
    bool locked;  // shown but not changeable; its bit is still kept
  };
  static constexpr Box kBoxes[15] = {
      {1096, 0x0008, false}, {1097, 0x0010, false}, {1085, 0x0020, true},  {1086, 0x0040, false},
      {1087, 0x0080, true},  {1095, 0x0100, true},  {1186, 0x0004, false}, {1188, 0x0002, false},
      {1088, 0x0800, true},  {1089, 0x1000, false}, {1090, 0x2000, false}, {1092, 0x4000, true},
      {1093, 0x0001, false}, {1187, 0x0400, false}, {1189, 0x0200, false}};
  static constexpr uint32_t kPageBits = 0x7FFF;
  static constexpr int kTypeCount = 2;
  static const char* const kTypes[kTypeCount];  // "DOWNLOAD ONLY", "UPLOAD ONLY"

  int typeIndex = 0;  // 0 download only, 1 upload only
  uint32_t quotaMB = 0;
  std::string homePath;  // GBK
  std::string osUser;
  std::string osPassword;
  uint32_t access = 0;  // the whole word: the boxes' bits and the kept ones

  void FromRecord(const tagAccountFLService& record);
  // Writes the page's fields; every other byte of the record stays.
  void ToRecord(tagAccountFLService* record) const;
  // The quota, its spin and its label follow the type: upload only.
  bool QuotaEnabled() const { return typeIndex != 0; }
  bool BoxChecked(uint32_t bit) const { return (access & bit) != 0; }
  void SetBox(uint32_t bit, bool on);
  // The spin's down arrow: a step that would pass 0 is ignored.
  static uint32_t QuotaDown(uint32_t quota, uint32_t step) { return quota >= step ? quota - step : quota; }
};

// A system user's FTP rights: the service word (domain control, log view,
// new, modify and delete domain, every domain) and its list of domains with a
// rights word each. The operator edits only the domains the daemon lists for
// the operator's own logon; entries for other domains are kept. Plain values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

struct CRTFTPAccessForm {
  // The service word's boxes in control order: 1084 domain control, 1085 log
  // view, 1081 new, 1082 modify, 1083 delete.
  struct Box {
    int id;
    uint32_t bit;
  };
  static constexpr Box kBoxes[5] = {{1084, 0x01}, {1085, 0x02}, {1081, 0x04}, {1082, 0x08}, {1083, 0x10}};
  static constexpr uint32_t kAllDomains = 0x10000;
  static constexpr uint32_t kEveryRight = 0x1001F;  // stored as 0xFFFFFFFF
  static constexpr int kColumns = 5;
  static const char* const kTitles[kColumns];  // "ID", "DOMAIN", "IP BIND", "PORT", "ACCESS"
  static const int kWidths[kColumns];
  static const int kAligns[kColumns];

  struct Row {
    uint32_t id;
    std::vector<std::string> texts;  // the five cells; ACCESS is texts[4]
    bool checked = false;
  };

  bool boxes[5] = {};
  bool allDomains = false;
  std::vector<Row> rows;
  tagSysDomainRight entries[QVD_MAX_DOMAINS] = {};  // as the user's record holds them

  void FromRecord(uint32_t word, const tagSysDomainRight (&domains)[QVD_MAX_DOMAINS]);
  // One row per listed domain (ACCESS "FFFFFFFF"), then the user's entries check theirs.
  void SetDomains(const std::vector<tagFtpDomain>& domains);
  // New, modify and delete follow domain control.
  bool SubBoxesEnabled() const { return boxes[0]; }
  uint32_t RowAccess(size_t row) const;
  void SetRowAccess(size_t row, uint32_t access);
  void ToRecord(uint32_t* word, tagSysDomainRight (&domains)[QVD_MAX_DOMAINS]) const;
};

// "%X" of a rights word, and back (anything not hexadecimal reads as 0).
std::string HexWordText(uint32_t word);
uint32_t ParseHexWord(const std::string& text);

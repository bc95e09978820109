// The forms of the file-mask and automatic-deletion dialogs. Both share the
// pattern, size and date controls (FileConditionForm): the list entries map to
// flag bits, and the entries decide which controls are enabled. Thread-safe
// values; the pattern is UTF-8 until the record takes its GBK form.
#pragma once
#include <cstdint>
#include <string>

#include "concore/console_helpers.h"
#include "qvrecords/file_rules.h"

enum MaskFormControl : int { kMaskPatternEdit = 1050 };

inline constexpr uint32_t kFirstMaskDate = 19000101, kLastMaskDate = 99991231;

struct FileConditionForm {
  std::string pattern = "*";
  int sizeEntry = 0;  // 0 none, 1 at least, 2 at most, 3 between
  uint32_t size1 = 0, size2 = 0;
  int dateEntry = 0;  // 0 none, 1 range, 2 past days, 3 coming days, 4 days before, 5 days after the first date
  PickerDate date1{1900, 1, 1}, date2{9999, 12, 31};
  uint32_t days = 0;

  bool Size1Enabled() const { return sizeEntry >= 1 && sizeEntry <= 3; }
  bool Size2Enabled() const { return sizeEntry == 3; }
  bool Date1Enabled() const { return dateEntry == 1 || dateEntry == 4 || dateEntry == 5; }
  bool Date2Enabled() const { return dateEntry == 1; }
  bool DaysEnabled() const { return dateEntry >= 2 && dateEntry <= 5; }

  void FromFields(uint32_t flags, uint32_t d1, uint32_t d2, uint32_t dayCount, uint32_t s1, uint32_t s2,
                  const char (&pat)[32]);
  // 0, or the pattern edit when the pattern has no GBK form.
  int Validate() const;
  // The flag bits of the size and date entries and the fields (the records
  // are packed: their fields are assigned, never pointed at); the pattern
  // goes into pat.
  struct Fields {
    uint32_t flags, date1, date2, days, size1, size2;
  };
  Fields ToFields(char (&pat)[32]) const;
};

// Entry-to-flag tables.
uint32_t SizeEntryFlag(int entry);
uint32_t DateEntryFlag(int entry);
int SizeEntryOf(uint32_t flags);
int DateEntryOf(uint32_t flags);

struct CDlgFilemaskForm : FileConditionForm {
  int transfer = 0;  // 0 every transfer, 1 flag 0x20, 2 flag 0x40
  int maskType = 0;  // 0 including, 1 excluding (0x02)

  static CDlgFilemaskForm FromRecord(const tagFileMask& mask);
  // Clears the whole record first.
  void ToRecord(tagFileMask* mask) const;
};

struct CDlgAutodelMaskForm : FileConditionForm {
  int destination = 0;  // 0 local (0x10000), 1 remote (0x20000)
  int method = 0;       // 0 before the transfer (0x40000), 1 after it (0x80000)
  int weekday = 0;
  PickerTime start{0, 0, 0}, end{23, 59, 59};  // kept as picked

  static CDlgAutodelMaskForm FromRecord(const tagAutoDelInfo& rule);
  void ToRecord(tagAutoDelInfo* rule) const;
};

// The constructors' records.
tagFileMask NewFileMask();
tagAutoDelInfo NewAutoDelRule();

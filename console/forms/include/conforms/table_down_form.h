// The form of the table download dialog: one table rule of a database-service
// account (columns to download, key columns, mapped name, row condition and up
// to four transfer windows) and the column list built from the table's columns
// and the stored field list. The form edits a copy of the rule slot: OK writes
// it whole, Cancel leaves the slot as it was. Column names are GBK, as the
// daemon sends and stores them; other texts UTF-8. Thread-safe values.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvdbplus/table_stru.h"
#include "qvdbsrv/db_records.h"

inline constexpr size_t kTableRuleWindows = 4;

// One entry of a stored field list (split at '|', each cut to 63 bytes).
struct FieldListEntry {
  std::string name;  // GBK, without the ',' of a key entry
  bool key = false;
};
std::vector<FieldListEntry> ReadFieldList(std::string_view list);

struct TableDownRow {
  std::string name;  // GBK
  std::string type;  // the type text of the connection's DBMS
  bool notNull = false;
  bool primary = false;   // the row's user word
  bool required = false;  // primary, not nullable or stamp: drawn red
  bool key = false;
  bool checked = false;
  bool fromTable = false;  // false: a stored entry the table no longer has
};

// Refusals of OK.
enum TableDownRefusal : int {
  kTableDownOk = 0,
  kTableDownNothingChosen = 1,  // "field is not null!"
  kTableDownTooLong = 2,        // the entries do not fit 2047 bytes
  kTableDownBadName = 3,        // a name holding '|' or beginning with ','
  kTableDownBadText = 4,        // mapped name or condition without a GBK form
};

struct CDlgTableDownForm {
  tagDBTableRule rule{};  // the copy being edited (windows included)
  std::string table;      // GBK
  std::string mappedName, condition;
  int fieldMode = 0;  // 0 all fields, 1 the checked ones
  std::vector<TableDownRow> rows;
  std::string badName;  // the refused name after kTableDownBadName (GBK)

  // columns: the reply's column records (null when no reply came); dbmsKind
  // chooses the type texts (1 MySQL, 2 Oracle, 3 DB2, else SQL Server).
  static CDlgTableDownForm FromRecord(const tagDBTableRule& slot, const std::string& tableName,
                                      const std::vector<tagTableStru>* columns, uint8_t dbmsKind);
  void ToggleKey(size_t row);
  void CheckAll(bool on);
  // The field list that OK would write.
  int BuildFieldList(std::string* list);
  int Validate();
  // Writes name, mapped name, field list and condition (windows as edited).
  int ToRecord(tagDBTableRule* slot);

  // Windows up to the first all-zero one.
  size_t WindowCount() const;
  bool AddWindow(const tagDataPeriod& window);  // false at four
  void ReplaceWindow(size_t index, const tagDataPeriod& window);
  void DeleteWindow(size_t index);  // later windows move up, freed slots cleared
};

// A window's list cells: weekday text, start, end, interval.
std::vector<std::string> WindowCells(const tagDataPeriod& window);
// "%s [%02d:%02d:%02d-%02d:%02d:%02d %d]?" of the delete text, start, end and interval.
std::string WindowDeleteQuestion(const std::string& deleteText, const tagDataPeriod& window);
// ASCII letters compared without case inside GBK text; double-byte characters exactly.
bool GbkEqualNoCase(std::string_view a, std::string_view b);

// The table manager page of the database accounts: the tables and views the
// daemon lists for the connection entered on the sheet, which of them the
// account's table list names, and for a database-service account the table
// rules that go with them. Plain values; names are GBK and compared without
// regard to ASCII case.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvdbsrv/db_records.h"
#include "qvrecords/db_command_records.h"

struct CPGTablemgrForm {
  static constexpr uint32_t kRuleProtocol = 0x10001;
  static constexpr int kTableImage = 260;
  static constexpr int kViewImage = 259;
  using TableList = char[QVDB_MAX_TABLES][64];
  using RuleList = tagDBTableRule[QVDB_MAX_RULES];

  struct Row {
    std::string name;
    uint8_t kind = 0;  // 0 table, 1 view
    uint32_t lastAccess = 0;
    bool checked = false;
    int Image() const { return kind == 1 ? kViewImage : kTableImage; }
  };
  std::vector<Row> rows;
  bool failed = false;  // the last 3401 got no reply: the stored list stays

  static bool RuleMode(uint32_t serviceKind, uint32_t protocolWord) {
    return serviceKind == 5 && protocolWord >= kRuleProtocol;
  }
  // Rows in reply order, then the first row of each listed name checked.
  void SetRows(const std::vector<tagAccountTableRow>& reply, const TableList& tables);
  // 33023 to 33028.
  bool Select(int command);
  bool NoneChecked() const;
  // Writes the checked names unless the last listing failed or listed nothing; false when it left the list.
  bool ToTableList(TableList* tables) const;

  // The rule of a name, else the first empty slot; -1 when all are taken.
  static int RuleSlot(const RuleList& rules, const std::string& name);
  // After the rule dialog: an all-zero slot goes and the later rules move up.
  static void DropIfEmpty(RuleList* rules, int slot);
  // Rules of tables that are not rows of the list go.
  void PruneRules(RuleList* rules) const;

  // The rule columns of a row: mapped name, fields up to the first ',',
  // condition, periods "[%d-%d:%d]" until one without start and end.
  static std::string FieldsText(const tagDBTableRule& rule);
  static std::string PeriodsText(const tagDBTableRule& rule);
  static const tagDBTableRule* FindRule(const RuleList& rules, const std::string& name);
};

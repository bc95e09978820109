/*
 * Holds the table-manager page's state. The daemon's listing becomes rows whose checks come from
 * the account's stored table list, menu commands change the checks, and the checked names go back
 * into the list only when a listing arrived. The rule array is kept packed: rules run from slot 0
 * to the first empty name, so every lookup stops there. Removal shifts later rules up and zeroes
 * the last slot, and pruning drops rules whose table is not a row. Names match without regard to
 * ASCII case.
 */
#include "acctforms/tablemgr_form.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "acctforms/gbk_field.h"
#include "qvmemory/fields.h"

namespace {

bool SameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Byte by byte over the whole struct, so a slot counts as empty only if no byte at all is set.
bool AllZero(const tagDBTableRule& rule) {
  const auto* p = reinterpret_cast<const unsigned char*>(&rule);
  for (size_t i = 0; i < sizeof rule; ++i)
    if (p[i]) return false;
  return true;
}

void RemoveAt(CPGTablemgrForm::RuleList* rules, int slot) {
  std::memmove(&(*rules)[slot], &(*rules)[slot + 1], (QVDB_MAX_RULES - slot - 1) * sizeof(tagDBTableRule));
  std::memset(&(*rules)[QVDB_MAX_RULES - 1], 0, sizeof(tagDBTableRule));
}

}  // namespace

void CPGTablemgrForm::SetRows(const std::vector<tagAccountTableRow>& reply, const TableList& tables) {
  rows.clear();
  for (const tagAccountTableRow& r : reply) rows.push_back({qvm::GetField(r.name), r.kind, r.lastAccess, false});
  // The stored list ends at its first empty entry. Each listed name checks only the first matching
  // row, and a name with no row is ignored.
  for (const auto& name : tables) {
    if (!name[0]) break;
    const std::string listed = qvm::GetField(name);
    for (Row& row : rows)
      if (::strcasecmp(row.name.c_str(), listed.c_str()) == 0) {
        row.checked = true;
        break;
      }
  }
}

bool CPGTablemgrForm::Select(int command) {
  if (command < 33023 || command > 33028) return false;
  // Even commands check and odd ones uncheck. The pairs act on all rows, on tables (kind 0) or on
  // views (kind 1). For example, 33026 gives on false and only 0, which unchecks every table.
  const bool on = (command - 33023) % 2 == 0;
  const int only = command <= 33024 ? -1 : (command <= 33026 ? 0 : 1);
  for (Row& row : rows)
    if (only < 0 || row.kind == only) row.checked = on;
  return true;
}

bool CPGTablemgrForm::NoneChecked() const {
  for (const Row& row : rows)
    if (row.checked) return false;
  return true;
}

bool CPGTablemgrForm::ToTableList(TableList* tables) const {
  // The daemon answers a database it cannot reach, and a peer that refuses the
  // logon, with the same empty listing as an empty database: keep the stored list
  // rather than wipe it because a link was down while the sheet was open.
  if (failed || rows.empty()) return false;
  std::memset(tables, 0, sizeof *tables);
  size_t n = 0;
  for (const Row& row : rows)
    if (row.checked && n < QVDB_MAX_TABLES) acctforms::SetGbk((*tables)[n++], row.name);
  return true;
}

const tagDBTableRule* CPGTablemgrForm::FindRule(const RuleList& rules, const std::string& name) {
  for (const tagDBTableRule& rule : rules) {
    if (!rule.name[0]) break;
    if (SameName(name, qvm::GetField(rule.name).c_str())) return &rule;
  }
  return nullptr;
}

int CPGTablemgrForm::RuleSlot(const RuleList& rules, const std::string& name) {
  // A named rule's slot is its offset from the array start. Otherwise the first empty slot is the
  // end of the packed run.
  if (const tagDBTableRule* found = FindRule(rules, name)) return static_cast<int>(found - rules);
  for (int i = 0; i < QVDB_MAX_RULES; ++i)
    if (!rules[i].name[0]) return i;
  return -1;
}

void CPGTablemgrForm::DropIfEmpty(RuleList* rules, int slot) {
  if (slot >= 0 && slot < QVDB_MAX_RULES && AllZero((*rules)[slot])) RemoveAt(rules, slot);
}

void CPGTablemgrForm::PruneRules(RuleList* rules) const {
  // i only advances when the rule stays, because RemoveAt moves the next rule into slot i.
  for (int i = 0; i < QVDB_MAX_RULES && (*rules)[i].name[0];) {
    const std::string name = qvm::GetField((*rules)[i].name);
    bool listed = false;
    for (const Row& row : rows) listed = listed || SameName(row.name, name.c_str());
    if (listed)
      ++i;
    else
      RemoveAt(rules, i);
  }
}

std::string CPGTablemgrForm::FieldsText(const tagDBTableRule& rule) {
  const std::string fields = qvm::GetField(rule.columns);
  // With no comma, find gives npos and substr keeps the whole text.
  return fields.substr(0, fields.find(','));
}

std::string CPGTablemgrForm::PeriodsText(const tagDBTableRule& rule) {
  std::string text;
  for (const tagDataPeriod& p : rule.period) {
    // A period with start and end both zero ends the list, even if later entries are set.
    if (p.start == 0 && p.end == 0) break;
    char part[48];
    std::snprintf(part, sizeof part, "[%d-%d:%d]", static_cast<int>(p.start), static_cast<int>(p.end),
                  static_cast<int>(p.interval));
    text += part;
  }
  return text;
}

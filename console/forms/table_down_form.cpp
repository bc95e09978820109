/*
 * Converts between a stored table download rule, made of fixed-size GBK text fields and a period
 * array, and an editable form that holds UTF-8 texts, one row per column and a list of time
 * windows. FromRecord builds rows from the daemon's column list and then applies the stored
 * '|'-separated field list. In that list a leading ',' marks a key entry and any plain entry
 * switches fieldMode to 1. ToRecord runs Validate, rebuilds the list with BuildFieldList and
 * writes every text into the form's own rule copy before copying it whole into the caller's slot,
 * so a refusal leaves the slot as it was. Window edits change only that copy, and the window list
 * ends at the first period equal to a value-initialized one.
 */
#include "conforms/table_down_form.h"

#include <cstdio>
#include <cstring>

#include "concore/column_types.h"
#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "concore/text_boundary.h"
#include "conforms/rule_times.h"
#include "qvmemory/gbk_text.h"

namespace {

// ReadFieldList cuts each entry to at most this many bytes, at a GBK character boundary, before it
// looks for the leading ','.
constexpr size_t kEntryBytes = 63;

// Bytes 0x81 to 0xFE start a two-byte GBK character, so GbkEqualNoCase compares the byte after
// such a byte exactly instead of folding it as a letter.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Strips spaces, tabs, CR and LF from both ends; "  ab \n" gives "ab", and an all-blank text gives
// an empty string.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A '|' byte anywhere (a GBK trail byte too) splits the name in the
// daemon's byte-wise reading; a leading ',' turns it into a key entry.
bool Writable(const std::string& name) {
  return !name.empty() && name[0] != ',' && name.find('|') == std::string::npos;
}

// Zero-fills the whole field and then copies the first qvm::CutGbk(gbk, N - 1) bytes, so with a
// cut of at most N - 1 the field keeps a terminating zero and no two-byte character is split.
template <size_t N>
void PutGbk(char (&field)[N], const std::string& gbk) {
  const size_t n = qvm::CutGbk(gbk, N - 1);
  std::memset(field, 0, N);
  std::memcpy(field, gbk.data(), n);
}

// Compares raw bytes with a value-initialized period; WindowCount treats a match as the end of the
// window list.
bool IsZeroWindow(const tagDataPeriod& w) {
  static const tagDataPeriod kZero{};
  return std::memcmp(&w, &kZero, sizeof w) == 0;
}

std::string Hms(int h, int m, int s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

// Splits a decimal hhmmss value, so 235959 gives "23:59:59".
std::string HhmmssText(uint32_t v) { return Hms(static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100), static_cast<int>(v % 100)); }
// Splits a count of seconds, so 3661 gives "01:01:01".
std::string SecondsText(uint32_t v) { return Hms(static_cast<int>(v / 3600), static_cast<int>(v / 60 % 60), static_cast<int>(v % 60)); }

}  // namespace

// Texts of different byte lengths never match. A lead byte that has a following byte is compared
// together with that byte, exactly, and the pair is skipped. Every other byte is compared with
// ASCII 'A'-'Z' folded to lower case, and this includes a lead byte in the last position.
bool GbkEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (IsLead(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

// ",id|name|" gives the key entry "id" and the plain entry "name". Empty entries, as in "a||b",
// are dropped.
std::vector<FieldListEntry> ReadFieldList(std::string_view list) {
  std::vector<FieldListEntry> entries;
  while (!list.empty()) {
    const size_t bar = list.find('|');
    std::string_view entry = list.substr(0, bar);
    // With no '|' left, the rest of the text is taken whole, which ends the loop.
    list.remove_prefix(bar == std::string_view::npos ? list.size() : bar + 1);
    entry = entry.substr(0, qvm::CutGbk(entry, kEntryBytes));
    if (entry.empty()) continue;
    FieldListEntry e;
    e.key = entry[0] == ',';
    e.name.assign(e.key ? entry.substr(1) : entry);
    entries.push_back(std::move(e));
  }
  return entries;
}

CDlgTableDownForm CDlgTableDownForm::FromRecord(const tagDBTableRule& slot, const std::string& tableName,
                                                const std::vector<tagTableStru>* columns, uint8_t dbmsKind) {
  CDlgTableDownForm f;
  f.rule = slot;
  f.table = tableName;
  // Stored fields are read up to the first NUL or the full field width, because a field filled to
  // its end has no terminator.
  f.mappedName = GbkToUtf8(std::string_view(slot.alias, ::strnlen(slot.alias, sizeof slot.alias)));
  f.condition = GbkToUtf8(std::string_view(slot.condition, ::strnlen(slot.condition, sizeof slot.condition)));
  const std::string_view stored(slot.columns, ::strnlen(slot.columns, sizeof slot.columns));
  // Any ',' means the stored list names its keys, so primary columns are then not preselected as
  // keys.
  const bool storedKeys = stored.find(',') != std::string_view::npos;
  if (columns) {
    for (const tagTableStru& c : *columns) {
      TableDownRow row;
      row.name.assign(c.name, ::strnlen(c.name, sizeof c.name));
      row.primary = c.flags & QVDB_COL_PRIMARY;
      row.notNull = row.primary || !(c.flags & QVDB_COL_NULLABLE);
      row.key = row.primary && !storedKeys;
      row.required = row.notNull || (c.flags & QVDB_COL_STAMP);
      // Only a new rule, whose stored list is empty, gets its required columns ticked in advance;
      // stored entries tick rows below.
      row.checked = row.required && stored.empty();
      row.fromTable = true;
      // Kinds 1, 2 and 3 pick the MySQL, Oracle and DB2 type texts; any other value gives the
      // MSSQL text.
      switch (dbmsKind) {
        case 1: ColumnTypeMysql(row.type, c); break;
        case 2: ColumnTypeOracle(row.type, c); break;
        case 3: ColumnTypeDb2(row.type, c); break;
        default: ColumnTypeMssql(row.type, c); break;
      }
      f.rows.push_back(std::move(row));
    }
  }
  for (const FieldListEntry& e : ReadFieldList(stored)) {
    TableDownRow* match = nullptr;
    for (TableDownRow& row : f.rows)
      if (e.key ? GbkEqualNoCase(row.name, e.name) : row.name == e.name) {
        match = &row;
        break;
      }
    // A plain entry sets field mode even when no column matches it.
    if (!e.key) f.fieldMode = 1;
    if (!match) {
      TableDownRow extra;
      // An unmatched entry becomes an extra row. A key entry keeps its ',' in the name, and
      // Writable refuses that name if the row is written.
      extra.name = e.key ? "," + e.name : e.name;
      f.rows.push_back(std::move(extra));
      continue;
    }
    if (e.key)
      match->key = true;
    else
      match->checked = true;
  }
  return f;
}

void CDlgTableDownForm::ToggleKey(size_t row) {
  if (row < rows.size()) rows[row].key = !rows[row].key;
}

void CDlgTableDownForm::CheckAll(bool on) {
  for (TableDownRow& row : rows) row.checked = on;
}

// Field mode 1 writes the ticked names first and refuses an empty choice; keys are appended in
// every mode. Example: in mode 1, "id" (key, ticked) and "name" (ticked) give "id|name|,id|"; mode
// 0 gives only ",id|".
int CDlgTableDownForm::BuildFieldList(std::string* list) {
  list->clear();
  badName.clear();
  if (fieldMode == 1) {
    for (const TableDownRow& row : rows) {
      if (!row.checked) continue;
      if (!Writable(row.name)) return badName = row.name, kTableDownBadName;
      *list += row.name + "|";
    }
    if (list->empty()) return kTableDownNothingChosen;
  }
  for (const TableDownRow& row : rows) {
    if (!row.key) continue;
    if (!Writable(row.name)) return badName = row.name, kTableDownBadName;
    *list += "," + row.name + "|";
  }
  // The list must fit the columns field together with its terminator; otherwise PutGbk would cut
  // it without warning.
  if (list->size() > sizeof rule.columns - 1) return kTableDownTooLong;
  return kTableDownOk;
}

int CDlgTableDownForm::Validate() {
  std::string gbk;
  // Only whether the conversion succeeds matters here; the converted text is thrown away.
  if (!Utf8ToGbk(Trimmed(mappedName), &gbk) || !Utf8ToGbk(Trimmed(condition), &gbk)) return kTableDownBadText;
  std::string list;
  return BuildFieldList(&list);
}

int CDlgTableDownForm::ToRecord(tagDBTableRule* slot) {
  // ToRecord writes nothing until Validate has passed, so the conversions and the list rebuilt
  // below cannot fail and their results go unchecked.
  const int refusal = Validate();
  if (refusal != kTableDownOk) return refusal;
  std::string list, alias, cond;
  BuildFieldList(&list);
  Utf8ToGbk(Trimmed(mappedName), &alias);
  Utf8ToGbk(Trimmed(condition), &cond);
  PutGbk(rule.name, table);
  PutGbk(rule.alias, alias);
  PutGbk(rule.columns, list);
  PutGbk(rule.condition, cond);
  *slot = rule;
  return kTableDownOk;
}

size_t CDlgTableDownForm::WindowCount() const {
  size_t n = 0;
  while (n < kTableRuleWindows && !IsZeroWindow(rule.period[n])) ++n;
  return n;
}

// The new window goes into the first zero slot; the call returns false once all kTableRuleWindows
// slots are used.
bool CDlgTableDownForm::AddWindow(const tagDataPeriod& window) {
  const size_t n = WindowCount();
  if (n >= kTableRuleWindows) return false;
  rule.period[n] = window;
  return true;
}

void CDlgTableDownForm::ReplaceWindow(size_t index, const tagDataPeriod& window) {
  // An index outside the counted windows is ignored.
  if (index < WindowCount()) rule.period[index] = window;
}

void CDlgTableDownForm::DeleteWindow(size_t index) {
  const size_t n = WindowCount();
  if (index >= n) return;
  // Every later period moves down one place, and then the slots from n - 1 to the end are cleared.
  // With n = 3, deleting 0 moves periods 1 and 2 to 0 and 1 and clears slot 2.
  for (size_t i = index; i + 1 < kTableRuleWindows; ++i) rule.period[i] = rule.period[i + 1];
  for (size_t i = n - 1; i < kTableRuleWindows; ++i) rule.period[i] = tagDataPeriod{};
}

std::vector<std::string> WindowCells(const tagDataPeriod& w) {
  return {LangCached().week[WeekdayEntry(w.weekday)], HhmmssText(w.start), HhmmssText(w.end),
          SecondsText(w.interval)};
}

// The interval is shown as raw seconds, unlike WindowCells: start 0, end 235959 and interval 3661
// give " [00:00:00-23:59:59 3661]?" after deleteText.
std::string WindowDeleteQuestion(const std::string& deleteText, const tagDataPeriod& w) {
  return deleteText + " [" + HhmmssText(w.start) + "-" + HhmmssText(w.end) + " " + std::to_string(w.interval) +
         "]?";
}

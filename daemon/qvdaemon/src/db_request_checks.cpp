/*
 * Validates a database client's request before it reaches the database or the file system.
 * ResolveTable maps a requested name through the account's table list, using RuleNamed to find
 * each listed table's rule and any alias. TakeClientTable bounds the description's counts, ends
 * every name inside its field, then adds or retypes the gather column. The other functions check
 * names, lengths, offsets and row counts with 64-bit arithmetic so no sum or product wraps, and
 * turn a stored condition into a term that can be appended.
 */
#include "db_request_checks.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "qvdbctrl/column_types.h"
#include "qvfile/safe_name.h"
#include "qvmemory/fields.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"

namespace qvd {

namespace {

// The row limit of the stamp-range statement (TOP / FETCH FIRST take a signed 32-bit count).
constexpr uint64_t kMaxRangeRows = INT32_MAX;

// The rule that names a table: the first (up to the first empty name) whose name equals it.
const tagDBTableRule* RuleNamed(const tagAccountDBService& a, const char* name) {
  for (const tagDBTableRule& r : a.rules) {
    // Rules are read in order, and the first empty name ends the list, so any entries after it are
    // ignored.
    if (!r.name[0]) break;
    if (strncasecmp(r.name, name, sizeof r.name) == 0) return &r;
  }
  return nullptr;
}

}  // namespace

bool SafeTableFileName(const char* name, size_t size) {
  const size_t length = ::strnlen(name, size);
  // Requiring length < size means the buffer holds a terminator. ':' is refused on top of the
  // safe-name check.
  return length > 0 && length < size && QVFIsSafeName(name, size) && !std::memchr(name, ':', length);
}

bool ResolveTable(const tagAccountDBService& a, const char* requested, char (&real)[64],
                  const tagDBTableRule** rule, char (*shown)[64]) {
  for (const auto& listed : a.tables) {
    // Empty table slots are skipped, not treated as the end of the list as empty rules are.
    if (!listed[0]) continue;
    const tagDBTableRule* r = RuleNamed(a, listed);
    // An aliased table is matched only by its alias, so asking for its listed name finds nothing.
    const char* name = r && r->alias[0] ? r->alias : listed;
    if (strncasecmp(name, requested, 64) != 0) continue;
    qvm::SetField(real, std::string_view(r ? r->name : listed, ::strnlen(r ? r->name : listed, 64)));
    if (shown) qvm::SetField(*shown, std::string_view(name, ::strnlen(name, 64)));
    *rule = r;
    return true;
  }
  return false;
}

bool TakeClientTable(tagTableCheck& c, size_t received, const char* gatherColumn) {
  // The size is checked before any field is read, and the counts are bounded, so the loops below
  // stay within the arrays.
  if (received < sizeof c || c.columnCount > kQVDBMaxColumns || c.indexCount > kQVDBMaxIndexes) return false;
  qvm::TerminateField(c.stampColumn);
  qvm::TerminateField(c.forcedIndex);
  for (uint32_t i = 0; i < c.columnCount; ++i) qvm::TerminateField(c.columns[i].name);
  for (uint32_t i = 0; i < c.indexCount; ++i) {
    qvm::TerminateField(c.indexes[i].name);
    for (auto& column : c.indexes[i].columns) qvm::TerminateField(column);
  }
  if (!gatherColumn) return true;
  uint32_t i = 0;
  while (i < c.columnCount && strncasecmp(c.columns[i].name, gatherColumn, 64) != 0) ++i;
  if (i == c.columnCount) {
    // A missing gather column takes the next free slot, zeroed first; a full table has no room for
    // it.
    if (c.columnCount >= kQVDBMaxColumns) return false;
    std::memset(&c.columns[i], 0, sizeof c.columns[i]);
    qvm::SetField(c.columns[i].name, gatherColumn);
    ++c.columnCount;
  }
  // The gather column is forced to an integer primary key even when the client described it
  // otherwise.
  c.columns[i].type = QVDB_COL_INT;
  c.columns[i].flags |= QVDB_COL_PRIMARY;
  return true;
}

uint32_t CachePiece(uint32_t offset, uint32_t length, uint64_t size, uint32_t* n, uint32_t* last) {
  *n = *last = 0;
  // An offset equal to the size is allowed. With size 100 and offset 100, n is 0 and last is 1;
  // with offset 90, n is at most 10 and last is 1 only when all 10 fit.
  if (offset > size) return 302;
  *n = static_cast<uint32_t>(std::min<uint64_t>(std::min(length, kQVDBCachePiece), size - offset));
  *last = uint64_t{offset} + *n == size ? 1 : 0;
  return 0;
}

// For example, 8388607 rows x 256 = 2147483392 fits, while 8388608 x 256 = 2^31 exceeds INT32_MAX.
bool RangeRowsFit(uint32_t blockRows) { return uint64_t{blockRows} * kQVDBRangeBlocks <= kMaxRangeRows; }

bool InsertLengthMatches(uint64_t received, uint32_t streamLength) {
  return received == sizeof(tagDBInsertHead) + uint64_t{streamLength} + 1;
}

std::string ConditionAsAnd(const char* condition) {
  const std::string text = condition ? condition : "";
  // "WHERE x" and "AND x" both become " AND x", any other text becomes " AND (x)", and null or
  // empty gives "". The prefix match is case-sensitive.
  if (text.rfind("WHERE ", 0) == 0) return " AND " + text.substr(6);
  if (text.rfind("AND ", 0) == 0) return " " + text;
  return text.empty() ? std::string() : " AND (" + text + ")";
}

const char* InsertFormRefusal(const tagDBInsertHead& head, int streamFields) {
  if (!(head.flags & QVD_INSERT_REPLACE)) return nullptr;
  // The stamp field must index one of the stream's fields, so a stream with no fields always
  // refuses a replace.
  if (streamFields <= 0 || head.stampField >= streamFields) return "the stamp column is none of the stream's columns";
  if (head.from > head.to) return "the range to replace ends before it starts";
  return nullptr;
}

}  // namespace qvd

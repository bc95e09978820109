/*
 * Records, per account and table name, the tick of the last successful check in a process-wide
 * vector that one mutex guards. A failure stores tick 0, which QVDTableLastCheck also returns for
 * a pair never recorded, so callers cannot tell the two apart. Entries are only added or updated,
 * never removed.
 */
#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "db_client_state.h"
#include "qvmemory/fields.h"

namespace {

struct TableState {
  uint32_t accountId;
  char table[64];
  uint32_t tick;
};

std::mutex g_lock;
std::vector<TableState> g_states;

// Linear scan; the caller must hold g_lock. Names compare case-insensitively, so "Users" and
// "users" share one entry.
TableState* FindLocked(uint32_t accountId, const char* table) {
  for (TableState& s : g_states)
    if (s.accountId == accountId && strncasecmp(s.table, table, sizeof s.table) == 0) return &s;
  return nullptr;
}

void Set(uint32_t accountId, const char* table, uint32_t tick) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (TableState* s = FindLocked(accountId, table)) {
    s->tick = tick;
    return;
  }
  TableState s{accountId, {}, tick};
  qvm::SetField(s.table, table);
  g_states.push_back(s);
}

}  // namespace

namespace qvd {

void QVDTableFailed(uint32_t accountId, const char* table) { Set(accountId, table, 0); }

void QVDTableChecked(uint32_t accountId, const char* table, uint32_t tick) { Set(accountId, table, tick); }

uint32_t QVDTableLastCheck(uint32_t accountId, const char* table) {
  std::lock_guard<std::mutex> hold(g_lock);
  const TableState* s = FindLocked(accountId, table);
  return s ? s->tick : 0;
}

}  // namespace qvd

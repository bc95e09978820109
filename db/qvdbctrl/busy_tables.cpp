/*
 * Keeps one process-wide list of busy marks, one per table of a database connection, so callers
 * can claim a table, test the claim and drop it. A mark is a key text built from the connection
 * kind, server, database or owner, and the table name. Keys compare without letter case, so
 * "tw_alter" and "TW_ALTER" are the same mark. All three calls hold the one mutex while they
 * search or change the list.
 */
#include "qvdbctrl/busy_tables.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "qvmemory/fields.h"

namespace {

// snprintf cuts longer keys, so two tables whose keys differ only past 255 characters share one
// mark.
constexpr size_t kKeyMax = 255;

struct BusyRegistry {
  std::mutex lock;
  std::vector<std::string> keys;  // insertion order
};

// Lives from library load to unload, with every mark still in it.
BusyRegistry g_busy;

// A null table gives an empty name. A DSN connection gives "server.table" whatever its kind; a
// MySQL connection to server s and database d gives "M.s.d.t" for table t.
std::string KeyOf(const tagDBConnInfo* info, const char* table) {
  std::string server = qvm::GetField(info->server), database = qvm::GetField(info->database),
              owner = qvm::GetField(info->owner);
  const char* name = table ? table : "";
  char key[kKeyMax + 1];
  if (info->flags & QV_DBFLAG_DSN)
    std::snprintf(key, sizeof key, "%s.%s", server.c_str(), name);
  else if (info->kind == QV_DBMS_MYSQL)
    std::snprintf(key, sizeof key, "M.%s.%s.%s", server.c_str(), database.c_str(), name);
  else if (info->kind == QV_DBMS_ORACLE)
    std::snprintf(key, sizeof key, "O.%s.%s.%s", server.c_str(), owner.c_str(), name);
  else if (info->kind == QV_DBMS_DB2)
    std::snprintf(key, sizeof key, "I.%s.%s.%s", server.c_str(), owner.c_str(), name);
  else
    std::snprintf(key, sizeof key, "D.%s.%s.%s", server.c_str(), database.c_str(), name);
  return key;
}

std::vector<std::string>::iterator FindKey(const std::string& key) {
  return std::find_if(g_busy.keys.begin(), g_busy.keys.end(),
                      [&](const std::string& k) { return ::strcasecmp(k.c_str(), key.c_str()) == 0; });
}

}  // namespace

int QVDBSetBusy(tagDBConnInfo* info, const char* table) {
  if (!info) return 1;
  std::string key = KeyOf(info, table);
  std::lock_guard<std::mutex> hold(g_busy.lock);
  // 0 tells the caller the mark was already held; 1 means it is held now.
  if (FindKey(key) != g_busy.keys.end()) return 0;
  try {
    g_busy.keys.push_back(std::move(key));
  } catch (const std::bad_alloc&) {
    // No mark without memory; the caller goes on as if marked.
  }
  return 1;
}

void QVDBResetBusy(tagDBConnInfo* info, const char* table) {
  if (!info) return;
  std::string key = KeyOf(info, table);
  std::lock_guard<std::mutex> hold(g_busy.lock);
  auto it = FindKey(key);
  if (it != g_busy.keys.end()) g_busy.keys.erase(it);
}

int QVDBCheckBusy(tagDBConnInfo* info, const char* table) {
  // Without connection info, no table counts as busy.
  if (!info) return 0;
  std::string key = KeyOf(info, table);
  std::lock_guard<std::mutex> hold(g_busy.lock);
  return FindKey(key) != g_busy.keys.end() ? 1 : 0;
}

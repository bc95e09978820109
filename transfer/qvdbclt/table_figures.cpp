/*
 * Keeps, for each account and table name, the bytes of a tagTableInfo from peerRows to its end,
 * and writes them back on request. Keep adds or overwrites the pair's copy, and Restore fills a
 * caller's info or returns false when the pair was never kept. Both share one list under one
 * mutex, and match names without regard to case.
 */
#include "qvdbclt/table_figures.h"

#include <strings.h>

#include <cstring>
#include <forward_list>
#include <mutex>
#include <string>

namespace {

// Only the bytes from peerRows onward are kept, so a restore leaves every earlier field of the
// caller's info as it was.
constexpr size_t kFiguresOffset = offsetof(tagTableInfo, peerRows);
constexpr size_t kFiguresSize = sizeof(tagTableInfo) - kFiguresOffset;

struct Figures {
  uint32_t accountId;
  std::string table;
  unsigned char figures[kFiguresSize];
};

struct FiguresList {
  std::mutex lock;
  std::forward_list<Figures> list;  // newest pair first
};

FiguresList& List() {
  static FiguresList list;  // freed when the library unloads
  return list;
}

// A null table becomes an empty name, and names are cut to 67 characters, so two names that agree
// in those characters share one entry.
std::string Cut(const char* table) { return std::string(table ? table : "", table ? ::strnlen(table, 67) : 0); }

Figures* Find(FiguresList& l, uint32_t id, const std::string& table) {
  for (Figures& f : l.list)
    if (f.accountId == id && ::strcasecmp(f.table.c_str(), table.c_str()) == 0) return &f;
  return nullptr;
}

}  // namespace

void QVDBKeepTableFigures(uint32_t accountId, const char* table, const tagTableInfo& info) {
  FiguresList& l = List();
  std::string name = Cut(table);
  std::lock_guard<std::mutex> hold(l.lock);
  Figures* f = Find(l, accountId, name);
  if (!f) {
    // A new pair starts with zeroed figures, which the copy below then fills.
    l.list.push_front(Figures{accountId, name, {}});
    f = &l.list.front();
  }
  std::memcpy(f->figures, reinterpret_cast<const unsigned char*>(&info) + kFiguresOffset, kFiguresSize);
}

bool QVDBRestoreTableFigures(uint32_t accountId, const char* table, tagTableInfo* info) {
  FiguresList& l = List();
  std::string name = Cut(table);
  std::lock_guard<std::mutex> hold(l.lock);
  Figures* f = Find(l, accountId, name);
  if (!f) return false;
  std::memcpy(reinterpret_cast<unsigned char*>(info) + kFiguresOffset, f->figures, kFiguresSize);
  return true;
}

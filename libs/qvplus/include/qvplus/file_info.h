// QVPFileInfo: access counts per path and per day, kept as a tree of path
// parts (each with the key of its account or domain) and written to one file
// per day: "<folder><yyyymmdd>.log", one line per node, depth first:
// "key|depth|count|hhmmss|name\r\n" (count only for nodes without children).
// A path that begins with '/' has the top node "/". Names are compared without
// regard to case. Thread-safe: one lock guards the tree.
#pragma once
#include <cstddef>
#include <mutex>
#include <string_view>

struct QVPFileNode;

class QVPFileInfo {
 public:
  QVPFileInfo() = default;
  ~QVPFileInfo();
  QVPFileInfo(const QVPFileInfo&) = delete;
  QVPFileInfo& operator=(const QVPFileInfo&) = delete;

  void Release();
  // Frees the tree and, when it was not empty, marks it changed.
  void Emypt();
  // Adds add to the count of every part along path and sets their tick (0 = now).
  void UpdateInfo(unsigned long key, const char* path, unsigned long tick, unsigned long add, int markChanged);
  // The last part's tick and count; 0 and 0 when a part is missing.
  void GetInfo(unsigned long key, const char* path, unsigned long* tick, unsigned long* count);
  // Once the tree has been marked changed, rewrites the file (path formatted
  // printf-style) with every node; the mark stays. 1 when the file holds the tree.
  int Save(const char* fileFormat, ...) __attribute__((format(printf, 2, 3)));
  // Adds the day file of date in folder (counts only when withCounts is non-zero),
  // not marking the tree changed. 1 when the file could be read.
  int LoadInfo(const char* folder, unsigned long date, int withCounts);

  bool Changed() const;

 private:
  void FreeLocked();
  void UpdateLocked(unsigned long key, const char* path, unsigned long tick, unsigned long add);

  mutable std::mutex lock_;
  QVPFileNode* root_ = nullptr;
  bool changed_ = false;
};

namespace qvplus {

// One line of a statistics day file, as read back.
struct FileInfoLine {
  unsigned long key = 0;
  unsigned long depth = 0;
  unsigned long count = 0;
  unsigned long time = 0;  // hhmmss
  char name[260] = {};
};

// Reads one line (without its line end); false for lines that are skipped.
bool ParseFileInfoLine(std::string_view line, FileInfoLine* out);

}  // namespace qvplus

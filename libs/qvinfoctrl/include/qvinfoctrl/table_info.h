// IQVTableInfo: per account and per table, how often a table was transferred
// and how much moved, day by day. Today's figures are kept in memory and
// written to one file per day, "<folder><yyyymmdd>.log"; the files of the last
// year are kept loaded for range queries. "Today" is this library's clock copy
// (schedule_checks.h), so a new day starts at the first SaveInfo after the
// daemon's main loop has handed over the new date.
// Thread-safe: one lock guards all lists (file reading and writing included).
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/table_state.h"

#pragma pack(push, 1)
//   0 table[64]   64 count1   68 count2   72 id   76 lastReport
//  80 lastMoved   84 total1   92 total2   100 total3   108 total4  (116)
struct tagTBRPTInfo {
  char table[64];
  uint32_t count1;      // reports or completed runs
  uint32_t count2;      // seconds or other units of the reporter
  uint32_t id;          // account id
  uint32_t lastReport;  // TMTick
  uint32_t lastMoved;   // TMTick of the last report that moved data, 0 when none did
  uint64_t total1;
  uint64_t total2;
  uint64_t total3;
  uint64_t total4;
};

//  0 kind (5 database service, else database client)   4 id   8 firstDate   12 lastDate  (16)
struct tagReqTableInfo {
  uint32_t kind;
  uint32_t id;
  uint32_t firstDate;  // yyyymmdd
  uint32_t lastDate;
};
#pragma pack(pop)
static_assert(sizeof(tagTBRPTInfo) == 116);
static_assert(offsetof(tagTBRPTInfo, total1) == 84);
static_assert(sizeof(tagReqTableInfo) == 16);

class IQVTableInfo {
 public:
  IQVTableInfo();
  ~IQVTableInfo();
  IQVTableInfo(const IQVTableInfo&) = delete;
  IQVTableInfo& operator=(const IQVTableInfo&) = delete;

  // The statistics folder (ending in '/'), formatted printf-style by the owner.
  void SetInfoPath(const char* folderFormat, ...) __attribute__((format(printf, 2, 3)));
  // Reloads today's file and the earlier day files of the last year; deletes
  // empty day files.
  void LoadInfo();
  // Writes today's file when today's figures changed; when the clock copy's
  // date has moved on, reloads so that the new day starts with a new list.
  // 1 when nothing was left unwritten.
  int SaveInfo();

  // The database service's report. Ignored for an empty id, an empty name, or
  // a name that the day file could not hold (':', '|' or a line break).
  void ReportInfo(const char* table, unsigned long id, unsigned long count1, unsigned long count2,
                  unsigned long tick, uint64_t total1, uint64_t total2, uint64_t total3, uint64_t total4);
  // The database client's report from its table state: adds what changed
  // since last (seconds; inserted, bytes, deleted and updated rows as totals 1
  // to 4), one completed run when finished; then last becomes now. Without
  // finished, an unchanged state adds nothing. A counter that went down was
  // restarted and counts from zero.
  void ReportInfo(unsigned long id, tagTableInfo* now, tagTableInfo* last, int finished);

  // The last report tick of the table, from today or the newest earlier day; 0 when never.
  unsigned long GetLastAccess(unsigned long id, const char* table);
  // Per table of the account, the sum of the days firstDate to lastDate, in
  // name order, in a new array (free it with ReleaseInfo). The number of rows.
  unsigned long GetInfo(unsigned long id, unsigned long firstDate, unsigned long lastDate, tagTBRPTInfo** out);
  static void ReleaseInfo(tagTBRPTInfo** array);

  struct State;

 private:
  State* state_;
};

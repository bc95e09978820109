// Every page's record-to-row mapping over arbitrary reply bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "concore/reply_readers.h"
#include "pageforms/fileinfo_form.h"
#include "pageforms/logview_form.h"
#include "pageforms/online_form.h"
#include "pageforms/stats_form.h"
#include "pageforms/usercfg_form.h"

// Every reader gets the same bytes as one reply and parses them independently; each result is then
// run through the form code that turns it into rows or cells.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ReplyView r{reinterpret_cast<const char*>(data), size};
  // These texts are static so that they are not rebuilt for each input; the cell builders need
  // arrays of exactly these sizes.
  static const std::string modes[4] = {"a", "b", "c", "d"}, types[3] = {"m", "w", "e"};
  static std::string sources[11];
  tagOnlineHead head;
  for (const tagOnlineInfo& o : ReadOnlineList(r, &head))
    for (int p = kFtpOnline; p <= kDbcOnline; ++p) OnlineRowCells(static_cast<OnlinePageKind>(p), o);
  // The status record is copied out only when enough bytes exist, which also avoids reading a
  // possibly unaligned record in place.
  if (r.Has(0, sizeof(tagSysStatus))) {
    tagSysStatus s;
    std::memcpy(&s, data, sizeof s);
    StatusGridCells(s, "off", "on");
  }
  UserListCache cache;
  const auto users = ReadUserList(r);
  cache.Update(users, 0);
  for (const tagUserList& u : cache.Rows())
    for (int k = 0; k < kUserKinds; ++k) UserRowCells(k, u, modes);
  CPGLogviewForm log;
  LogFilter filter;
  // With firstDate 0 and lastDate at its maximum, the inclusive date range admits every entry.
  filter.lastDate = UINT32_MAX;
  log.Apply(0, ReadLogList(r), filter);
  for (size_t i = 0; i < log.EntryCount(); ++i) LogEntryCells(log.Entry(i), types, sources);
  // "/a/" is not the root, so the parent entry is built and formatted as well.
  for (const FileEntry& e : FolderEntries(ReadListing(r), "/a/")) FileEntryCells(e);
  for (const tagTotalInfo& t : ReadTotalList(r)) TotalInfoCells(5, t);
  for (const tagTBRPTInfo& t : ReadTableReports(r)) TableInfoCells(t);
  TransInfoRows(ReadTransDays(r));
  DbcTableRows tables;
  for (const tagTableInfo& t : ReadDbcTableList(r)) TableStatusCells(t, "x");
  tables.Apply(ReadDbcTableList(r));
  AccountItems(ReadUserListEx(r), "all", -1, true);
  return 0;
}

// Readers of the list replies: each yields copies of the fixed records that
// arrived whole, never more than the count the reply announces, never past the
// bytes received, and with their text fields terminated inside their width.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "concore/srv_connect.h"
#include "qvdbplus/table_stru.h"
#include "qvftpsrv/ftp_records.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/fields.h"
#include "qvplus/dir_listing.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"
#include "qvrecords/table_state.h"

namespace concore {

// Rows of a reply that holds a u32 count at countOffset and the rows from
// rowsOffset on; maxRows caps the count further.
template <class Row>
std::vector<Row> ReadCountedRows(const ReplyView& reply, size_t countOffset, size_t rowsOffset,
                                 uint32_t maxRows = UINT32_MAX) {
  std::vector<Row> rows;
  if (!reply.Has(countOffset, 4) || !reply.Has(rowsOffset, 0)) return rows;
  uint32_t count;
  std::memcpy(&count, reply.data + countOffset, 4);
  if (count > maxRows) count = maxRows;
  qvm::BodyReader reader(reply.data + rowsOffset, reply.size - rowsOffset);
  for (uint32_t i = 0; i < count && reader.Remaining() >= sizeof(Row); ++i) {
    rows.emplace_back();
    reader.Read(&rows.back());
  }
  return rows;
}

}  // namespace concore

// 2031 and 2032.
std::vector<tagUserList> ReadUserList(const ReplyView& reply);
std::vector<tagUserListEx> ReadUserListEx(const ReplyView& reply);
// 3023: the head (running, count, changes) and the rows.
std::vector<tagOnlineInfo> ReadOnlineList(const ReplyView& reply, tagOnlineHead* head);
// 2011.
std::vector<tagQvpLogInfo> ReadLogList(const ReplyView& reply);
// 2022.
std::vector<tagTotalInfo> ReadTotalList(const ReplyView& reply);
// 2021: up to 30 days.
std::vector<tagTransDayInfo> ReadTransDays(const ReplyView& reply);
// 3111: the head and up to 64 domains.
std::vector<tagFtpDomain> ReadDomainList(const ReplyView& reply, tagDomainListHead* head);
// 3603.
std::vector<tagTableInfo> ReadDbcTableList(const ReplyView& reply);
// 3603's texts of the failed tables behind the rows, by row: one text per row
// of the reply (empty where none came). A daemon that sends none gives all empty.
std::vector<std::string> ReadDbcTableFailures(const ReplyView& reply);
// 3402.
std::vector<tagTBRPTInfo> ReadTableReports(const ReplyView& reply);
// 2003 and 2004: listing records, each a tagQVPListHead and a name ended by a
// '\\' that is not the trail byte of a GBK character. A record cut short or a
// name without its end ends the listing.
struct ListingEntry {
  tagQVPListHead head;
  std::string name;  // GBK
};
std::vector<ListingEntry> ReadListing(const ReplyView& reply);
// 3554: result, count, column records.
std::vector<tagTableStru> ReadTableColumns(const ReplyView& reply, uint32_t* result);

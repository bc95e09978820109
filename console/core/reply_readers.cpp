/*
 * Turns raw daemon replies into vectors of fixed-layout records for the console's lists and
 * tables. Most readers hand the reply to ReadCountedRows with the offsets to read from. They then
 * pass the copied rows through Fixed, which ends their text fields with TerminateText before any
 * caller sees them. Readers that also fill a head struct zero it first, so a reply too short for
 * the head leaves it all zeros.
 */
#include "concore/reply_readers.h"

#include "qvdbplus/table_stru.h"
#include "qvfile/safe_name.h"
#include "qvftpsrv/ftp_records.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/table_info.h"
#include "qvmemory/gbk_text.h"
#include "qvplus/online.h"
#include "qvplus/trans_stats.h"
#include "qvrecords/table_state.h"

using concore::ReadCountedRows;

namespace {
// Takes the rows by value, applies fix to each one in place and returns them, so each reader can
// copy and post-process in one expression.
template <class Row, class Fix>
std::vector<Row> Fixed(std::vector<Row> rows, Fix fix) {
  for (Row& r : rows) fix(r);
  return rows;
}
}  // namespace

std::vector<tagUserList> ReadUserList(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagUserList>(reply, 0, 4), [](tagUserList& r) {
    qvm::TerminateText(r.account);
    qvm::TerminateText(r.kindText);
    qvm::TerminateText(r.user);
    qvm::TerminateText(r.memo);
  });
}

std::vector<tagUserListEx> ReadUserListEx(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagUserListEx>(reply, 0, 4), [](tagUserListEx& r) { qvm::TerminateText(r.account); });
}

std::vector<tagOnlineInfo> ReadOnlineList(const ReplyView& reply, tagOnlineHead* head) {
  if (head) *head = {};
  if (head && reply.Has(0, sizeof *head)) std::memcpy(head, reply.data, sizeof *head);
  // The head fills the front of this reply, so offset 4 and the head's size are passed instead of
  // the 0 and 4 the other readers use.
  return Fixed(ReadCountedRows<tagOnlineInfo>(reply, 4, sizeof(tagOnlineHead)), [](tagOnlineInfo& r) {
    qvm::TerminateText(r.user);
    qvm::TerminateText(r.client);
    qvm::TerminateText(r.current);
    qvm::TerminateText(r.remark);
  });
}

std::vector<tagQvpLogInfo> ReadLogList(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagQvpLogInfo>(reply, 0, 4), [](tagQvpLogInfo& r) {
    qvm::TerminateText(r.who);
    qvm::TerminateText(r.text);
  });
}

std::vector<tagTotalInfo> ReadTotalList(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagTotalInfo>(reply, 0, 4), [](tagTotalInfo& r) { qvm::TerminateText(r.name); });
}

std::vector<tagTransDayInfo> ReadTransDays(const ReplyView& reply) {
  std::vector<tagTransDayInfo> days;
  if (!reply) return days;
  qvm::BodyReader reader(reply.data, reply.size);
  // Reads at most QVP_TRANS_DAYS records and stops early once less than one whole record remains,
  // so a partial tail is dropped.
  for (int i = 0; i < QVP_TRANS_DAYS && reader.Remaining() >= sizeof(tagTransDayInfo); ++i) {
    days.emplace_back();
    reader.Read(&days.back());
  }
  return days;
}

std::vector<tagFtpDomain> ReadDomainList(const ReplyView& reply, tagDomainListHead* head) {
  if (head) *head = {};
  if (head && reply.Has(0, sizeof *head)) std::memcpy(head, reply.data, sizeof *head);
  return Fixed(ReadCountedRows<tagFtpDomain>(reply, 0, sizeof(tagDomainListHead), 64),
               [](tagFtpDomain& r) { qvm::TerminateText(r.name); });
}

std::vector<tagTableInfo> ReadDbcTableList(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagTableInfo>(reply, 0, 4), [](tagTableInfo& r) { qvm::TerminateText(r.name); });
}

std::vector<std::string> ReadDbcTableFailures(const ReplyView& reply) {
  const size_t rows = ReadDbcTableList(reply).size();
  std::vector<std::string> texts(rows);
  // The failure rows follow the count word and the table rows: with 3 tables, tail is 4 + 3 *
  // sizeof(tagTableInfo). An index at or past rows is ignored, and a table with no failure keeps
  // an empty text.
  const size_t tail = 4 + rows * sizeof(tagTableInfo);
  for (const tagTableFailure& f : ReadCountedRows<tagTableFailure>(reply, tail, tail + 4))
    if (f.index < rows) texts[f.index] = qvm::GetField(f.text);
  return texts;
}

std::vector<tagTBRPTInfo> ReadTableReports(const ReplyView& reply) {
  return Fixed(ReadCountedRows<tagTBRPTInfo>(reply, 0, 4), [](tagTBRPTInfo& r) { qvm::TerminateText(r.table); });
}

std::vector<tagTableStru> ReadTableColumns(const ReplyView& reply, uint32_t* result) {
  if (result) *result = reply.Word(0);
  return Fixed(ReadCountedRows<tagTableStru>(reply, 4, 8, kQVDBMaxColumns),
               [](tagTableStru& r) { qvm::TerminateText(r.name); });
}

std::vector<ListingEntry> ReadListing(const ReplyView& reply) {
  std::vector<ListingEntry> entries;
  if (!reply) return entries;
  qvm::BodyReader reader(reply.data, reply.size);
  ListingEntry e;
  // Each entry is a fixed head followed by a name that ends in a backslash, and Skip passes over
  // the name and that backslash. A name with no backslash ends the list, and that last entry is
  // dropped.
  while (reader.Read(&e.head)) {
    const char* name = reply.data + reader.Offset();
    const size_t rest = reader.Remaining();
    const size_t end = QVFFindBackslash(std::string_view(name, rest));
    if (end == std::string_view::npos) break;
    e.name.assign(name, end);
    reader.Skip(end + 1);
    entries.push_back(e);
  }
  return entries;
}

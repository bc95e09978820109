/*
 * Parses a table-list reply: a 4-byte result word, then counted 77-byte rows read from offset 4
 * and capped at kMaxAccountTables, each name forced to be terminated. When the reply is shorter
 * than 4 bytes, the result is UINT32_MAX and no rows are returned.
 */
#include "acctforms/account_tables_reader.h"

#include <cstring>

#include "concore/reply_readers.h"
#include "qvmemory/gbk_text.h"

namespace acctforms {

std::vector<tagAccountTableRow> ReadAccountTables(const ReplyView& reply, uint32_t* result) {
  static_assert(sizeof(tagAccountTableRow) == 77);
  *result = UINT32_MAX;
  if (!reply.Has(0, 4)) return {};
  std::memcpy(result, reply.data, 4);
  std::vector<tagAccountTableRow> rows = concore::ReadCountedRows<tagAccountTableRow>(reply, 4, 8, kMaxAccountTables);
  // Terminating each name keeps an unterminated name from running past its field when read as
  // text.
  for (tagAccountTableRow& row : rows) qvm::TerminateText(row.name);
  return rows;
}

}  // namespace acctforms

// The 3401 reply: a result word and the tables of the database the request
// described, 77-byte rows in the daemon's order. Only rows that arrived whole
// are read, never more than 2048, and each name ends inside its 64 bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "concore/srv_connect.h"
#include "qvrecords/db_command_records.h"

namespace acctforms {

constexpr uint32_t kMaxAccountTables = 2048;

// result is set to the reply's word, or to UINT32_MAX when not even the head arrived.
std::vector<tagAccountTableRow> ReadAccountTables(const ReplyView& reply, uint32_t* result);

}  // namespace acctforms

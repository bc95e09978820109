#include "write_reach.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace qvd {

namespace {

std::string Outside(int64_t rows) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%" PRId64 " rows lie outside the rows this account may write: nothing of the batch is stored", rows);
  return text;
}

}  // namespace

WriteReach::WriteReach(IQVDBCtrl& db, const char* table, std::string condition)
    : db_(db), table_(table ? table : ""), condition_(std::move(condition)) {}

std::string WriteReach::Judge(IQVDBRecords& records, unsigned long stampType) {
  counting_ = false;
  if (condition_.empty() || records.RecordCount() == 0) return std::string();
  int64_t outside = 0;
  if (db_.CountRowsOutside(table_.c_str(), records, stampType, condition_.c_str(), &outside))
    return outside > 0 ? Outside(outside) : std::string();
  // Only a transaction can undo a store whose rows turn out to lie outside.
  if (!db_.Connection()->KeepsTransactions(table_.c_str()))
    return "the rows cannot be held to this account's condition on a table without transactions: nothing of the "
           "batch is stored";
  counting_ = true;
  return std::string();
}

std::string WriteReach::Before() {
  before_ = db_.CountTableOutside(table_.c_str(), condition_.c_str());
  if (before_ < 0) return std::string("the rows outside this account's condition cannot be counted: ") + db_.GetError();
  return std::string();
}

std::string WriteReach::After() {
  // Inside the transaction only rows within the condition are deleted or
  // updated by key: a count that grew is rows this batch stored outside it.
  const int64_t after = db_.CountTableOutside(table_.c_str(), condition_.c_str());
  if (after < 0) return std::string("the rows outside this account's condition cannot be counted: ") + db_.GetError();
  return after > before_ ? Outside(after - before_) : std::string();
}

}  // namespace qvd

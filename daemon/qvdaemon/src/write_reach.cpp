/*
 * Holds a batch of database writes to the rows an account may write, and builds the insert
 * command's reply. WriteReach keeps places_, the stream place of each row still in records. When
 * IQVDBCtrl::JudgeRows names rows by their index in records, Leave can drop them and note their
 * stream places in refused_. Judge starts each batch afresh; JudgeStored drops further rows with
 * the same bookkeeping.
 */
#include "write_reach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "qvrecords/db_command_records.h"

namespace qvd {

WriteReach::WriteReach(IQVDBCtrl& db, const char* table, std::string condition)
    : db_(db), table_(table ? table : ""), condition_(std::move(condition)) {}

std::string WriteReach::Judge(IQVDBRecords& records, unsigned long stampType, bool inWork) {
  refused_.clear();
  way_ = QVDBJudgeWay{};
  way_.transactional = inWork;
  places_.clear();
  // A negative record count gives no places.
  for (size_t at = 0; at < static_cast<size_t>(std::max(0, records.RecordCount())); ++at) places_.push_back(at);
  if (condition_.empty() || records.RecordCount() == 0) return std::string();
  std::vector<size_t> outside;
  // JudgeRows fills outside, and way_ tells whether stored rows must be judged later. On failure
  // way_.stored is cleared, so JudgesStored reads false.
  if (!db_.JudgeRows(table_.c_str(), records, stampType, condition_.c_str(), &outside, &way_)) {
    way_.stored = false;
    return std::string("the rows cannot be held to this account's condition: nothing of the batch is stored: ") +
           db_.GetError();
  }
  Leave(records, outside);
  return std::string();
}

std::string WriteReach::JudgeStored(IQVDBRecords& records, unsigned long stampType, bool* found) {
  *found = false;
  if (!way_.stored || records.RecordCount() == 0) return std::string();
  std::vector<size_t> outside;
  if (!db_.JudgeRows(table_.c_str(), records, stampType, condition_.c_str(), &outside, &way_))
    return std::string("the rows stored cannot be held to this account's condition: nothing of the batch is stored: ") +
           db_.GetError();
  *found = !outside.empty();
  Leave(records, outside);
  return std::string();
}

// Suppose places_ is {0,1,3,4} and outside is {2,2,7}. Outside becomes {2}, since 7 is past the
// four rows. Stream place 3 goes to refused_, places_ becomes {0,1,4}, and record 2 is dropped.
void WriteReach::Leave(IQVDBRecords& records, std::vector<size_t> outside) {
  std::sort(outside.begin(), outside.end());
  outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
  while (!outside.empty() && outside.back() >= places_.size()) outside.pop_back();
  if (outside.empty()) return;
  std::vector<size_t> kept;
  size_t next = 0;
  for (size_t at = 0; at < places_.size(); ++at) {
    if (next < outside.size() && outside[next] == at) {
      refused_.push_back(places_[at]);
      ++next;
    } else {
      kept.push_back(places_[at]);
    }
  }
  places_.swap(kept);
  std::sort(refused_.begin(), refused_.end());
  // records gets the cleaned, sorted indices, the same ones taken out of places_, so the two stay
  // in step.
  records.DropRows(outside);
}

std::string WriteReach::RefusedWords(bool noneStored) const {
  if (refused_.empty()) return std::string();
  char text[160];
  std::snprintf(text, sizeof text, "%zu rows lie outside the rows this account may write: %s", refused_.size(),
                noneStored ? "nothing of the batch is stored" : "they are not stored");
  return text;
}

std::vector<char> InsertReply(uint32_t result, uint32_t stored, const std::vector<size_t>& refused, bool list,
                              const std::string& words) {
  std::vector<char> out;
  if (list) {
    tagDBRowsRefusedReply head{};
    head.result = result;
    head.stored = stored;
    head.refused = static_cast<uint32_t>(refused.size());
    // Only the first kQVDBRefusalList places follow the head, while refused still carries the full
    // count.
    head.listed = static_cast<uint32_t>(std::min<size_t>(refused.size(), kQVDBRefusalList));
    out.resize(sizeof head + head.listed * sizeof(uint32_t));
    std::memcpy(out.data(), &head, sizeof head);
    for (uint32_t i = 0; i < head.listed; ++i) {
      const uint32_t at = static_cast<uint32_t>(refused[i]);
      std::memcpy(out.data() + sizeof head + i * sizeof at, &at, sizeof at);
    }
  } else {
    const tagDBRowsReply head{result, stored};
    out.resize(sizeof head);
    std::memcpy(out.data(), &head, sizeof head);
  }
  if (!words.empty()) {
    const size_t at = out.size();
    out.resize(at + kQVDBFailureText, '\0');
    // The text takes at most kQVDBFailureText - 1 bytes of the zero-filled field, so it always
    // ends in a zero byte.
    std::strncpy(out.data() + at, words.c_str(), kQVDBFailureText - 1);
  }
  return out;
}

}  // namespace qvd

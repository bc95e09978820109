/*
 * Collects and filters the log page's entries. NextSequence gives the sequence number to ask the
 * daemon for, and goes back to 0 whenever the connection, kind or domain differs from the previous
 * call. Apply then merges the reply: a reply from 0 replaces everything held, and any other reply
 * is appended. While merging, it gathers the distinct owners and numbers for the filter lists and
 * returns the indices of the new rows that pass the filter. Filtered reruns a filter over all held
 * entries, and the remaining functions turn the gathered values into list items and cells.
 */
#include "pageforms/logview_form.h"

#include <algorithm>
#include <cstdio>

#include "qvmemory/fields.h"
#include "shellcore/report_compare.h"

// Type and source 0 mean "any" and are compared with image + 1 and event + 1, so list index 1
// matches image or event 0. An empty owner or a negative number also means "any"; owners match
// without regard to case.
bool LogFilter::Accepts(const tagQvpLogInfo& e) const {
  if (e.date < firstDate || e.date > lastDate) return false;
  if (type > 0 && type != LogEntryImage(e) + 1) return false;
  if (source > 0 && source != e.event + 1) return false;
  if (!owner.empty() && ReportNoCaseCompare(owner, qvm::GetField(e.who)) != 0) return false;
  if (number >= 0 && number != static_cast<int64_t>(e.value)) return false;
  return true;
}

// The first call, or a change of connection, kind or domain, restarts at 0. Otherwise it returns
// the value Apply left in next_, one past the highest sequence seen.
uint32_t CPGLogviewForm::NextSequence(const void* connection, uint32_t kind, uint32_t domain) {
  if (!asked_ || connection != connection_ || kind != kind_ || domain != domain_) next_ = 0;
  asked_ = true;
  connection_ = connection;
  kind_ = kind;
  domain_ = domain;
  return next_;
}

CPGLogviewForm::Applied CPGLogviewForm::Apply(uint32_t from, const std::vector<tagQvpLogInfo>& records,
                                              const LogFilter& filter) {
  Applied out;
  out.fromScratch = from == 0;
  if (out.fromScratch) {
    entries_.clear();
    owners_.clear();
    numbers_.clear();
  }
  // The index where this reply's entries begin, so an appended reply filters only its own rows.
  const size_t first = entries_.size();
  uint32_t highest = 0;
  for (tagQvpLogInfo e : records) {
    // Types above 2 are stored as 2, so every held entry has type 0, 1 or 2.
    if (e.type > 2) e.type = 2;
    const uint32_t sequence = e.sequence, value = e.value;  // packed fields: no references
    highest = std::max(highest, sequence);
    entries_.push_back(e);
    const std::string who = qvm::GetField(e.who);
    // A new owner goes to the front, so the most recently seen owner comes first. Case-insensitive
    // matching keeps only the first spelling of a name.
    if (std::none_of(owners_.begin(), owners_.end(),
                     [&](const std::string& o) { return ReportNoCaseCompare(o, who) == 0; }))
      owners_.insert(owners_.begin(), who);
    // Numbers are compared exactly and also put at the front when new.
    if (std::find(numbers_.begin(), numbers_.end(), value) == numbers_.end())
      numbers_.insert(numbers_.begin(), value);
  }
  for (size_t i = out.fromScratch ? 0 : first; i < entries_.size(); ++i)
    if (entries_[i].sequence >= from && filter.Accepts(entries_[i])) out.rows.push_back(i);
  // next_ only grows, and an empty reply leaves it unchanged. For example, highest sequence 41
  // with next_ 30 gives 42.
  if (!records.empty()) next_ = std::max(next_, highest + 1);
  out.fullPage = records.size() == kLogPage;
  return out;
}

std::vector<size_t> CPGLogviewForm::Filtered(const LogFilter& filter, uint32_t from) const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].sequence >= from && filter.Accepts(entries_[i])) rows.push_back(i);
  return rows;
}

// The first item, with value -1, is the "any owner" choice; every owner item gets 0.
std::vector<AccountItem> LogOwnerItems(const std::string& ownerText, const std::vector<std::string>& owners) {
  std::vector<AccountItem> items = {{ownerText, -1}};
  for (const std::string& o : owners) items.push_back({o, 0});
  return items;
}

std::vector<AccountItem> LogNumberItems(const std::vector<uint32_t>& numbers) {
  std::vector<AccountItem> items = {{"# -----", -1}};
  // The text shows the number as signed, so 0xFFFFFFFF reads "# -1", but the item keeps the
  // unsigned value.
  for (uint32_t n : numbers) items.push_back({"# " + std::to_string(static_cast<int32_t>(n)), n});
  return items;
}

// Falls back to index 0, the "any" item, when no text matches.
int ItemIndexByText(const std::vector<AccountItem>& items, const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].text == text) return static_cast<int>(i);
  return 0;
}

std::vector<std::string> LogEntryCells(const tagQvpLogInfo& e, const std::string (&typeTexts)[3],
                                       const std::string (&sourceTexts)[11]) {
  char date[32], time[32], number[24];
  std::snprintf(date, sizeof date, "%u-%02u-%02u", e.date / 10000, e.date / 100 % 100, e.date % 100);
  // Time is HHMMSS in one integer: 93005 gives "09:30:05". An event above 10 leaves the source
  // cell empty.
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", e.time / 10000, e.time / 100 % 100, e.time % 100);
  std::snprintf(number, sizeof number, "# %d", static_cast<int32_t>(e.value));
  return {typeTexts[LogEntryImage(e)], date, time, e.event <= 10 ? sourceTexts[e.event] : std::string(),
          qvm::GetField(e.who), number, qvm::GetField(e.text)};
}

const std::vector<PageColumn>& LogColumns() {
  static const std::vector<PageColumn> columns = {{"TYPE", 0, 70},  {"DATE", 1, 72},  {"TIME", 1, 60},
                                                  {"SOURCE", 1, 80}, {"OWNER", 1, 90}, {"NUMBER", 1, 60},
                                                  {"TEXT", 0, 180}};
  return columns;
}

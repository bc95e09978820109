// The log view's form: every entry read so far, the owners and numbers seen,
// the local filters, which entries a fetch shows, and the cells of an entry.
// The page asks 2011 from NextSequence() and hands each reply to Apply.
// Texts are GBK.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pageforms/fileinfo_form.h"
#include "qvinfoctrl/log_ctrl.h"

constexpr uint32_t kLogPage = 500;

struct LogFilter {
  int type = 0;       // list index: 0 every type, else type + 1
  int source = 0;     // list index: 0 every source, else source code + 1
  std::string owner;  // empty: every owner (compared without regard to case)
  int64_t number = -1;  // -1: every number
  uint32_t firstDate = 0, lastDate = 0;  // YYYYMMDD, inclusive
  bool Accepts(const tagQvpLogInfo& e) const;
};

class CPGLogviewForm {
 public:
  // The first sequence of the next request: 0 again when the connection, the
  // kind or the domain changed since the last request.
  uint32_t NextSequence(const void* connection, uint32_t kind, uint32_t domain);
  // Back to sequence 0 (reload, clean, language change).
  void Restart() { next_ = 0; }

  struct Applied {
    bool fromScratch = false;       // the list is emptied before rows are inserted
    std::vector<size_t> rows;       // entry indexes, each inserted as row 0 in order
    bool fullPage = false;          // the next page waits: fetch again at once
  };
  // A reply to the request that started at `from`.
  Applied Apply(uint32_t from, const std::vector<tagQvpLogInfo>& records, const LogFilter& filter);
  // Every entry from sequence `from` on that the filter accepts, oldest first.
  std::vector<size_t> Filtered(const LogFilter& filter, uint32_t from = 0) const;

  const tagQvpLogInfo& Entry(size_t i) const { return entries_[i]; }
  size_t EntryCount() const { return entries_.size(); }
  const std::vector<std::string>& Owners() const { return owners_; }  // newest first
  const std::vector<uint32_t>& Numbers() const { return numbers_; }   // newest first
  uint32_t Next() const { return next_; }

 private:
  uint32_t next_ = 0;
  const void* connection_ = nullptr;
  uint32_t kind_ = 0, domain_ = 0;
  bool asked_ = false;
  std::vector<tagQvpLogInfo> entries_;
  std::vector<std::string> owners_;
  std::vector<uint32_t> numbers_;
};

// The owner filter's items (item 0 the owner text carrying -1) and the number
// filter's (item 0 "# -----" carrying -1, then "# %d" carrying the number).
std::vector<AccountItem> LogOwnerItems(const std::string& ownerText, const std::vector<std::string>& owners);
std::vector<AccountItem> LogNumberItems(const std::vector<uint32_t>& numbers);
// The index whose text equals text, else 0.
int ItemIndexByText(const std::vector<AccountItem>& items, const std::string& text);

// typeTexts: types 0 to 2; sourceTexts: codes 0 to 10.
std::vector<std::string> LogEntryCells(const tagQvpLogInfo& e, const std::string (&typeTexts)[3],
                                       const std::string (&sourceTexts)[11]);
inline int LogEntryImage(const tagQvpLogInfo& e) { return e.type > 2 ? 2 : e.type; }
const std::vector<PageColumn>& LogColumns();

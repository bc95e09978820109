// The rule list pages' family: one model over a fixed array of rule records
// of an account, driven by a table per page (limit, own copy or in place,
// where Add puts a rule, whether Delete asks, whether the order matters, the
// language section and the columns). The list shows the rules up to the first
// empty one; the array stays packed. Rules merged in from a group or domain
// (origin not 0) are shown coloured and never changed, deleted or moved. Texts
// are GBK, as the report list holds them. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"
#include "qvrecords/schedule_rules.h"

struct RuleListColumn {
  int width;
  int align;  // 0 left, 1 centre, 2 right
  const char* title;  // before the language texts are set
};

struct RuleFamily {
  const char* page;
  size_t limit;
  bool ownCopy;     // the page edits a copy and writes it back on OK
  bool addFirst;    // Add puts the new rule first (else after the last)
  bool asksDelete;  // Delete asks the operator first
  bool ordered;     // the order is the rules' meaning: no header sorting, Move Up/Down
  const char* section;
  int menuId;
  int modifyIcon;
  const char* dialogKeyPrefix;
  std::vector<RuleListColumn> columns;
};

const RuleFamily& IPConfigFamily();
const RuleFamily& NetspeedFamily();
const RuleFamily& NetcardsFamily();
const RuleFamily& FreqCfgFamily();
const RuleFamily& FilemaskFamily();
const RuleFamily& AutodelFamily();

// The commands of the page's buttons and menu.
enum RuleCommand : int {
  kRuleAdd = 1039,
  kRuleDelete = 1040,
  kRuleModify = 1041,
  kRuleMoveUp = 1060,
  kRuleMoveDown = 1061,
  kRuleExport = 1065,
  kRuleRefresh = 32772,
};
// The page's menu commands, in menu order.
std::vector<int> RuleMenuCommands(const RuleFamily& family);

// Colours are 0x00BBGGRR words; -1 the list's own.
struct RuleRowView {
  std::vector<std::string> cells;
  int image = 0;
  int64_t textColour = -1, bkColour = -1;
};

template <class R>
class CRuleList {
 public:
  // rules: the account's array of capacity records. A file-mask list whose
  // first mask is empty gets the catch-all mask there.
  CRuleList(const RuleFamily& family, R* rules, size_t capacity);
  const RuleFamily& Family() const { return family_; }

  size_t Count() const;
  const R& Rule(size_t index) const { return rules_[index]; }
  bool Inherited(size_t index) const;
  // Where the new rule's row went, or -1 when the list is full.
  int Add(const R& rule);
  // False (nothing changed) outside the list or for an inherited rule.
  bool Replace(size_t index, const R& rule);
  bool Delete(size_t index);
  bool MoveUp(size_t index);
  bool MoveDown(size_t index);
  // An own copy goes back into the account's array, without the inherited rules.
  void Commit();

  RuleRowView Row(size_t index) const;
  // The question Delete asks (empty for pages that do not ask).
  std::string DeleteQuestion(size_t index) const;
  std::vector<std::string> Titles() const;

 private:
  const RuleFamily& family_;
  R* target_;
  size_t capacity_;
  std::vector<R> copy_;
  R* rules_;
};

// The catch-all mask a file-mask list starts with.
tagFileMask CatchAllMask();
// Whether a rule counts as empty (the end of the list).
bool IsEmptyRule(const tagIPAccess& r);
bool IsEmptyRule(const tagNetSpeed& r);
bool IsEmptyRule(const tagNetcardAccess& r);
bool IsEmptyRule(const tagDataPeriod& r);
bool IsEmptyRule(const tagFileMask& r);
bool IsEmptyRule(const tagAutoDelInfo& r);

extern template class CRuleList<tagIPAccess>;
extern template class CRuleList<tagNetSpeed>;
extern template class CRuleList<tagNetcardAccess>;
extern template class CRuleList<tagDataPeriod>;
extern template class CRuleList<tagFileMask>;
extern template class CRuleList<tagAutoDelInfo>;

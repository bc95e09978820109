/*
 * Implements the rule-list pages: the six family tables, the cells and delete question each record
 * type shows, and CRuleList's edits on a packed array. Overloads of Origin, Cells and Question are
 * chosen by record type. Template fallbacks cover types with no origin and no question. CRuleList
 * works on the account's array or on its own copy, as the family says. Add, Replace, Delete and
 * the moves change only that working array, and Commit copies an own copy back. The list ends at
 * the first record IsEmptyRule accepts.
 */
#include "conforms/rule_list.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "concore/console_helpers.h"
#include "concore/lang_table.h"
#include "conforms/access_forms.h"
#include "conforms/mask_forms.h"
#include "conforms/rule_times.h"
#include "conforms/table_down_form.h"
#include "qvinfoctrl/ip_rule_text.h"

namespace {

template <class R>
bool AllZero(const R& r) {
  // Compares every byte, padding included, with a value-initialised record that is built once per
  // type.
  static const R kZero{};
  return std::memcmp(&r, &kZero, sizeof r) == 0;
}

// HHMMSS digits to text: 93005 gives "09:30:05".
std::string Hhmmss(uint32_t v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100),
                static_cast<int>(v % 100));
  return buf;
}

// Seconds to text, with no wrap at 24 hours: 3725 gives "01:02:05" and 90000 gives "25:00:00".
std::string Seconds(uint32_t v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(v / 3600), static_cast<int>(v / 60 % 60),
                static_cast<int>(v % 60));
  return buf;
}

// table_string week1..week8 by weekday; above 7 the first.
const std::string& WeekText(uint32_t weekday) { return LangCached().week[weekday <= 7 ? weekday : 0]; }

std::string Text(const RuleFamily& f, const char* key, const char* fallback) {
  // Looks the key up in the family's language section. When the key is absent, the built-in text
  // is used.
  const std::string* t = LangTable().Find(f.section, key);
  return t ? *t : fallback;
}

std::string SizeText(uint32_t flags, uint32_t s1, uint32_t s2, const char* rangeFormat) {
  char buf[64];
  // The first of MIN, MAX and RANGE that is set decides, in the same order as SizeEntryOf. With a
  // range, 100 and 500 give "[100,500]" under the mask page's format.
  if (flags & QV_MASK_SIZE_MIN)
    std::snprintf(buf, sizeof buf, ">= %u", s1);
  else if (flags & QV_MASK_SIZE_MAX)
    std::snprintf(buf, sizeof buf, "<= %u", s1);
  else if (flags & QV_MASK_SIZE_RANGE)
    std::snprintf(buf, sizeof buf, rangeFormat, s1, s2);
  else
    return "*";
  return buf;
}

template <size_t N>
std::string Field(const char (&f)[N]) {
  return std::string(f, ::strnlen(f, N));
}

std::string LowAddress(const tagIPAccess& r) {
  std::string s;
  // Joins the four low parts with dots. Each part is read up to its NUL, at most 4 bytes.
  for (int i = 0; i < 4; ++i) {
    if (i) s += '.';
    s += std::string(r.low[i], ::strnlen(r.low[i], 4));
  }
  return s;
}

std::string AllowText(const RuleFamily& f, const tagIPAccess& r) {
  return r.allow ? Text(f, "type1", "Access Alowed") : Text(f, "type2", "Access Forbided");
}

std::string CardText(const uint8_t (&c)[6]) {
  char buf[32];
  // The six card bytes as upper-case hex pairs joined by '-'.
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", c[0], c[1], c[2], c[3], c[4], c[5]);
  return buf;
}

// Per record: origin, cells, image of column 0, the delete question's bracket.
int Origin(const tagIPAccess& r) { return r.origin; }
int Origin(const tagNetSpeed& r) { return r.origin; }
// Record types with no overload above get 0, so their rules never count as inherited.
template <class R>
int Origin(const R&) { return 0; }

RuleRowView Cells(const RuleFamily& f, const tagIPAccess& r) {
  std::string address;
  // The address stays empty when the first low part begins with NUL. A session limit of 0 shows as
  // dashes. The image is 0 for an allowing rule and 1 for a forbidding one.
  if (r.low[0][0]) address = qvinfo::FormatIPRuleAddress(r);
  return {{AllowText(f, r), WeekText(r.weekday), Hhmmss(r.start), Hhmmss(r.end),
           r.sessionLimit ? FormatLargeNumber(r.sessionLimit) : "------", address},
          r.allow ? 0 : 1};
}

RuleRowView Cells(const RuleFamily&, const tagNetSpeed& r) {
  return {{WeekText(r.weekday), Hhmmss(r.start), Hhmmss(r.end), FormatLargeNumber(r.upSpeed),
           FormatLargeNumber(r.downSpeed)},
          0};
}

RuleRowView Cells(const RuleFamily&, const tagNetcardAccess& r) {
  return {{WeekText(r.weekday), Hhmmss(r.start), Hhmmss(r.end), CardText(r.card)}, 0};
}

RuleRowView Cells(const RuleFamily&, const tagDataPeriod& r) {
  return {{WeekText(r.weekday), Hhmmss(r.start), Hhmmss(r.end), Seconds(r.interval), std::to_string(r.threads)},
          0};
}

RuleRowView Cells(const RuleFamily& f, const tagFileMask& m) {
  const bool exclude = m.flags & QV_MASK_EXCLUDE;
  // Uses the same precedence as CDlgFilemaskForm: not-read gives 3, not-write gives 2, otherwise
  // 1. The value minus one indexes typeCtrl.
  const int object = (m.flags & QV_MASK_NOT_READ) ? 3 : (m.flags & QV_MASK_NOT_WRITE) ? 2 : 1;
  return {{exclude ? Text(f, "pgtype2", "exclude") : Text(f, "pgtype1", "include"),
           LangCached().typeCtrl[object - 1], Field(m.pattern), SizeText(m.flags, m.size1, m.size2, "[%u,%u]"),
           DateRuleText(m.flags, m.date1, m.date2, m.days)},
          exclude ? 1 : 0};
}

RuleRowView Cells(const RuleFamily& f, const tagAutoDelInfo& r) {
  const bool remote = r.flags & QV_DEL_REMOTE;
  // The image is 0 for remote deletion and 1 for local deletion.
  return {{remote ? Text(f, "pgdest2", "remote") : Text(f, "pgdest1", "local"),
           (r.flags & QV_DEL_AFTER) ? Text(f, "pgmethod2", "after") : Text(f, "pgmethod1", "before"),
           WeekText(r.weekday), Hhmmss(r.start) + "-" + Hhmmss(r.end),
           SizeText(r.flags, r.size1, r.size2, "[ %u , %u ]"), DateRuleText(r.flags, r.date1, r.date2, r.days),
           Field(r.pattern)},
          remote ? 0 : 1};
}

std::string Question(const RuleFamily& f, const tagIPAccess& r) {
  // The question shows only the low address parts, not the formatted rule address the row shows.
  return LangCached().deleteText + " [" + LowAddress(r) + " " + Hhmmss(r.start) + "-" + Hhmmss(r.end) + " " +
         AllowText(f, r) + "]?";
}
std::string Question(const RuleFamily&, const tagNetcardAccess& r) {
  return LangCached().deleteText + " [" + CardText(r.card) + "]?";
}
std::string Question(const RuleFamily&, const tagDataPeriod& r) {
  // Transfer windows share the table-download dialog's question text.
  return WindowDeleteQuestion(LangCached().deleteText, r);
}
// Families that ask before deleting (IP, card and period) all have an overload above. The others
// set asksDelete false and never get here.
template <class R>
std::string Question(const RuleFamily&, const R&) {
  return {};
}

// Values follow RuleFamily's field order. Each column title is the fallback for the section's list
// key with the same number, list1 upward.
const RuleFamily kIPConfig{"CPGIPConfig", 64, true, true, true, true, "config_ipaccess", 254, 188, "item",
                           {{60, 0, "TYPE"}, {102, 0, "FREQUENCY"}, {60, 0, "START"}, {60, 0, "END"},
                            {60, 2, "MAX"}, {192, 0, "IP ADDRESS"}}};
const RuleFamily kNetspeed{"CPGNetspeed", 64, true, true, false, true, "config_netspeed", 255, 194, "item",
                           {{112, 0, "FREQUENCY"}, {60, 0, "START"}, {60, 0, "END"}, {86, 2, "UP(K/S)"},
                            {86, 2, "DN(K/S)"}}};
// Network cards are edited in place, new ones are appended, Delete asks first and the order does
// not matter.
const RuleFamily kNetcards{"CPGNetcards", 64, false, false, true, false, "config_netcard", 256, 217, "item",
                           {{112, 0, "FREQUENCY"}, {80, 0, "START"}, {80, 0, "END"}, {132, 0, "NETCARD ID"}}};
const RuleFamily kFreqCfg{"CPGFreqCfg", 16, true, true, true, true, "config_period", 257, 227, "pageitem",
                          {{112, 0, "FREQUENCY"}, {76, 1, "START"}, {76, 1, "END"}, {72, 1, "PERIOD"},
                           {70, 2, "THREAD"}}};
const RuleFamily kFilemask{"CPGFilemask", 8, false, true, false, true, "config_filemask", 258, 247, "pgitem",
                           {{72, 0, "TYPE"}, {70, 0, "OBJECT"}, {90, 0, "MASK"}, {80, 2, "SIZE"},
                            {90, 0, "MODIFIED"}}};
const RuleFamily kAutodel{"CPGAutodel", 8, false, false, false, false, "config_autodel", 283, 263, "item",
                          {{80, 0, "DEST"}, {80, 0, "METHOD"}, {132, 0, "FREQUENCY"}, {114, 0, "SECTION"},
                           {100, 0, "SIZE"}, {120, 0, "MODIFIED"}, {100, 0, "MASK"}}};

}  // namespace

const RuleFamily& IPConfigFamily() { return kIPConfig; }
const RuleFamily& NetspeedFamily() { return kNetspeed; }
const RuleFamily& NetcardsFamily() { return kNetcards; }
const RuleFamily& FreqCfgFamily() { return kFreqCfg; }
const RuleFamily& FilemaskFamily() { return kFilemask; }
const RuleFamily& AutodelFamily() { return kAutodel; }

// An ordered family gets Add, Modify, Delete, Move Up, Move Down, Export and Refresh. An unordered
// family gets the same without the two moves.
std::vector<int> RuleMenuCommands(const RuleFamily& f) {
  std::vector<int> ids{kRuleAdd, kRuleModify, kRuleDelete};
  if (f.ordered) ids.insert(ids.end(), {kRuleMoveUp, kRuleMoveDown});
  ids.insert(ids.end(), {kRuleExport, kRuleRefresh});
  return ids;
}

tagFileMask CatchAllMask() { return NewFileMask(); }

bool IsEmptyRule(const tagIPAccess& r) { return AllZero(r); }
bool IsEmptyRule(const tagNetSpeed& r) { return AllZero(r); }
bool IsEmptyRule(const tagNetcardAccess& r) { return AllZero(r); }
bool IsEmptyRule(const tagDataPeriod& r) { return AllZero(r); }
bool IsEmptyRule(const tagFileMask& r) { return r.flags == 0 && r.pattern[0] == '\0' && r.size1 < 19000101; }
bool IsEmptyRule(const tagAutoDelInfo& r) { return r.flags == 0 || r.pattern[0] == '\0'; }

template <class R>
CRuleList<R>::CRuleList(const RuleFamily& family, R* rules, size_t capacity)
    : family_(family), target_(rules), capacity_(capacity < family.limit ? capacity : family.limit) {
  if constexpr (std::is_same_v<R, tagFileMask>) {
    // The catch-all mask is written into the account's array itself, before any copy is made.
    if (capacity_ > 0 && IsEmptyRule(rules[0])) rules[0] = CatchAllMask();
  }
  if (family_.ownCopy) {
    copy_.assign(rules, rules + capacity_);
    rules_ = copy_.data();
  } else {
    rules_ = rules;
  }
}

template <class R>
size_t CRuleList<R>::Count() const {
  size_t n = 0;
  while (n < capacity_ && !IsEmptyRule(rules_[n])) ++n;
  return n;
}

template <class R>
bool CRuleList<R>::Inherited(size_t index) const {
  // Indexes past the capacity return false rather than being read.
  return index < capacity_ && Origin(rules_[index]) != 0;
}

template <class R>
int CRuleList<R>::Add(const R& rule) {
  const size_t n = Count();
  // The list is full only when every slot up to the capacity holds a rule.
  if (n >= capacity_) return -1;
  if (!family_.addFirst) {
    rules_[n] = rule;
    return static_cast<int>(n);
  }
  // Every slot shifts down by one, dropping the last slot, which is empty because n < capacity.
  // With 3 rules, slots 0 to 2 move to 1 to 3.
  for (size_t i = capacity_ - 1; i > 0; --i) rules_[i] = rules_[i - 1];
  rules_[0] = rule;
  return 0;
}

template <class R>
bool CRuleList<R>::Replace(size_t index, const R& rule) {
  // An index past Count is refused, so Replace cannot fill an empty slot.
  if (index >= Count() || Inherited(index)) return false;
  rules_[index] = rule;
  return true;
}

template <class R>
bool CRuleList<R>::Delete(size_t index) {
  if (index >= Count() || Inherited(index)) return false;
  // Later slots shift up and the last is cleared, which keeps the array packed.
  for (size_t i = index; i + 1 < capacity_; ++i) rules_[i] = rules_[i + 1];
  rules_[capacity_ - 1] = R{};
  return true;
}

template <class R>
bool CRuleList<R>::MoveUp(size_t index) {
  // Refused for unordered families, for the first row, and when either rule of the pair is
  // inherited, so inherited rules keep their places.
  if (!family_.ordered || index == 0 || index >= Count()) return false;
  if (Inherited(index) || Inherited(index - 1)) return false;
  std::swap(rules_[index], rules_[index - 1]);
  return true;
}

template <class R>
bool CRuleList<R>::MoveDown(size_t index) {
  if (!family_.ordered || index + 1 >= Count()) return false;
  if (Inherited(index) || Inherited(index + 1)) return false;
  std::swap(rules_[index], rules_[index + 1]);
  return true;
}

template <class R>
void CRuleList<R>::Commit() {
  if (!family_.ownCopy) return;
  // Inherited rules are the group's or domain's, never the account's own; the
  // own rules stay packed so that none is lost behind a cleared slot.
  size_t out = 0;
  // A working array of own A, inherited B, own C and an empty slot writes A, C and two empty
  // slots.
  for (size_t i = 0; i < capacity_; ++i)
    if (!Inherited(i)) target_[out++] = rules_[i];
  // The remaining slots are cleared, so rules the account had before do not survive past the new
  // ones.
  for (; out < capacity_; ++out) target_[out] = R{};
}

template <class R>
RuleRowView CRuleList<R>::Row(size_t index) const {
  RuleRowView v = Cells(family_, rules_[index]);
  // Origin 1 gets one background and any other non-zero origin gets another; both set the text
  // colour. Records with no origin keep the list's colours.
  if (const int origin = Origin(rules_[index])) {
    v.textColour = 0xFFFFFF;
    v.bkColour = origin == 1 ? 0xFF00FF : 0xFF8080;
  }
  return v;
}

template <class R>
std::string CRuleList<R>::DeleteQuestion(size_t index) const {
  return family_.asksDelete ? Question(family_, rules_[index]) : std::string();
}

template <class R>
std::vector<std::string> CRuleList<R>::Titles() const {
  std::vector<std::string> titles;
  for (size_t i = 0; i < family_.columns.size(); ++i) {
    // Columns are looked up as list1, list2 and so on. A key the section lacks falls back to the
    // column's own title.
    const std::string key = "list" + std::to_string(i + 1);
    titles.push_back(Text(family_, key.c_str(), family_.columns[i].title));
  }
  return titles;
}

// These instantiations are the ones the header declares extern. A new record type needs a line in
// both places.
template class CRuleList<tagIPAccess>;
template class CRuleList<tagNetSpeed>;
template class CRuleList<tagNetcardAccess>;
template class CRuleList<tagDataPeriod>;
template class CRuleList<tagFileMask>;
template class CRuleList<tagAutoDelInfo>;

/*
 * Maps the main view's page slots and tree-node types to pages and tabs. MainViewSlot gives the
 * page and kind held in each slot. NodeTabSet gives a node type's tabs, each binding a rights bit
 * to a slot and an icon. VisibleTabs keeps those tabs whose bit is set in the word TabRightsWord
 * picks. RememberedPages stores, per node type, the chosen slot plus one.
 */
#include "pageforms/mainview_form.h"

#include <cstddef>

// slot must lie in 0..kPageSlots - 1; the table is indexed directly.
const PageSlot& MainViewSlot(int slot) {
  static const PageSlot slots[kPageSlots] = {
      {kPageQorOnline, -1}, {kPageQorCfg, -1},    {kPageUserCfg, 0},    {kPageLogview, 0},
      {kPageFtpdomain, -1}, {kPageFtpOnline, -1}, {kPageUserCfg, 1},    {kPageUserCfg, 2},
      {kPageLogview, 1},    {kPageTotalInfo, 1},  {kPageFileInfo, 1},   {kPageFLSOnline, -1},
      {kPageUserCfg, 3},    {kPageLogview, 3},    {kPageTotalInfo, 3},  {kPageFileInfo, 3},
      {kPageFlcOnline, -1}, {kPageUserCfg, 4},    {kPageLogview, 4},    {kPageTotalInfo, 4},
      {kPageFileInfo, 4},   {kPageDBSOnline, -1}, {kPageUserCfg, 5},    {kPageLogview, 5},
      {kPageTotalInfo, 5},  {kPageTableInfo, 5},  {kPageDBCOnline, -1}, {kPageUserCfg, 6},
      {kPageLogview, 6},    {kPageTotalInfo, 6},  {kPageTableInfo, 6},
  };
  return slots[slot];
}

const TabSet* NodeTabSet(int type) {
  // The four services share a layout: online page, accounts, log, totals, files or tables.
  auto service = [](int word, const char* prefix, int first, int onlineIcon, int lastIcon) {
    return TabSet{word, prefix,
                  {{0, first, onlineIcon}, {1, first + 1, 156}, {2, first + 2, 178}, {3, first + 3, 208},
                   {4, first + 4, lastIcon}}};
  };
  static const TabSet sets[] = {
      {1, "system", {{0, 0, 153}, {2, 1, 176}, {3, 2, 156}, {4, 3, 178}}},
      service(2, "flsrv", 11, 162, 232),
      service(3, "flclt", 16, 165, 232),
      service(4, "dbsrv", 21, 170, 278),
      service(5, "dbclt", 26, 168, 278),
      {6, "ftpdomain", {{0, 4, 273}, {1, 5, 157}, {2, 8, 178}}},
      {0, "ftp", {{0, 5, 157}, {1, 6, 156}, {2, 7, 187}, {3, 8, 178}, {4, 9, 208}, {5, 10, 232}}},
  };
  // Types 0 and 1 have no tabs; type 2 takes sets[0], so set i serves type i + 2.
  if (type < 2 || type >= kViewNodeTypes) return nullptr;
  return &sets[type - 2];
}

std::vector<VisibleTab> VisibleTabs(int type, uint32_t rights) {
  std::vector<VisibleTab> tabs;
  const TabSet* set = NodeTabSet(type);
  if (!set) return tabs;
  for (const TabRow& r : set->rows)
    if (rights & (1u << r.bit)) tabs.push_back({r.slot, r.icon, r.bit + 1});
  return tabs;
}

uint32_t TabRightsWord(int type, const uint32_t (&logonWords)[6], uint32_t domainRights) {
  const TabSet* set = NodeTabSet(type);
  if (!set) return 0;
  // A rightsWord of 0, used only by the last set, takes the domain's rights. Any other value
  // indexes the logon words from 1.
  if (set->rightsWord == 0) return domainRights;
  return logonWords[set->rightsWord - 1];
}

const std::vector<int>& ChildListIcons() {
  static const std::vector<int> icons = {130, 285, 152, 151, 154, 158, 161, 166, 167, 169, 160};
  return icons;
}

int RememberedPages::Select(int type, const std::vector<VisibleTab>& tabs) {
  const TabSet* set = NodeTabSet(type);
  if (!set) return 0;
  // Slots are stored plus one so that 0 means "none chosen yet"; the first visit picks the set's
  // first row. If the remembered tab isn't visible, the first visible tab (index 0) is chosen.
  if (slot_[type] == 0) slot_[type] = set->rows.front().slot + 1;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].slot + 1 == slot_[type]) return static_cast<int>(i);
  return 0;
}

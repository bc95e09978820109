// The main view's form: the 31 page slots and the service kinds they pass,
// the tab set of each node type, which tabs a rights word shows, the page
// remembered per node type and the count pane's source. Thread-safe (tables only).
#pragma once
#include <cstdint>
#include <vector>

// Node types are the server tree's: 0 the root, 1 a registered daemon (both
// show a child list), 2 the daemon's own node, 3 file service, 4 file client,
// 5 database service, 6 database client, 7 FTP service, 8 an FTP domain.
constexpr int kViewNodeTypes = 9;

// The page classes of the slots.
enum PageClass : int {
  kPageQorOnline, kPageQorCfg, kPageUserCfg, kPageLogview, kPageFtpdomain, kPageFtpOnline, kPageTotalInfo,
  kPageFileInfo, kPageFLSOnline, kPageFlcOnline, kPageDBSOnline, kPageTableInfo, kPageDBCOnline,
};
constexpr int kPageSlots = 31;
struct PageSlot {
  PageClass page;
  int kind;  // -1 where the page takes no kind
};
const PageSlot& MainViewSlot(int slot);

struct TabRow {
  int bit;
  int slot;
  int icon;
};
struct TabSet {
  int rightsWord;      // the logon rights word (1-based); 0 for an FTP domain's own word
  const char* prefix;  // "tab_item" key prefix
  std::vector<TabRow> rows;
};
// Types 2 to 8; null for the root and a server (a child list instead).
const TabSet* NodeTabSet(int type);
// The rows whose bit the rights word has, in order; the key number of row r is r + 1.
struct VisibleTab {
  int slot;
  int icon;
  int keyNumber;
};
std::vector<VisibleTab> VisibleTabs(int type, uint32_t rights);
// The rights word a node type's tabs follow: the word of the logon reply the
// tab set names (logonWords[0] is word 1), or for an FTP domain the domain's
// word from the domain list. 0 for types without tabs.
uint32_t TabRightsWord(int type, const uint32_t (&logonWords)[6], uint32_t domainRights);

// The large icons of the child list, in image order.
const std::vector<int>& ChildListIcons();

// The page remembered per node type (slot + 1, 0 none yet) and which tab a
// node's tabs select.
class RememberedPages {
 public:
  // The tab index to select among tabs: the remembered page's, else 0 (and
  // with nothing remembered, the set's first page becomes remembered).
  int Select(int type, const std::vector<VisibleTab>& tabs);
  void Remember(int type, int slot) { slot_[type] = slot + 1; }
  int Remembered(int type) const { return slot_[type] - 1; }

 private:
  int slot_[kViewNodeTypes] = {};
};

/*
 * Fixed tables describe the eleven pages and the three groups. Plain functions convert between bar
 * positions, command ids and page indices, check a page against the logon's rights words, and
 * format the window title. The frame and the view use these instead of keeping any mapping of
 * their own.
 */
#include "qorclient/client_pages.h"

namespace qorclient {

const ClientPage& ClientPageAt(int index) {
  // Columns: group, item key, page class, kind, bar icon, rights word, rights bit. The index is
  // not checked here, so callers must keep it within 0..10.
  static const ClientPage pages[kClientPages] = {
      {0, "item0101", kDbcOnline, 6, 153, 4, 0x01}, {0, "item0102", kUserCfg, 6, 155, 4, 0x02},
      {0, "item0103", kLogview, 6, 157, 4, 0x04},   {0, "item0104", kTotalInfo, 6, 159, 4, 0x08},
      {0, "item0105", kTableInfo, 6, 158, 4, 0x10}, {1, "item0201", kFlcOnline, 4, 160, 2, 0x01},
      {1, "item0202", kUserCfg, 4, 155, 2, 0x02},   {1, "item0203", kLogview, 4, 157, 2, 0x04},
      {1, "item0204", kTotalInfo, 4, 159, 2, 0x08}, {1, "item0205", kFileInfo, 4, 162, 2, 0x10},
      {2, "item0301", kQorCfg, -1, 164, 0, 0x04},
  };
  return pages[index];
}

const ClientGroup& ClientGroupAt(int group) {
  // The groups' bases and counts cover pages 0 to 10 without gaps: 0..4, 5..9 and 10.
  static const ClientGroup groups[kClientGroups] = {{"item1", 154, 0, 5}, {"item2", 161, 5, 5}, {"item3", 163, 10, 1}};
  return groups[group];
}

// For example, group 1 item 3 gives page 8, while group 2 item 1 gives 11, which is past the
// table, so the result is -1.
int PageOfGroupItem(int group, int item) {
  if (group < 0 || group >= kClientGroups || item < 0) return -1;
  const int index = ClientGroupAt(group).base + item;
  return index < kClientPages ? index : -1;
}

// For example, page 9 is in group 1 (base 5), so it is item 4.
int ItemOfPage(int index) { return index - ClientGroupAt(ClientPageAt(index).group).base; }

// Files (32781) and Settings (32780) map to pages 9 and 10, the reverse of their id order. For
// example, 32777 gives 5 + 1 = 6.
int PageOfCommand(int command) {
  if (command >= kCmdDbcFirst && command < kCmdDbcFirst + 5) return command - kCmdDbcFirst;
  if (command >= kCmdFlcFirst && command < kCmdFlcFirst + 4) return 5 + command - kCmdFlcFirst;
  if (command == kCmdFlcFiles) return 9;
  if (command == kCmdSettings) return 10;
  return -1;
}

int CommandOfPage(int index) {
  if (index < 5) return kCmdDbcFirst + index;
  if (index < 9) return kCmdFlcFirst + index - 5;
  return index == 9 ? kCmdFlcFiles : kCmdSettings;
}

// For example, page 6 needs bit 0x02 of word 2, and page 10 needs bit 0x04 of word 0.
bool PageAllowed(int index, const uint32_t (&words)[6]) {
  if (index < 0 || index >= kClientPages) return false;
  const ClientPage& p = ClientPageAt(index);
  return (words[p.rightsWord] & p.rightsBit) != 0;
}

ConsoleIdentity ClientIdentity() {
  // "QOR数据传输客户端" in GBK.
  const std::string chinese = "QOR\xCA\xFD\xBE\xDD\xB4\xAB\xCA\xE4\xBF\xCD\xBB\xA7\xB6\xCB";
  const std::string english = "Talvane Transfer System Client";
  ConsoleIdentity id;
  id.program = "qorclient";
  id.shortcutKey = "qorclt";
  id.shortcutDefault = chinese;
  id.shortcutKeyOther = "qorclte";
  id.shortcutDefaultOther = english;
  id.titleKey = "clttitle";
  id.titleDefault = chinese;
  id.titleKeyOther = "clttitlee";
  id.titleDefaultOther = english;
  id.iconKey = "clticon";
  id.menuSection = "menu_client";
  id.updaterArgs = {"qvupdate", "clt", "qorclient"};
  return id;
}

// For example, T, A and B give "T [A] - [B]".
std::string ClientWindowTitle(const std::string& title, const std::string& group, const std::string& item) {
  return title + " [" + group + "] - [" + item + "]";
}

}  // namespace qorclient

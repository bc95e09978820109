// The transfer-client console's page table and its frame's decisions without
// a display: the eleven pages with their group, item key, page class, service
// kind, bar icon and the logon right each needs; the page a bar choice or a
// page command names; the window title. Tables only; thread-safe.
#pragma once
#include <cstdint>
#include <string>

#include "framecore/console_identity.h"

namespace qorclient {

enum ClientPageClass : int { kDbcOnline, kUserCfg, kLogview, kTotalInfo, kTableInfo, kFlcOnline, kFileInfo, kQorCfg };

constexpr int kClientPages = 11;
constexpr int kClientGroups = 3;

struct ClientPage {
  int group;            // 0 database client, 1 file client, 2 daemon settings
  const char* itemKey;  // "client_main" key of the bar item
  ClientPageClass page;
  int kind;             // service kind given to the page, -1 for none
  int barIcon;          // the bar item's 32x32 icon resource
  int rightsWord;       // index of the logon's rights word (0 daemon .. 4 database client)
  uint32_t rightsBit;   // the bit of that word the page needs
};
const ClientPage& ClientPageAt(int index);

struct ClientGroup {
  const char* key;  // "client_main" key of the group
  int icon;
  int base;         // index of the group's first page
  int items;
};
const ClientGroup& ClientGroupAt(int group);

// The page of item `item` of `group`, or -1 when there is none.
int PageOfGroupItem(int group, int item);
// The item of a page inside its group.
int ItemOfPage(int index);

// Page commands of the menu and toolbar.
enum ClientCommand : int {
  kCmdDbcFirst = 32771,   // 32771 .. 32775: pages 0 .. 4
  kCmdFlcFirst = 32776,   // 32776 .. 32779: pages 5 .. 8
  kCmdSettings = 32780,   // page 10 (toolbar only)
  kCmdFlcFiles = 32781,   // page 9
  kCmdClose = 32782,      // toolbar only
  kCmdLanguageFirst = 33042,
  kCmdExit = 57665,
};
// The page a command selects, -1 for any other command.
int PageOfCommand(int command);
int CommandOfPage(int index);

// True when the logon's rights words (the first six) allow the page; a page
// outside them must send nothing, since the daemon closes a connection that
// asks outside its rights.
bool PageAllowed(int index, const uint32_t (&words)[6]);

// The program's identity: its OEM keys, menu section and updater call.
ConsoleIdentity ClientIdentity();

// "%s [%s] - [%s]": the console's title, the group's and the item's texts.
std::string ClientWindowTitle(const std::string& title, const std::string& group, const std::string& item);

}  // namespace qorclient

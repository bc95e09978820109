// The server tree's decisions without a display: node types and their texts
// and images, node ids, the children a logon allows, the merge of a domain
// list into the tree, the service states, the context menus' greyed items and
// a new registration's values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvrecords/conn_info.h"

enum RootNodeType : uint32_t {
  kNodeRoot = 0,
  kNodeDaemon = 1,
  kNodeSystem = 2,
  kNodeFileService = 3,
  kNodeFileClient = 4,
  kNodeDbService = 5,
  kNodeDbClient = 6,
  kNodeFtpService = 7,
  kNodeFtpDomain = 8,
};

// Images of the tree's image list.
enum RootImage : int {
  kImageRoot = 0,
  kImageDaemonNew = 1,
  kImageDaemonLost = 2,
  kImageDaemonOn = 3,
  kImageDomainRunning = 11,
  kImageDomainStopped = 12,
};
constexpr uint32_t kDomainStateUnknown = 0xFFFFFFFFu;
constexpr uint32_t kServiceBitFile = 0x08;
constexpr uint32_t kServiceBitDb = 0x10;

// The icon resources of the tree's image list, in image order.
const std::vector<int>& TreeImageIcons();
// The image of a node type (types 2 to 7; the daemon's and domain's depend on state).
int TreeImageOf(uint32_t type);
// The "tree_item" key of a node's text: "root", "type1".."type6"; empty for 1 and 8.
std::string TreeTextKey(uint32_t type);

// The child types a logon allows, in order, from the first six rights words.
std::vector<uint32_t> DaemonChildTypes(const uint32_t (&words)[6]);

// 64-bit node id: byte i the 1-based position at level i + 1 (root 0).
uint64_t NodeIdFromPath(const std::vector<int>& positions);
std::vector<int> NodePathFromId(uint64_t id);

// One row of a domain list: id, rights word, state, name (GBK).
struct DomainRow {
  uint32_t id = 0, rights = 0, state = 0;
  std::string name;
};
struct DomainMerge {
  // Per existing child: the list row that renews it, -1 to remove it, -2 for
  // a child beyond the 64 compared (kept as it is).
  std::vector<int> update;
  std::vector<int> add;     // list rows to add, in list order
};
// At most 64 existing children are compared; the others are kept as they are.
DomainMerge MergeDomains(const std::vector<uint32_t>& existingIds, const std::vector<DomainRow>& rows);

// "%s(%s)" of a service node with "status2" when its bit is set, else "status1".
std::string ServiceNodeText(const std::string& typeText, const std::string& status1, const std::string& status2,
                            bool running);

// The context menu of a node: the submenu (-1 none) and the ids to grey.
enum TreeMenuId : int {
  kCmdAddServer = 32771,
  kCmdHelp = 32772,
  kCmdConnect = 33000,
  kCmdEditServer = 33001,
  kCmdDeleteServer = 33002,
  kCmdShutdown = 33003,
  kCmdStartAll = 33014,
  kCmdStopAll = 33015,
  kCmdRestart = 33016,
  kCmdCloseThis = 33017,
  kCmdStart = 33019,
  kCmdStop = 33020,
  kCmdCloseAll = 33021,
};
struct TreeMenu {
  int submenu = -1;  // 0 system, 1 service, 2 client
  std::vector<int> items;
  std::vector<int> disabled;
};
TreeMenu TreeContextMenu(uint32_t type, uint32_t state, bool loggedOn);

// The service-control request (command 1002) of a context menu item on a node.
struct TreeServiceAction {
  bool valid = false;
  uint32_t kind = 0, domain = 0, action = 0;
};
TreeServiceAction TreeServiceCommand(uint32_t type, uint32_t domainId, int command);

// A new registration: port 9981, proxy and SOAP port 80, time-outs 15, 60, 60.
tagNetConnInfo NewRegistration();

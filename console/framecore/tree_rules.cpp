/*
 * Makes the server tree's decisions without any window: each node type's image and text key, child
 * types from rights words, packed node ids, and the merge of a domain list into existing children.
 * It also decides context-menu greying and the service request each item sends. Callers apply the
 * results to the tree.
 */
#include "framecore/tree_rules.h"

#include <algorithm>

const std::vector<int>& TreeImageIcons() {
  // Icon resource ids in image order; the index is the image number.
  static const std::vector<int> icons = {130, 284, 146, 148, 153, 162, 165, 170, 168, 157, 159, 273, 272};
  return icons;
}

int TreeImageOf(uint32_t type) {
  switch (type) {
    case kNodeRoot: return kImageRoot;
    case kNodeDaemon: return kImageDaemonNew;
    case kNodeFtpDomain: return kImageDomainRunning;
    // Types 2 to 7 map to images 4 to 9, and any type past 8 falls back to the root image.
    default: return type <= kNodeFtpService ? static_cast<int>(type) + 2 : kImageRoot;
  }
}

std::string TreeTextKey(uint32_t type) {
  if (type == kNodeRoot) return "root";
  // Keys are numbered one below the type, so system (2) is "type1" and FTP service (7) is "type6".
  // Daemon and domain get no key.
  if (type >= kNodeSystem && type <= kNodeFtpService) return "type" + std::to_string(type - 1);
  return {};
}

std::vector<uint32_t> DaemonChildTypes(const uint32_t (&words)[6]) {
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < 6; ++i)
    if (words[i] != 0) types.push_back(kNodeSystem + i);
  return types;
}

uint64_t NodeIdFromPath(const std::vector<int>& positions) {
  uint64_t id = 0;
  for (size_t i = 0; i < positions.size() && i < 8; ++i)
    id |= static_cast<uint64_t>(static_cast<uint8_t>(positions[i])) << (8 * i);
  return id;
}

std::vector<int> NodePathFromId(uint64_t id) {
  std::vector<int> path;
  for (int i = 0; i < 8; ++i) {
    const int b = static_cast<int>((id >> (8 * i)) & 0xFF);
    // A zero byte ends the path, so a position of 0 inside a path loses every level after it.
    if (b == 0) break;
    path.push_back(b);
  }
  return path;
}

DomainMerge MergeDomains(const std::vector<uint32_t>& existingIds, const std::vector<DomainRow>& rows) {
  DomainMerge m;
  // taken stops one row from renewing two children that share an id; an unclaimed duplicate row is
  // added instead.
  std::vector<bool> taken(rows.size(), false);
  m.update.assign(existingIds.size(), -1);
  for (size_t i = 0; i < existingIds.size(); ++i) {
    // Children from index 64 on are not compared.
    if (i >= 64) {
      m.update[i] = -2;  // beyond the compared ones: kept as it is
      continue;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!taken[r] && rows[r].id == existingIds[i]) {
        m.update[i] = static_cast<int>(r);
        taken[r] = true;
        break;
      }
    }
  }
  // Rows that no child claimed are added in list order.
  for (size_t r = 0; r < rows.size(); ++r)
    if (!taken[r]) m.add.push_back(static_cast<int>(r));
  return m;
}

std::string ServiceNodeText(const std::string& typeText, const std::string& status1, const std::string& status2,
                            bool running) {
  return typeText + "(" + (running ? status2 : status1) + ")";
}

TreeMenu TreeContextMenu(uint32_t type, uint32_t state, bool loggedOn) {
  TreeMenu m;
  switch (type) {
    case kNodeRoot:
    case kNodeDaemon:
      m.submenu = 0;
      m.items = {kCmdAddServer, kCmdEditServer, kCmdDeleteServer, kCmdConnect, kCmdShutdown, kCmdHelp};
      if (type == kNodeRoot)
        m.disabled = {kCmdEditServer, kCmdDeleteServer, kCmdConnect, kCmdShutdown};
      else
        m.disabled = {loggedOn ? kCmdConnect : kCmdShutdown};
      break;
    case kNodeFileService:
    case kNodeDbService:
    case kNodeFtpDomain:
      m.submenu = 1;
      m.items = {kCmdStart, kCmdStop, kCmdRestart, kCmdCloseAll, kCmdCloseThis, kCmdHelp};
      // Any non-zero state counts as running for Start, so an unknown state greys Start, Stop and
      // Restart together.
      if (state != 0) m.disabled.push_back(kCmdStart);
      if (state == 0 || state == kDomainStateUnknown) {
        m.disabled.push_back(kCmdStop);
        m.disabled.push_back(kCmdRestart);
      }
      // Sessions are not listed in the tree: there is no "this" connection.
      m.disabled.push_back(kCmdCloseThis);
      break;
    case kNodeFileClient:
    case kNodeDbClient:
      m.submenu = 2;
      m.items = {kCmdStartAll, kCmdStopAll, kCmdHelp};
      break;
    // Other types keep submenu -1 and no items.
    default:
      break;
  }
  return m;
}

TreeServiceAction TreeServiceCommand(uint32_t type, uint32_t domainId, int command) {
  TreeServiceAction a;
  const bool service = type == kNodeFileService || type == kNodeDbService || type == kNodeFtpDomain;
  const bool client = type == kNodeFileClient || type == kNodeDbClient;
  int action = -1;
  if (service) {
    switch (command) {
      case kCmdStart: action = 0; break;
      case kCmdStop: action = 1; break;
      case kCmdRestart: action = 2; break;
      case kCmdCloseAll: action = 3; break;
      default: break;
    }
  } else if (client) {
    if (command == kCmdStartAll) action = 2;
    if (command == kCmdStopAll) action = 3;
  }
  // A command outside the node's menu gives valid false and zero fields.
  if (action < 0) return a;
  a.valid = true;
  // An FTP domain sends kind 1 and its own domain id; other nodes send their type and domain 0.
  a.kind = type == kNodeFtpDomain ? 1 : type;
  a.domain = type == kNodeFtpDomain ? domainId : 0;
  a.action = static_cast<uint32_t>(action);
  return a;
}

tagNetConnInfo NewRegistration() {
  // Value-initialised, so every field not set below is zero.
  tagNetConnInfo r{};
  r.port = 9981;
  r.proxyPort = 80;
  r.soapPort = 80;
  r.connectTimeout = 15;
  r.sendTimeout = 60;
  r.recvTimeout = 60;
  return r;
}

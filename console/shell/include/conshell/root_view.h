// CRootView: the server tree. The root holds one node per registered daemon;
// selecting a daemon connects and logs on, and its children follow the
// logon's rights (the FTP service with one node per domain). It polls every
// logged-on daemon for its domains and service states every 15 seconds and
// the selected daemon's traffic every 5 seconds, edits and deletes
// registrations, and offers a context menu per node type. Nodes are named by
// NodeKey (see page_view.h). User-interface thread only.
#pragma once
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "concore/srv_connect.h"
#include "conshell/page_view.h"
#include "framecore/tree_rules.h"

class CConsoleConfig;
struct MenuRes;
class CMainFrame;
class QMenu;
class QTimer;

// What a tree node holds. Children copy their daemon's registration,
// connection and account id.
struct RootNode {
  uint32_t type = kNodeRoot;
  uint32_t domainId = 0;
  uint32_t accountId = 0;
  uint32_t rights = 0;  // an FTP domain's rights word
  uint32_t state = 0;   // services: running bit; domains: 0 stopped, >0 running, kDomainStateUnknown
  tagNetConnInfo* registration = nullptr;
  CSrvConnect* connection = nullptr;
};

// Menu resource 133: the system, service and client submenus of the tree.
const MenuRes& TreeMenuResource();

class CRootView : public QTreeView, public SrvConnectOwner {
  Q_OBJECT

 public:
  CRootView(CConsoleConfig& config, QWidget* parent = nullptr);
  ~CRootView() override;

  static CRootView* Instance();

  void SetPageView(IPageView* view) { view_ = view; }
  void SetFrame(CMainFrame* frame) { frame_ = frame; }
  // Builds the tree, restores the stored node and page, starts the polls.
  void InitialUpdate();

  // ---- what the frame and the page view call
  // page 0 with the item already selected: true. Otherwise selects it; false
  // when the selection was refused (the root is then selected) or a page was given.
  bool SelectNode(NodeKey item, int page);
  void SelectParent();
  bool HasParent() const;
  void RefreshTexts();
  void SelectById(uint64_t id);

  // ---- registrations and daemons
  // A new daemon node (item 0), or the node's text again after an edit.
  NodeKey AddServerNode(tagNetConnInfo* registration, NodeKey item = 0);
  // The sheet of a registration; a new one when item is 0. True on OK.
  bool EditRegistration(NodeKey item);
  // The selected daemon, after "delete[%s]?" unless ask is false.
  bool DeleteSelectedServer(bool ask = true);
  // Connects and logs on the daemon node; true when refused.
  bool ConnectServer(NodeKey item);
  void RefreshServer(NodeKey daemon);
  void RefreshAllServers();  // the 15-second poll
  void PollTraffic();        // the 5-second poll
  void OnConnLost(NodeKey daemon);
  void Shutdown(NodeKey daemon);

  // ---- context menu
  // The menu of a node (owned by the caller); MenuCommand gives its items' ids.
  QMenu* ContextMenu(NodeKey item);
  void RunMenuCommand(NodeKey item, int command);

  // ---- queries
  NodeKey Root() const { return root_; }
  NodeKey Selected() const;
  NodeKey Parent(NodeKey item) const;
  std::vector<NodeKey> Children(NodeKey item) const;
  const RootNode* Node(NodeKey item) const;
  bool Exists(NodeKey item) const { return Node(item) != nullptr; }
  QString Text(NodeKey item) const;  // UTF-8
  int Image(NodeKey item) const;
  uint64_t NodeId(NodeKey item) const;
  NodeKey FromId(uint64_t id) const;
  NodeKey DaemonOf(NodeKey item) const;
  // The daemon node of a registration, 0 when none.
  NodeKey DaemonFor(const tagNetConnInfo* registration) const;
  bool Refused() const { return refused_; }

  // ---- tree helpers
  void RemoveChildren(NodeKey item);
  // 1-based position among its siblings; 0 for the root (no parent).
  int SiblingPosition(NodeKey item) const;

  // SrvConnectOwner: queued to the event loop.
  void PostLostLink(uint32_t serverId, CSrvConnect* connection) override;
  void PostStatusRefresh() override;

 signals:
  // A new connection was made or a logon failed: the database-client online
  // page forgets its connection and its change counter.
  void connectionReset(CSrvConnect* connection);
  // A selection that the page view does not show (traffic counters of the frame).
  void trafficChanged(uint64_t first, uint64_t second);

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  QStandardItem* ItemOf(NodeKey key) const;
  NodeKey KeyOf(const QStandardItem* item) const;
  NodeKey Insert(NodeKey parent, const RootNode& node, const QString& text, int image);
  void Remove(NodeKey item);
  void SetText(NodeKey item, const QString& text);
  void SetImage(NodeKey item, int image);
  void OnSelChanged();
  void ShowWithChildren(NodeKey item);
  void StoreNodeId(NodeKey item);
  void SelectKey(NodeKey item);
  QString TreeText(const char* key) const;

  CConsoleConfig& config_;
  IPageView* view_ = nullptr;
  CMainFrame* frame_ = nullptr;
  QStandardItemModel model_;
  std::vector<QIcon> images_;
  NodeKey root_ = 0;
  NodeKey nextKey_ = 1;
  std::map<NodeKey, RootNode> nodes_;
  std::map<NodeKey, QStandardItem*> items_;
  std::map<NodeKey, std::unique_ptr<CSrvConnect>> connections_;  // by daemon node
  std::list<tagNetConnInfo> unsaved_;  // registrations the file refused, kept for this run
  bool refused_ = false;
  bool selecting_ = false;
  QTimer* domainPoll_ = nullptr;
  QTimer* trafficPoll_ = nullptr;
};

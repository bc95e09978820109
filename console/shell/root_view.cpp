/*
 * Keeps the server tree in a QStandardItemModel whose items carry their NodeKey in a data role,
 * with maps from key to node data and to item, and one owned CSrvConnect per daemon node. Every
 * selection runs OnSelChanged: a daemon connects, logs on and gets child nodes from its rights
 * words; a node without children shows its pages; other nodes show their child list. Two timers
 * poll domains, service states and traffic, and lost-link and status reports from connections are
 * queued to the event loop. Registrations are edited in a sheet and saved through the
 * configuration; those the file refuses stay in unsaved_ for the run.
 */
#include "conshell/root_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "conshell/main_frame.h"
#include "conshell/shell_icons.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/message_boxes.h"

namespace {

// Data role holding an item's NodeKey; Qt::UserRole + 2 holds its image index.
constexpr int kKeyRole = Qt::UserRole + 1;
CRootView* g_tree = nullptr;

QString Gbk(const char* text) { return ShownText(text); }

void Warn(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::warning(parent, caption, text);
}

}  // namespace

CRootView* CRootView::Instance() { return g_tree; }

CRootView::CRootView(CConsoleConfig& config, QWidget* parent) : QTreeView(parent), config_(config) {
  g_tree = this;
  setModel(&model_);
  header()->hide();
  // A node's text is never cut short: the column grows with it and the pane scrolls.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setRootIsDecorated(true);
  setIndentation(20);
  setStyleSheet(QStringLiteral("QTreeView { background-color: rgb(255, 255, 225); }"));
  images_ = ShellIcons(TreeImageIcons());
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!selecting_) OnSelChanged();
  });
  domainPoll_ = new QTimer(this);
  trafficPoll_ = new QTimer(this);
  connect(domainPoll_, &QTimer::timeout, this, [this] { RefreshAllServers(); });
  connect(trafficPoll_, &QTimer::timeout, this, [this] { PollTraffic(); });
}

// Nodes let go of their connection pointers before the owned connections are destroyed, so no node
// points at a deleted connection.
CRootView::~CRootView() {
  if (g_tree == this) g_tree = nullptr;
  for (auto& [key, node] : nodes_) node.connection = nullptr;
  connections_.clear();
}

QString CRootView::TreeText(const char* key) const { return LangText("tree_item", key); }

// ---- items and keys

QStandardItem* CRootView::ItemOf(NodeKey key) const {
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

NodeKey CRootView::KeyOf(const QStandardItem* item) const {
  return item ? item->data(kKeyRole).toULongLong() : 0;
}

const RootNode* CRootView::Node(NodeKey item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Keys start at 1 and only grow, so 0 stays "none" and a removed key never comes back. An image
// index outside images_ gets no icon but is still stored, so Image() returns it. A parent of 0 or
// an unknown key makes a top-level row.
NodeKey CRootView::Insert(NodeKey parent, const RootNode& node, const QString& text, int image) {
  const NodeKey key = nextKey_++;
  auto* item = new QStandardItem(text);
  item->setData(QVariant::fromValue<qulonglong>(key), kKeyRole);
  if (image >= 0 && image < static_cast<int>(images_.size())) item->setIcon(images_[image]);
  item->setData(image, Qt::UserRole + 2);
  nodes_[key] = node;
  items_[key] = item;
  if (QStandardItem* p = ItemOf(parent))
    p->appendRow(item);
  else
    model_.appendRow(item);
  return key;
}

// Children are removed first, depth first, so no map entry outlives its item; the QStandardItem's
// removeRow then deletes the item itself. The daemon's connection in connections_ is not touched
// here.
void CRootView::Remove(NodeKey item) {
  QStandardItem* it = ItemOf(item);
  if (!it) return;
  RemoveChildren(item);
  nodes_.erase(item);
  items_.erase(item);
  if (QStandardItem* p = it->parent())
    p->removeRow(it->row());
  else
    model_.removeRow(it->row());
}

void CRootView::RemoveChildren(NodeKey item) {
  for (NodeKey child : Children(item)) Remove(child);
}

void CRootView::SetText(NodeKey item, const QString& text) {
  if (QStandardItem* it = ItemOf(item)) it->setText(text);
}

void CRootView::SetImage(NodeKey item, int image) {
  QStandardItem* it = ItemOf(item);
  if (!it) return;
  it->setData(image, Qt::UserRole + 2);
  it->setIcon(image >= 0 && image < static_cast<int>(images_.size()) ? images_[image] : QIcon());
}

// 0 when no item is current.
NodeKey CRootView::Selected() const { return KeyOf(model_.itemFromIndex(currentIndex())); }

NodeKey CRootView::Parent(NodeKey item) const {
  QStandardItem* it = ItemOf(item);
  return it ? KeyOf(it->parent()) : 0;
}

// Keys in row order; empty for an unknown key.
std::vector<NodeKey> CRootView::Children(NodeKey item) const {
  std::vector<NodeKey> out;
  if (QStandardItem* it = ItemOf(item))
    for (int r = 0; r < it->rowCount(); ++r) out.push_back(KeyOf(it->child(r)));
  return out;
}

QString CRootView::Text(NodeKey item) const {
  QStandardItem* it = ItemOf(item);
  return it ? it->text() : QString();
}

int CRootView::Image(NodeKey item) const {
  QStandardItem* it = ItemOf(item);
  return it ? it->data(Qt::UserRole + 2).toInt() : -1;
}

int CRootView::SiblingPosition(NodeKey item) const {
  QStandardItem* it = ItemOf(item);
  return it && it->parent() ? it->row() + 1 : 0;
}

// The path holds 1-based sibling positions from below the root down to the item, so it outlives
// the run while keys do not. Example: the second domain under the third child of the first daemon
// gives {1, 3, 2}; the root gives an empty path.
uint64_t CRootView::NodeId(NodeKey item) const {
  std::vector<int> path;
  for (NodeKey at = item; Parent(at); at = Parent(at)) path.insert(path.begin(), SiblingPosition(at));
  return NodeIdFromPath(path);
}

// Walks the same path down from the root; 0 when any position is past its parent's row count.
NodeKey CRootView::FromId(uint64_t id) const {
  NodeKey at = root_;
  for (int position : NodePathFromId(id)) {
    QStandardItem* it = ItemOf(at);
    if (!it || position > it->rowCount()) return 0;
    at = KeyOf(it->child(position - 1));
  }
  return at;
}

// Checks the item itself first, then each ancestor; 0 for the root or a key that is gone.
NodeKey CRootView::DaemonOf(NodeKey item) const {
  for (NodeKey at = item; at; at = Parent(at)) {
    const RootNode* n = Node(at);
    if (n && n->type == kNodeDaemon) return at;
  }
  return 0;
}

// Matches by pointer, not by the registration's contents.
NodeKey CRootView::DaemonFor(const tagNetConnInfo* registration) const {
  for (const auto& [key, node] : nodes_)
    if (node.type == kNodeDaemon && node.registration == registration) return key;
  return 0;
}

void CRootView::SelectKey(NodeKey item) {
  if (QStandardItem* it = ItemOf(item)) setCurrentIndex(it->index());
}

// ---- building

void CRootView::InitialUpdate() {
  // The language's font face when it names one, at 13 pixels and medium weight.
  QFont f = font();
  const QString face = ShownText(LangCached().font);
  if (!face.isEmpty()) f.setFamily(face);
  f.setPixelSize(13);
  f.setWeight(QFont::Medium);
  setFont(f);
  RootNode root;
  root_ = Insert(0, root, TreeText("root"), kImageRoot);
  // Each daemon node keeps a pointer into config_.registrations.
  for (tagNetConnInfo& registration : config_.registrations) AddServerNode(&registration);
  // The root is selected first, so the view shows it when there is no stored node or the restore
  // stops early.
  SelectKey(root_);
  if (config_.treeNode != 0) {
    SelectById(config_.treeNode);
    // The stored page is shown only when every daemon on the stored path accepted the connection.
    if (!refused_ && view_) view_->SelectPage(config_.page);
  }
  domainPoll_->start(15000);
  trafficPoll_->start(5000);
}

// With an item given, only its text changes; the registration was already overwritten by the
// caller. A new node's connection gets the node key as serverId, so a lost-link report names the
// daemon node.
NodeKey CRootView::AddServerNode(tagNetConnInfo* registration, NodeKey item) {
  if (item) {
    SetText(item, Gbk(registration->name));
    return item;
  }
  RootNode node;
  node.type = kNodeDaemon;
  node.registration = registration;
  const NodeKey key = Insert(root_, node, Gbk(registration->name), kImageDaemonNew);
  auto connection = std::make_unique<CSrvConnect>(this);
  connection->serverId = static_cast<uint32_t>(key);
  nodes_[key].connection = connection.get();
  connections_[key] = std::move(connection);
  expand(ItemOf(root_)->index());
  return key;
}

// ---- selection

bool CRootView::SelectNode(NodeKey item, int page) {
  if (!Exists(item)) return false;
  if (page == 0 && Selected() == item) return true;
  SelectKey(item);
  if (refused_) {
    SelectKey(root_);
    return false;
  }
  if (page > 0 && view_) view_->SelectPage(page - 1);
  return false;
}

// The root's item has no parent item, so Parent gives 0 and the selection stays.
void CRootView::SelectParent() {
  const NodeKey parent = Parent(Selected());
  if (parent) SelectKey(parent);
}

bool CRootView::HasParent() const {
  const NodeKey s = Selected();
  return s && s != root_;
}

// Selects each level in turn instead of jumping to the last node, because a daemon's children
// exist only after its logon: each daemon step connects before the next position is looked up. On
// a refusal the last good node is selected again.
void CRootView::SelectById(uint64_t id) {
  NodeKey at = root_;
  for (int position : NodePathFromId(id)) {
    QStandardItem* it = ItemOf(at);
    if (!it || position > it->rowCount()) break;
    const NodeKey next = KeyOf(it->child(position - 1));
    SelectKey(next);
    if (refused_) {
      SelectKey(at);
      break;
    }
    at = next;
  }
}

void CRootView::StoreNodeId(NodeKey item) { config_.treeNode = NodeId(item); }

// refused_ is reset on every selection and set only by a daemon's ConnectServer. The root's id is
// not stored; a daemon's is stored inside ConnectServer.
void CRootView::OnSelChanged() {
  refused_ = false;
  const NodeKey key = Selected();
  const RootNode* node = Node(key);
  if (!node) return;
  if (node->type == kNodeDaemon) {
    refused_ = ConnectServer(key);
    PollTraffic();
    return;
  }
  QStandardItem* item = ItemOf(key);
  if (node->type != kNodeRoot && item->rowCount() == 0) {
    // A node inside a daemon is titled "daemon ].[ node", shown framed as " [ srv1 ].[ FTP ] " for
    // a daemon named srv1 and a node named FTP.
    QString title = item->text();
    if (const NodeKey daemon = DaemonOf(key)) {
      const RootNode* d = Node(daemon);
      if (d && d->registration) title = QStringLiteral("%1 ].[ %2").arg(Gbk(d->registration->name), item->text());
    }
    if (view_) {
      view_->ShowNodePages(key, static_cast<int>(node->type), node->connection, node->domainId, node->accountId,
                           node->rights);
      view_->SetTitle(title, true);
    }
  } else {
    ShowWithChildren(key);
  }
  if (node->type != kNodeRoot) StoreNodeId(key);
}

// Rows are numbered from 0, so the first row empties the list before the children are added.
void CRootView::ShowWithChildren(NodeKey key) {
  const RootNode* node = Node(key);
  if (!view_ || !node) return;
  view_->ShowNodePages(key, static_cast<int>(node->type), node->connection, node->domainId, node->accountId,
                       node->rights);
  view_->SetTitle(Text(key), true);
  int i = 0;
  for (NodeKey child : Children(key)) view_->AddChildRow(i++, Text(child), Image(child), child);
}

// ---- daemons

bool CRootView::ConnectServer(NodeKey item) {
  StoreNodeId(item);
  RootNode& node = nodes_[item];
  CSrvConnect* c = node.connection;
  if (!c || !node.registration) return true;
  if (c->Connected()) {
    ShowWithChildren(item);
    return false;
  }
  RemoveChildren(item);
  // Emitted before connecting and again after a failed logon, so the online page never keeps state
  // from an earlier session of this connection.
  emit connectionReset(c);
  std::string err;
  if (!c->Connect(*node.registration, &err)) {
    SetImage(item, kImageDaemonLost);
    Warn(this, QStringLiteral("Connect failure"), ShownText(err));
    return true;
  }
  std::string system;
  uint32_t account = 0;
  if (!c->Login(node.registration->user, node.registration->password, &err, &account, &system)) {
    SetImage(item, kImageDaemonLost);
    emit connectionReset(c);
    Warn(this, QStringLiteral("Connect failure"), ShownText(err));
    return true;
  }
  node.accountId = account;
  uint32_t words[6];
  // Six consecutive rights words starting at QVD_RIGHTS_DAEMON decide which child nodes the daemon
  // gets.
  for (int i = 0; i < 6; ++i) words[i] = c->RightsWord(QVD_RIGHTS_DAEMON + i);
  for (uint32_t type : DaemonChildTypes(words)) {
    RootNode child;
    child.type = type;
    child.registration = node.registration;
    child.connection = c;
    child.accountId = account;
    Insert(item, child, TreeText(TreeTextKey(type).c_str()), TreeImageOf(type));
  }
  SetImage(item, kImageDaemonOn);
  // The daemon's text becomes "name(system)" with the system string from the logon reply.
  SetText(item, QStringLiteral("%1(%2)").arg(Gbk(node.registration->name), ShownText(system)));
  expand(ItemOf(item)->index());
  ShowWithChildren(item);
  // Fills the FTP domains and the service states now instead of at the next 15-second poll.
  RefreshServer(item);
  return false;
}

// A daemon that is not connected is skipped. The domain list is asked for with the account id only
// when an FTP service node exists, and 0 otherwise; the reply's access word serves the service
// nodes either way.
void CRootView::RefreshServer(NodeKey daemon) {
  const RootNode* d = Node(daemon);
  if (!d || !d->connection || !d->connection->Connected()) return;
  CSrvConnect* c = d->connection;
  NodeKey ftp = 0;
  for (NodeKey child : Children(daemon))
    if (Node(child)->type == kNodeFtpService) ftp = child;
  uint32_t count = 0, access = 0;
  ReplyView reply = c->GetFtpDomainList(ftp ? d->accountId : 0, &count, &access);
  if (!reply || !Exists(daemon)) return;  // a lost link already reset the node
  if (ftp) {
    tagDomainListHead head{};
    std::vector<tagFtpDomain> list = ReadDomainList(reply, &head);
    std::vector<DomainRow> rows;
    for (const tagFtpDomain& r : list) rows.push_back({r.id, r.rights, r.running, r.name});
    std::vector<NodeKey> existing = Children(ftp);
    std::vector<uint32_t> ids;
    for (NodeKey k : existing) ids.push_back(Node(k)->domainId);
    // For each existing domain node, update[i] of -2 leaves it as it is, any other negative value
    // removes it, and a value of 0 or more refreshes it from that row; add lists rows that get new
    // nodes. Example: update {-1, 0} with add {1} removes the first node, refreshes the second
    // from rows[0] and inserts rows[1].
    DomainMerge m = MergeDomains(ids, rows);
    for (size_t i = 0; i < existing.size(); ++i) {
      if (m.update[i] == -2) continue;
      if (m.update[i] < 0) {
        Remove(existing[i]);
        continue;
      }
      const DomainRow& r = rows[m.update[i]];
      nodes_[existing[i]].state = r.state;
      nodes_[existing[i]].rights = r.rights;
      SetText(existing[i], ShownText(r.name));
      SetImage(existing[i], r.state > 0 ? kImageDomainRunning : kImageDomainStopped);
    }
    for (int r : m.add) {
      RootNode n;
      n.type = kNodeFtpDomain;
      n.domainId = rows[r].id;
      n.rights = rows[r].rights;
      n.state = rows[r].state;
      n.registration = d->registration;
      n.connection = c;
      n.accountId = d->accountId;
      Insert(ftp, n, ShownText(rows[r].name), rows[r].state > 0 ? kImageDomainRunning : kImageDomainStopped);
    }
    expand(ItemOf(ftp)->index());
  }
  for (NodeKey child : Children(daemon)) {
    RootNode& n = nodes_[child];
    if (n.type != kNodeFileService && n.type != kNodeDbService) continue;
    // The state is the masked bit itself: nonzero means running and picks "status2" for the text,
    // zero picks "status1".
    n.state = access & (n.type == kNodeFileService ? kServiceBitFile : kServiceBitDb);
    const QString type = TreeText(TreeTextKey(n.type).c_str());
    SetText(child, QStringLiteral("%1(%2)").arg(type, TreeText(n.state ? "status2" : "status1")));
  }
}

void CRootView::RefreshAllServers() {
  for (NodeKey daemon : Children(root_)) RefreshServer(daemon);
}

// Child nodes share their daemon's connection, so any selected node inside a connected daemon is
// polled. The reply must hold at least 16 bytes: two 64-bit totals copied in the machine's byte
// order.
void CRootView::PollTraffic() {
  const RootNode* n = Node(Selected());
  if (!n || !n->connection || !n->connection->Connected()) return;
  ReplyView r = n->connection->GetTraffic();
  if (!r.Has(0, 16)) return;
  uint64_t totals[2];
  std::memcpy(totals, r.data, 16);
  if (frame_) frame_->SetTraffic(totals[0], totals[1]);
  emit trafficChanged(totals[0], totals[1]);
}

// serverId is the daemon's NodeKey given in AddServerNode.
void CRootView::PostLostLink(uint32_t serverId, CSrvConnect*) {
  // The failing request is still on the stack: the node is reset afterwards.
  QTimer::singleShot(0, this, [this, serverId] { OnConnLost(serverId); });
}

void CRootView::PostStatusRefresh() {
  QTimer::singleShot(0, this, [this] { RefreshAllServers(); });
}

void CRootView::OnConnLost(NodeKey daemon) {
  const RootNode* n = Node(daemon);
  if (!n || n->type != kNodeDaemon) return;
  // Only a link that is still down resets the node (a reconnect may have come first).
  if (n->connection && n->connection->Connected()) return;
  // Nodes under the daemon are removed, so the history is pruned of their keys and the root is
  // selected, leaving the view on no removed node.
  const bool wasShown = Selected() != daemon && DaemonOf(Selected()) == daemon;
  RemoveChildren(daemon);
  SetImage(daemon, kImageDaemonLost);
  SetText(daemon, Gbk(n->registration->name));
  if (frame_) frame_->History().Prune([this](uint64_t key) { return Exists(key); });
  (void)wasShown;
  SelectKey(root_);
}

// Only disconnects; the node and its children stay in the tree here.
void CRootView::Shutdown(NodeKey daemon) {
  const RootNode* n = Node(daemon);
  if (n && n->type == kNodeDaemon && n->connection) n->connection->Disconnect();
}

// ---- registrations

bool CRootView::EditRegistration(NodeKey item) {
  const RootNode* node = item ? Node(item) : nullptr;
  if (item && (!node || node->type != kNodeDaemon || !node->registration)) return false;
  tagNetConnInfo copy = node ? *node->registration : NewRegistration();
  CPageSheetDlg sheet(nullptr, LangText("sheet_regsrv", "title"), ShellIcon(137), 0, 580, 440, this);
  auto* conn = new CPGConncfg(&copy);
  auto* net = new CPGNetcfg(&copy, false);
  sheet.AddPage(LangText("sheet_regsrv", "page1"), conn, ShellIcon(223), 0);
  sheet.AddPage(LangText("sheet_regsrv", "page2"), net, ShellIcon(134), 0);
  conn->SetSheet(&sheet);
  if (sheet.exec() != QDialog::Accepted) return false;
  const QString failed =
      LangText("sheet_regsrv", "savefail", QStringLiteral("The registrations file cannot be written."));
  // An edited registration stays in place; a failed save shows a message but still returns true.
  if (node) {
    *node->registration = copy;
    AddServerNode(node->registration, item);
    if (!config_.SaveAll()) ShowPromptBox(failed);
    return true;
  }
  // unsaved_ is a std::list, so the pointer handed to the node stays valid when more refused
  // registrations are added.
  std::string field;
  tagNetConnInfo* added = config_.Append(copy, &field);
  if (!added) {
    // Kept for this run so that what was typed is not lost.
    unsaved_.push_back(copy);
    added = &unsaved_.back();
    ShowPromptBox(failed);
  } else if (!config_.SaveAll()) {
    ShowPromptBox(failed);
  }
  AddServerNode(added);
  return true;
}

// Order matters: the page view and the online page let go of the connection, the root is selected
// so the view shows no node of this daemon, the nodes are removed and only then is the connection
// destroyed.
bool CRootView::DeleteSelectedServer(bool ask) {
  const NodeKey item = Selected();
  const RootNode* node = Node(item);
  if (!node || node->type != kNodeDaemon || !node->registration) return false;
  if (ask) {
    const QString text = QStringLiteral("delete[%1]?").arg(Text(item));
    if (!ShowConfirmBox(text)) return false;
  }
  tagNetConnInfo* registration = node->registration;
  CSrvConnect* connection = node->connection;
  // The shown page may still hold the connection: it lets go first.
  if (view_) view_->ForgetConnection(connection);
  emit connectionReset(connection);
  SelectKey(root_);
  Remove(item);
  connections_.erase(item);
  // A registration the file refused is only dropped from unsaved_; one from the file is deleted
  // through the configuration.
  for (auto it = unsaved_.begin(); it != unsaved_.end(); ++it)
    if (&*it == registration) {
      unsaved_.erase(it);
      registration = nullptr;
      break;
    }
  if (registration && !config_.Delete(registration))
    ShowPromptBox(LangText("sheet_regsrv", "savefail", QStringLiteral("The registrations file cannot be written.")));
  if (frame_) frame_->History().Prune([this](uint64_t key) { return Exists(key); });
  return true;
}

// ---- context menu

const MenuRes& TreeMenuResource() {
  // Three submenus, indexed 0 to 2 by the submenu that TreeContextMenu picks.
  static const MenuRes menu(133, QString(), {
      MenuRes(0, QStringLiteral("System"), {
          MenuRes(kCmdAddServer, QStringLiteral("&Add Server register")),
          MenuRes(kCmdEditServer, QStringLiteral("&Edit Server register")),
          MenuRes(kCmdDeleteServer, QStringLiteral("&Delete Server register")),
          MenuSeparator(),
          MenuRes(kCmdConnect, QStringLiteral("&Connect")),
          MenuRes(kCmdShutdown, QStringLiteral("&Shutdown Connect")),
          MenuSeparator(),
          MenuRes(kCmdHelp, QStringLiteral("Help ...")),
      }),
      MenuRes(0, QStringLiteral("Service"), {
          MenuRes(kCmdStart, QStringLiteral("&Start Service")),
          MenuRes(kCmdStop, QStringLiteral("&Stop Service")),
          MenuRes(kCmdRestart, QStringLiteral("&Restart Service")),
          MenuSeparator(),
          MenuRes(kCmdCloseAll, QStringLiteral("Close All Connection")),
          MenuRes(kCmdCloseThis, QStringLiteral("&Close this connection")),
          MenuSeparator(),
          MenuRes(kCmdHelp, QStringLiteral("Help ...")),
      }),
      MenuRes(0, QStringLiteral("Client"), {
          MenuRes(kCmdStartAll, QStringLiteral("start all items")),
          MenuRes(kCmdStopAll, QStringLiteral("sto&p all items")),
          MenuSeparator(),
          MenuRes(kCmdHelp, QStringLiteral("Help ...")),
      }),
  });
  return menu;
}

// TreeContextMenu picks the submenu and the disabled command ids from the node's type, state and
// connection; a negative submenu means no menu. Texts come from "tree_item" with a two-digit
// prefix of the submenu number plus one, so submenu 0 uses "01".
QMenu* CRootView::ContextMenu(NodeKey item) {
  const RootNode* node = Node(item);
  if (!node) return nullptr;
  TreeMenu m = TreeContextMenu(node->type, node->state, node->connection && node->connection->Connected());
  if (m.submenu < 0) return nullptr;
  QMenu* menu = BuildSubMenu(TreeMenuResource(), m.submenu, this);
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d", m.submenu + 1);
  ApplyMenu(menu, "tree_item", prefix);
  for (QAction* a : menu->actions()) {
    const int id = MenuCommand(a);
    if (id == 0) continue;
    a->setEnabled(std::find(m.disabled.begin(), m.disabled.end(), id) == m.disabled.end());
    connect(a, &QAction::triggered, this, [this, item, id] { RunMenuCommand(item, id); });
  }
  return menu;
}

// Registration commands are handled here; kCmdDeleteServer acts on the selection, which
// contextMenuEvent made the menu's node. Any other command becomes a service action, sent only
// while the connection is up.
void CRootView::RunMenuCommand(NodeKey item, int command) {
  const RootNode* node = Node(item);
  if (!node) return;
  switch (command) {
    case kCmdAddServer: EditRegistration(0); return;
    case kCmdEditServer: EditRegistration(item); return;
    case kCmdDeleteServer: DeleteSelectedServer(); return;
    case kCmdShutdown: Shutdown(item); return;
    case kCmdConnect: return;  // selecting the node connects
    case kCmdHelp: return;     // the menu's help item opens the help document itself
    default: break;
  }
  TreeServiceAction a = TreeServiceCommand(node->type, node->domainId, command);
  if (a.valid && node->connection && node->connection->Connected())
    node->connection->ServiceControl(a.kind, a.domain, a.action, 0);
}

// A right-click on an item selects it first, so OnSelChanged runs (a daemon connects) before the
// menu is built from its state; a click on empty space uses the current selection.
void CRootView::contextMenuEvent(QContextMenuEvent* e) {
  const QModelIndex at = indexAt(e->pos());
  if (at.isValid()) setCurrentIndex(at);
  QMenu* menu = ContextMenu(Selected());
  if (!menu) return;
  menu->exec(e->globalPos());
  delete menu;
}

// Only the font face changes, not its size. Daemon and domain texts come from registrations and
// server replies and keep them; OnSelChanged shows the current node again so the page view gets
// the new texts.
void CRootView::RefreshTexts() {
  QFont f = font();
  const QString face = ShownText(LangCached().font);
  if (!face.isEmpty()) f.setFamily(face);
  setFont(f);
  for (auto& [key, node] : nodes_) {
    if (node.type == kNodeDaemon || node.type == kNodeFtpDomain) continue;
    QString text = TreeText(TreeTextKey(node.type).c_str());
    if (node.type == kNodeFileService || node.type == kNodeDbService)
      text = QStringLiteral("%1(%2)").arg(text, TreeText(node.state ? "status2" : "status1"));
    SetText(key, text);
  }
  OnSelChanged();
}

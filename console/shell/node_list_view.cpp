/*
 * The default page view: a title label above an icon-mode list of a node's children. It keeps only
 * the shown node's key and connection; with no tabs each node counts as one page, recorded in the
 * frame's history when it is shown. Double-clicking a row selects that child in the tree, which
 * then calls ShowNodePages and AddChildRow here again.
 */
#include "conshell/node_list_view.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "conshell/main_frame.h"
#include "conshell/root_view.h"
#include "conshell/shell_icons.h"
#include "framecore/tree_rules.h"

CNodeListView::CNodeListView(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(2, 0, 2, 2);
  title_ = new QLabel(this);
  title_->setFixedHeight(18);
  children_ = new QListWidget(this);
  children_->setViewMode(QListView::IconMode);
  children_->setIconSize(QSize(32, 32));
  children_->setResizeMode(QListView::Adjust);
  children_->setMovement(QListView::Static);
  box->addWidget(title_);
  box->addWidget(children_, 1);
  // The row's UserRole holds the child's NodeKey set by AddChildRow; page 0 only selects the node.
  connect(children_, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* row) {
    if (CRootView* tree = CRootView::Instance()) tree->SelectNode(row->data(Qt::UserRole).toULongLong(), 0);
  });
}

void CNodeListView::ShowNodePages(NodeKey item, int type, CSrvConnect* connection, uint32_t, uint32_t, uint32_t) {
  item_ = item;
  if (type != -1) connection_ = connection;
  children_->clear();
  // Without tabs a node has one page: the child list of the root and a daemon, else page 1.
  if (CMainFrame* frame = CMainFrame::Instance())
    frame->History().Record({item, type == kNodeRoot || type == kNodeDaemon ? 0u : 1u});
}

void CNodeListView::SetTitle(const QString& text, bool framed) {
  title_->setText(framed ? QStringLiteral(" [ %1 ] ").arg(text) : text);
}

void CNodeListView::AddChildRow(int index, const QString& text, int image, NodeKey item) {
  if (index == 0) children_->clear();
  // Built once on first use; an image index outside the list gets an empty icon.
  static const std::vector<QIcon> large = ShellIcons({130, 285, 152, 151, 154, 158, 161, 166, 167, 169, 160});
  auto* row = new QListWidgetItem(image >= 0 && image < static_cast<int>(large.size()) ? large[image] : QIcon(), text);
  row->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(item));
  children_->addItem(row);
}

void CNodeListView::ForgetConnection(CSrvConnect* connection) {
  // Only the matching connection is dropped; a different one stays.
  if (connection_ == connection) connection_ = nullptr;
}

QString CNodeListView::Title() const { return title_->text(); }

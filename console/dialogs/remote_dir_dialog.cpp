/*
 * Shows a folder tree of the daemon's machine, kept in CDlgRemoteDirForm; each tree item stores
 * its form item id under kItemRole. OpenTree builds the "/" item and re-opens the path the form
 * reports. Expanding an item makes the form list it and rebuilds that item's children, and
 * selecting an item updates the path label. filling_ blocks both handlers while OpenTree changes
 * the tree itself.
 */
#include "condialogs/remote_dir_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/res_icons.h"
#include "dialog_kit.h"

using namespace dlgkit;

namespace {
constexpr int kItemRole = Qt::UserRole;
}

CDlgRemoteDir::CDlgRemoteDir(CSrvConnect* connection, const std::string& startPath, uint32_t listFiles,
                             QWidget* parent)
    : QDialog(parent), form_(connection, startPath, listFiles) {
  setWindowTitle(QStringLiteral("DIR Remote"));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setRootIsDecorated(true);
  QLabel* pathLabel = Label("PATH:", this);
  path_ = new QLabel(this);
  path_->setText(ShownText(form_.PathText()));
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(path_, 1);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(pathRow);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {tree_, pathLabel, path_, {ok, kLangIdOk}, {cancel, kLangIdCancel}});
  resize(360, 420);
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpanded(item); });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnSelected(item); });
}

// Old children are deleted first, so expanding an item again rebuilds its list instead of adding
// duplicates.
void CDlgRemoteDir::AddChildren(QTreeWidgetItem* parent, int formItem) {
  qDeleteAll(parent->takeChildren());
  QIcon folder = LoadResIcon(205);
  folder.addPixmap(LoadResIcon(204).pixmap(16, 16), QIcon::Selected);
  const QIcon file = LoadResIcon(222);
  for (int child : form_.At(formItem).children) {
    const CDlgRemoteDirForm::Item& it = form_.At(child);
    auto* item = new QTreeWidgetItem(parent, QStringList(ShownText(it.name)));
    item->setData(0, kItemRole, child);
    item->setIcon(0, it.folder ? folder : file);
    // A folder shows its expand button before it is listed.
    if (it.folder) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
}

// Depth-first over the items built so far, starting at the single top item. Folders that were
// never expanded have no child items, so their contents are not found; a tree with no top item
// gives nullptr.
QTreeWidgetItem* CDlgRemoteDir::ItemOf(int formItem) const {
  QList<QTreeWidgetItem*> stack{tree_->topLevelItem(0)};
  while (!stack.isEmpty()) {
    QTreeWidgetItem* item = stack.takeLast();
    if (!item) continue;
    if (item->data(0, kItemRole).toInt() == formItem) return item;
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
  return nullptr;
}

// filling_ keeps setExpanded and setCurrentItem below from calling form_.Expand and Select again.
// Each id in opened must be a child of the previous one; the walk stops at the first id that is
// not found.
bool CDlgRemoteDir::OpenTree() {
  ApplyDialog(this, "view_null_text", 206, "item");
  filling_ = true;
  tree_->clear();
  std::vector<int> opened;
  const bool listed = form_.Open(&opened);
  if (listed) {
    auto* top = new QTreeWidgetItem(tree_, QStringList(QStringLiteral("/")));
    top->setData(0, kItemRole, CDlgRemoteDirForm::kTop);
    top->setIcon(0, LoadResIcon(205));
    AddChildren(top, CDlgRemoteDirForm::kTop);
    top->setExpanded(true);
    QTreeWidgetItem* at = top;
    for (int id : opened) {
      QTreeWidgetItem* item = nullptr;
      for (int i = 0; i < at->childCount() && !item; ++i)
        if (at->child(i)->data(0, kItemRole).toInt() == id) item = at->child(i);
      if (!item) break;
      AddChildren(item, id);
      item->setExpanded(true);
      tree_->setCurrentItem(item);
      at = item;
    }
  }
  filling_ = false;
  path_->setText(ShownText(form_.PathText()));
  return listed;
}

// Passes 0 as listFiles; *folder changes only on OK.
bool BrowseRemoteFolder(QWidget* parent, CSrvConnect* connection, std::string* folder) {
  if (!connection) return false;
  CDlgRemoteDir dlg(connection, *folder, 0, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  *folder = dlg.PathText();
  return true;
}

// The reject is queued and runs once exec's event loop starts, so exec then returns Rejected.
int CDlgRemoteDir::exec() {
  if (!OpenTree()) {
    // The caller's field stays as it was.
    QTimer::singleShot(0, this, &QDialog::reject);
  }
  return QDialog::exec();
}

// The form lists the folder first, then the tree rebuilds that item's children from it.
void CDlgRemoteDir::OnExpanded(QTreeWidgetItem* item) {
  if (filling_ || !item) return;
  const int id = item->data(0, kItemRole).toInt();
  form_.Expand(id);
  AddChildren(item, id);
}

void CDlgRemoteDir::OnSelected(QTreeWidgetItem* item) {
  if (filling_ || !item) return;
  form_.Select(item->data(0, kItemRole).toInt());
  path_->setText(ShownText(form_.PathText()));
}

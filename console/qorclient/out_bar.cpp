/*
 * Lays out a column of folders as a margin-free QToolBox whose pages are icon-mode QListWidgets,
 * one per folder. The box's page changes are passed on as groupChosen and each list's clicks as
 * itemChosen, which carries the row within that folder only. Every per-folder call first finds the
 * folder's list through FolderList, so a folder index with no list is ignored by setters and read
 * as 0 or an empty text by getters.
 */
#include "qorclient/out_bar.h"

#include <QListWidget>
#include <QToolBox>
#include <QVBoxLayout>

CGfxOutBarCtrl::CGfxOutBarCtrl(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QToolBox(this);
  layout->addWidget(box_);
  connect(box_, &QToolBox::currentChanged, this, [this](int folder) {
    // QToolBox reports -1 when it has no current page; only real folder indices are passed on.
    if (folder >= 0) emit groupChosen(folder);
  });
}

int CGfxOutBarCtrl::AddFolder(const QString& text, const QIcon& icon) {
  auto* list = new QListWidget(box_);
  list->setViewMode(QListView::IconMode);
  // Top-to-bottom flow without wrapping keeps the icons in one column.
  list->setFlow(QListView::TopToBottom);
  list->setWrapping(false);
  list->setMovement(QListView::Static);
  list->setResizeMode(QListView::Adjust);
  list->setIconSize(QSize(32, 32));
  list->setSpacing(6);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // A click on an item names it, also when it is the item chosen last.
  connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
    // itemClicked fires even when the item is already selected, and it passes the row within this
    // folder. Callers pair it with the open folder.
    emit itemChosen(list->row(item));
  });
  // The blocker lives until the function returns, so the currentChanged(0) raised by adding the
  // first page never reaches groupChosen.
  const QSignalBlocker quiet(box_);  // adding the first folder opens it without a choice
  return box_->addItem(list, icon, text);
}

void CGfxOutBarCtrl::InsertItem(int folder, int index, const QString& text, const QIcon& icon) {
  // A null list, for an out-of-range folder, makes the insert do nothing.
  if (QListWidget* list = FolderList(folder)) {
    auto* item = new QListWidgetItem(icon, text);
    item->setTextAlignment(Qt::AlignHCenter);
    list->insertItem(index, item);
  }
}

void CGfxOutBarCtrl::SetFolderText(int folder, const QString& text) { box_->setItemText(folder, text); }

void CGfxOutBarCtrl::SetItemText(int folder, int index, const QString& text) {
  if (QListWidget* list = FolderList(folder))
    if (QListWidgetItem* item = list->item(index)) item->setText(text);
}

void CGfxOutBarCtrl::SetSelFolder(int folder) {
  if (folder >= 0 && folder < box_->count()) box_->setCurrentIndex(folder);
}

// -1 while the bar has no folders.
int CGfxOutBarCtrl::GetSelFolder() const { return box_->currentIndex(); }
int CGfxOutBarCtrl::GetFolderCount() const { return box_->count(); }

int CGfxOutBarCtrl::GetItemCount(int folder) const {
  const QListWidget* list = FolderList(folder);
  return list ? list->count() : 0;
}

QString CGfxOutBarCtrl::FolderText(int folder) const { return box_->itemText(folder); }

QString CGfxOutBarCtrl::ItemText(int folder, int index) const {
  const QListWidget* list = FolderList(folder);
  const QListWidgetItem* item = list ? list->item(index) : nullptr;
  return item ? item->text() : QString();
}

// widget() gives null for an index out of range, and qobject_cast of null stays null.
QListWidget* CGfxOutBarCtrl::FolderList(int folder) const { return qobject_cast<QListWidget*>(box_->widget(folder)); }

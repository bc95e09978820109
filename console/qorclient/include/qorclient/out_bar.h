// CGfxOutBarCtrl: a column of folders, each a header over a list of large
// icons with their texts beneath, one folder open at a time. Opening a folder
// and clicking an item are told through signals; folders and items are
// numbered from 0. Built on QToolBox, whose pages are the folders.
// Threads: the user-interface thread only.
#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>

class QListWidget;
class QToolBox;

class CGfxOutBarCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CGfxOutBarCtrl(QWidget* parent = nullptr);

  int AddFolder(const QString& text, const QIcon& icon);
  void InsertItem(int folder, int index, const QString& text, const QIcon& icon);
  void SetFolderText(int folder, const QString& text);
  void SetItemText(int folder, int index, const QString& text);
  // Opens a folder; groupChosen follows when it was not open.
  void SetSelFolder(int folder);
  int GetSelFolder() const;
  int GetFolderCount() const;
  int GetItemCount(int folder) const;
  QString FolderText(int folder) const;
  QString ItemText(int folder, int index) const;
  // The list of a folder's items (tests click it).
  QListWidget* FolderList(int folder) const;

 signals:
  void groupChosen(int folder);
  void itemChosen(int item);

 private:
  QToolBox* box_;
};

// CDlgRemoteDir: picks a folder on the daemon's machine from a tree listed
// level by level (command 2003). After OK the caller reads PathText(): the
// selected folder's path ("/srv/data/", GBK), or the start path unchanged
// when nothing was selected. A daemon that sends no first listing closes the
// dialog as cancelled. User-interface thread only.
#pragma once
#include <QDialog>
#include <cstdint>
#include <string>

#include "conforms/remote_dir_form.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgRemoteDir : public QDialog {
 public:
  // startPath: GBK, as the caller's record holds it.
  CDlgRemoteDir(CSrvConnect* connection, const std::string& startPath, uint32_t listFiles,
                QWidget* parent = nullptr);
  // Lists the top level and opens the start path; false when no listing came.
  bool OpenTree();
  int exec() override;
  const std::string& PathText() const { return form_.PathText(); }

  QTreeWidget* Tree() const { return tree_; }
  QLabel* PathLabel() const { return path_; }
  const CDlgRemoteDirForm& Form() const { return form_; }
  QTreeWidgetItem* ItemOf(int formItem) const;

 private:
  void AddChildren(QTreeWidgetItem* parent, int formItem);
  void OnExpanded(QTreeWidgetItem* item);
  void OnSelected(QTreeWidgetItem* item);
  CDlgRemoteDirForm form_;
  QTreeWidget* tree_;
  QLabel* path_;
  bool filling_ = false;
};

// The dialog opened at *folder (GBK); on OK *folder is the chosen path. False
// when cancelled, without a connection, or when the daemon lists nothing.
bool BrowseRemoteFolder(QWidget* parent, CSrvConnect* connection, std::string* folder);

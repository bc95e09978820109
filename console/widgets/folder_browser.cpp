/*
 * Wraps a directory picker that opens at the start path resolved against the base, and reports the
 * chosen folder relative to a base.
 */
#include "conwidgets/folder_browser.h"

#include <QFileDialog>

#include "shellcore/folder_paths.h"

CFolderBrowser::CFolderBrowser(const std::string& base, const std::string& start, QWidget* owner)
    : start_(FolderStartPath(base, start)), result_(start_), owner_(owner) {}

QString CFolderBrowser::Title() { return QStringLiteral("当前选择的路径:"); }

int CFolderBrowser::Browse() {
  QString chosen = QFileDialog::getExistingDirectory(owner_, Title(), QString::fromStdString(start_),
                                                     QFileDialog::ShowDirsOnly);
  // Cancel returns 2 and keeps the last result; a chosen folder returns 1.
  if (chosen.isEmpty()) return 2;
  result_ = chosen.toStdString();
  return 1;
}

std::string CFolderBrowser::GetRelativePath(const std::string& base) const {
  return FolderRelativePath(result_, base);
}

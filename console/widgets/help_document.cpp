/*
 * Finds the help document named by the cached language table under the install folder and opens it
 * with the system viewer. When the document is missing or cannot be opened, it shows a prompt with
 * the path.
 */
#include "conwidgets/help_document.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "concore/lang_table.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "platform/install_path.h"

QString HelpDocumentPath() {
  const std::string& name = LangCached().helpName;
  if (name.empty()) return {};
  // The name is appended with no separator added.
  return QString::fromStdString(qvplat::InstallFolder()) + ShownText(name);
}

bool OpenHelpDocument() {
  const QString path = HelpDocumentPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    ShowPromptBox(LangText("table_string", "helpmissing", QStringLiteral("The help document is missing:")) +
                  QStringLiteral("\n") + path);
    return false;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    ShowPromptBox(LangText("table_string", "helpfailed", QStringLiteral("No viewer could open the help document:")) +
                  QStringLiteral("\n") + path);
    return false;
  }
  return true;
}

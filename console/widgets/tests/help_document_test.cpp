// The help item of a built menu and Help Index open the document the
// language's "helpname" names in the install folder: the desktop gets the
// file, and a missing one is said in a box instead of nothing happening.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "concore/lang_table.h"
#include "conwidgets/help_document.h"
#include "conwidgets/menu_res.h"
#include "modal_answers.h"
#include "platform/install_path.h"
#include "temp_folder.h"

namespace {

// Stands in for the desktop's viewer: records what it was asked to open.
class Viewer : public QObject {
  Q_OBJECT

 public slots:
  void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }

 public:
  std::vector<std::string> opened;
};

TEST(HelpDocument, TheMenuHelpItemOpensTheLanguagesDocumentOrSaysItIsMissing) {
  TempFolder install;
  ::setenv("QORSYS_HOME", install.Path().c_str(), 1);
  qvplat::ResetInstallFolder();
  Viewer viewer;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "Open");
  const MenuRes resource{1, {}, {{0, QStringLiteral("Popup"), {{kMenuIdHelp, QStringLiteral("Help ...")}}}}};
  std::unique_ptr<QMenu> menu(BuildSubMenu(resource, 0, nullptr));
  QAction* help = FindMenuCommand(menu.get(), kMenuIdHelp);
  ASSERT_NE(help, nullptr);

  const struct {
    const char* language;
    const char* document;
  } cases[] = {{"qorrseng.lng", "qorsys.html"}, {"qorrschs.lng", "qorsys_chs.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(LangTable().Load(c.language, CONSHELL_LANGUAGE_DIR));
    const std::string path = install / c.document;
    EXPECT_EQ(HelpDocumentPath().toStdString(), path);
    // Not installed: a box names the path, nothing is opened.
    const std::vector<QString> boxes = BoxesDuring([&] { help->trigger(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(path))) << boxes[0].toStdString();
    EXPECT_TRUE(viewer.opened.empty());
    // Installed: the viewer gets it, no box.
    std::ofstream(path) << "<html></html>\n";
    EXPECT_TRUE(BoxesDuring([&] { help->trigger(); }).empty());
    ASSERT_EQ(viewer.opened.size(), 1u);
    EXPECT_EQ(viewer.opened[0], path);
    viewer.opened.clear();
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ::unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
}

}  // namespace

#include "help_document_test.moc"

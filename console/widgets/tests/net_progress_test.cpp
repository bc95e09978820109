/*
 * Checks that the window registered with CDlgNetProgress is shown while CSrvConnect::Connect fails
 * against a local port, and is hidden when it returns, without taking the focus from the main
 * window. WatchedProgress records its state in Hide, because the window is already gone by the
 * time Connect returns. The language text is loaded before the connect, and it is cleared at the
 * end along with the registration so later tests see neither.
 */
#include <gtest/gtest.h>

#include "qt_expect.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstring>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conwidgets/net_progress_window.h"
#include "gui_env.h"
#include "qvrecords/conn_info.h"

namespace {

// What the window showed at the moment the request ended.
class WatchedProgress : public CDlgNetProgressWnd {
 public:
  void Hide() override {
    // These are read before the base Hide runs, so they are the values the operator saw while the
    // request ran.
    seenVisible = isVisible();
    seenDetail = DetailText();
    seenOperation = OperationText();
    seenFocus = QApplication::focusWidget();
    SaveShot(this, "net_progress");
    CDlgNetProgressWnd::Hide();
  }
  bool seenVisible = false;
  QString seenDetail, seenOperation;
  QWidget* seenFocus = nullptr;
};

TEST(NetProgress, ShownDuringAConnectWhileTheFocusStaysInTheMainWindow) {
  ASSERT_TRUE(LangTable().LoadText("[netio_msg]\r\nconn=Connecting to the server ...\r\n"));
  QWidget main;
  auto* edit = new QLineEdit(&main);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // The main window is made active and its edit focused first, so a progress window that took the
  // focus would show up in seenFocus.
  QApplication::setActiveWindow(&main);
  edit->setFocus();
  EXPECT_SOON(edit->hasFocus());
  WatchedProgress progress;
  CDlgNetProgress::Register(&progress);
  tagNetConnInfo reg{};
  reg.flags = QV_CONN_TCP;
  std::strcpy(reg.host, "127.0.0.1");
  reg.port = 9;  // nothing listens on the discard port here
  reg.connectTimeout = reg.sendTimeout = reg.recvTimeout = 1;
  CSrvConnect connection(nullptr);
  std::string err;
  EXPECT_FALSE(connection.Connect(reg, &err));
  EXPECT_TRUE(progress.seenVisible);
  EXPECT_EQ(progress.seenOperation, QStringLiteral("Connecting to the server ..."));
  EXPECT_TRUE(progress.seenDetail.contains(QStringLiteral("127.0.0.1")));
  EXPECT_EQ(progress.seenFocus, edit);
  EXPECT_FALSE(progress.isVisible());
  // A key the language file lacks leaves the lower line empty.
  CDlgNetProgress::Show("nosuchkey", "detail");
  EXPECT_EQ(progress.OperationText(), QString());
  EXPECT_EQ(progress.DetailText(), QStringLiteral("detail"));
  CDlgNetProgress::HideIt();
  CDlgNetProgress::Register(nullptr);
  LangTable().Clear();
}

}  // namespace

/*
 * Runs the registration and network pages in one page sheet over a shared tagNetConnInfo record. A
 * stored local path falls back to the socket transport, whose address shows as host:port. Each
 * refused SaveData returns 0, moves the focus to the field to mend and leaves the port alone. The
 * logon test stops at the same field, and OnTimeout writes the dialog's three spin values back
 * into the record.
 */
#include <gtest/gtest.h>

#include "qt_expect.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/timeout_dialog.h"
#include "gui_env.h"

namespace {

TEST(NetcfgPages, FocusOnRefusalAndTimeoutsWrittenBack) {
  tagNetConnInfo record{};
  record.flags = QV_CONN_PATH | QV_PROXY_NONE;  // a stored local path, not allowed here
  std::strcpy(record.host, "srv");
  record.port = 9982;
  record.connectTimeout = 15;
  record.recvTimeout = record.sendTimeout = 60;
  std::strcpy(record.user, "admin");
  CPageSheetDlg sheet(nullptr, QStringLiteral("Server"), QIcon(), 0, 580, 440);
  auto* conn = new CPGConncfg(&record);
  auto* net = new CPGNetcfg(&record, false);
  sheet.AddPage(QStringLiteral("Registration"), conn, QIcon(), 0);
  sheet.AddPage(QStringLiteral("Network"), net, QIcon(), 0);
  conn->SetSheet(&sheet);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  EXPECT_TRUE(net->Transport(0)->isChecked());
  EXPECT_FALSE(net->Transport(3)->isEnabled());
  EXPECT_EQ(net->Address(0)->text(), QStringLiteral("srv:9982"));
  sheet.SelectPage(1);
  SaveShot(&sheet, "netcfg_page");
  // A port of 99999 or 0 is refused at the socket address, and proxy kind 2 with no proxy address
  // is refused at that address; only the last case saves, returning 1.
  struct Case {
    const char* tcp;
    int proxy;
    QLineEdit* focus;
  } cases[] = {
      {"srv:99999", 0, net->Address(0)},
      {"srv:0", 0, net->Address(0)},
      {"srv", 2, net->ProxyAddress()},
      {"srv", 0, nullptr},
  };
  for (const Case& c : cases) {
    net->Address(0)->setText(QString::fromLatin1(c.tcp));
    net->ProxyKind()->setCurrentIndex(c.proxy);
    EXPECT_EQ(net->SaveData(), c.focus ? 0 : 1) << c.tcp;
    if (c.focus) {
      EXPECT_SOON(c.focus->hasFocus()) << c.tcp;
    }
  }
  // Only the last case stored: the host "srv" typed with no port leaves 9981 in the record, not
  // the 9982 it started with.
  EXPECT_EQ(record.port, 9981u);
  // A text with no form in the system's text is refused with its reason, never stored empty.
  net->Address(0)->setText(QStringLiteral("srv\uE78D:9983"));
  QString said;
  // Queued with a zero delay so it runs inside the message box's own event loop, reads the box's
  // text and closes it; without it SaveData would wait on the box.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      said = box->text();
      box->accept();
    }
  });
  EXPECT_EQ(net->SaveData(), 0);
  EXPECT_EQ(said, QStringLiteral("The text has characters that cannot be stored"));
  // The box took the activation, so the sheet must be made active again before its focus can be
  // checked.
  sheet.activateWindow();
  EXPECT_SOON(net->Address(0)->hasFocus());
  EXPECT_EQ(record.port, 9981u);
  // An incomplete network page stops the logon test at its field.
  net->Address(0)->setText(QStringLiteral("srv:0"));
  EXPECT_EQ(conn->LoginTest(false), QString());
  EXPECT_SOON(net->Address(0)->hasFocus());
  // OnTimeout opens a modal dialog, so its three spins are filled and accepted from the event loop
  // once it shows.
  QTimer::singleShot(0, [] {
    auto* dlg = dynamic_cast<CDlgTimeout*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    SaveShot(dlg, "timeout_dialog");
    dlg->Spin(0)->setValue(5);
    dlg->Spin(1)->setValue(7);
    dlg->Spin(2)->setValue(9);
    dlg->accept();
  });
  net->OnTimeout();
  EXPECT_EQ(record.connectTimeout, 5u);
  EXPECT_EQ(record.recvTimeout, 7u);
  EXPECT_EQ(record.sendTimeout, 9u);
}

}  // namespace

// What both console tours do to pages and sheets: find a sheet's page by its
// class, type into a field as the keyboard does, look for a text in a page's
// lists, fill a file transfer account, ask the independent client.
#pragma once
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <string>

#include "acctpages/flc_pages.h"
#include "conwidgets/netcfg_pages.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/report_list.h"

// The output of a command without its last line break.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// tour_daemon.py against the daemon's port.
inline std::string TourDaemon(int port, const std::string& args) {
  return Shell("/usr/bin/python3 " TOUR_DAEMON " " + std::to_string(port) + " " + args);
}

// The sheet's first page of class W, shown; null when it has none.
template <class W>
W* PageOf(CPageSheetDlg* sheet) {
  for (int i = 0; i < sheet->PageCount(); ++i)
    if (auto* page = dynamic_cast<W*>(sheet->GetPage(i))) {
      sheet->SelectPage(i);
      return page;
    }
  return nullptr;
}

inline void Type(QWidget* field, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(field);
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, text);
}

inline bool ListShows(QWidget* page, const std::string& text) {
  for (CReportListCtrl* list : page->findChildren<CReportListCtrl*>())
    for (int r = 0; r < list->GetItemCount(); ++r)
      for (int c = 0; c < list->GetColumnCount(); ++c)
        if (list->GetCellText(r, c) == text) return true;
  return false;
}

inline int ListRows(QWidget* page) {
  int rows = 0;
  for (CReportListCtrl* list : page->findChildren<CReportListCtrl*>()) rows += list->GetItemCount();
  return rows;
}

// A file transfer account to a daemon's file service at 127.0.0.1:port, typed
// into the account sheet and confirmed; false when the sheet is another.
inline bool FillFileTransferSheet(QWidget* window, const QString& name, const QString& user, const QString& password,
                                  const QString& folder, int port) {
  auto* sheet = dynamic_cast<CPageSheetDlg*>(window);
  if (!sheet) return false;
  auto* account = PageOf<CFLCAccount>(sheet);
  auto* policy = PageOf<CPGFLCPolicy>(sheet);
  auto* network = PageOf<CPGNetcfg>(sheet);
  EXPECT_TRUE(account && policy && network);
  if (!account || !policy || !network) return false;
  Type(account->Control(1074), name);
  Type(account->Control(1073), user);
  Type(account->Control(1075), password);
  Type(policy->Control(1083), folder);
  network->Transport(0)->click();
  Type(network->Address(0), QStringLiteral("127.0.0.1:%1").arg(port));
  QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  return true;
}

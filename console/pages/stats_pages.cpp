#include "conpages/stats_pages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTimer>

#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conpages/page_lists.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/list_menus.h"
#include "conwidgets/pickers.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"
#include "pageforms/fileinfo_form.h"
#include "pageforms/stats_form.h"

CRangePage::CRangePage(int kind, QWidget* parent) : CMyPage(parent), kind_(kind) {
  SetNodeWord(0, static_cast<uint32_t>(kind));
  accounts_ = new QComboBox(this);
  first_ = new QDateEdit(this);
  last_ = new QDateEdit(this);
  for (QDateEdit* d : {first_, last_}) {
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
  }
  const QDate today = QDate::currentDate();
  first_->setDate(today.addDays(-6));
  last_->setDate(today);
  auto* dash = new QLabel(QStringLiteral("--"), this);
  dash->setObjectName(QStringLiteral("dash"));
  reload_ = MakePageButton(this, 214, QString());
  list_ = MakePageList(this);
  SetDialogControls(this, {accounts_, first_, dash, last_, reload_, list_});
  connect(reload_, &QToolButton::clicked, this, [this] { ResetAndRefresh(); });
  connect(first_, &QDateEdit::dateChanged, this, [this] { ResetAndRefresh(); });
  connect(last_, &QDateEdit::dateChanged, this, [this] { ResetAndRefresh(); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this] { ShowMenu(); });
}

uint32_t CRangePage::FirstDate() const { return QDateToDate(first_->date()); }
uint32_t CRangePage::LastDate() const { return QDateToDate(last_->date()); }

void CRangePage::ShowMenu() {
  switch (ShowTotalsMenu(this)) {
    case 33018: ResetAndRefresh(); break;
    case 1065: ExportListToFile(this, list_); break;
    default: break;
  }
}

void CRangePage::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  accounts_->setGeometry(2, 2, 160, 20);
  first_->setGeometry(166, 2, 100, 20);
  findChild<QLabel*>(QStringLiteral("dash"))->setGeometry(268, 2, 14, 20);
  last_->setGeometry(284, 2, 100, 20);
  reload_->setGeometry(388, 2, 22, 20);
  list_->setGeometry(0, 25, width(), std::max(0, height() - 25));
}

// ---- totals

CPGTotalInfo::CPGTotalInfo(int kind, QWidget* parent) : CRangePage(kind, parent) {
  list_->SetImageList({LoadResIcon(156), LoadResIcon(264), LoadResIcon(267), LoadResIcon(187)});
  InsertPageColumns(list_, TotalInfoColumns());
  SetLangText();
}

void CPGTotalInfo::SetLangText() {
  SetPageHeaders(list_, TotalInfoColumns(), "view_totalinfo", [this](int c) { return TotalInfoHeaderKey(kind_, c); });
}

void CPGTotalInfo::RefreshData() {
  if (SkipRefresh(2022, 10)) return;
  CSrvConnect* c = Connection();
  const uint32_t domain = NodeWord(1);
  const int64_t selected = SelectedAccountId(accounts_, -1);
  if (const ReplyView r = c->GetUserListEx(static_cast<uint32_t>(kind_), domain)) {
    const auto items = AccountItems(ReadUserListEx(r), "------ all ------", -1, kind_ == 1);
    FillAccountCombo(accounts_, items, AccountIndex(items, selected));
  }
  const auto [from, to] = AscendingDates(FirstDate(), LastDate());
  const uint32_t account = static_cast<uint32_t>(SelectedAccountId(accounts_, -1));
  const ReplyView reply = c->GetTotalInfo(static_cast<uint32_t>(kind_), domain, account, from, to);
  if (!reply) return;
  const std::vector<tagTotalInfo> rows = ReadTotalList(reply);
  for (size_t i = 0; i < rows.size(); ++i)
    WritePageRow(list_, static_cast<int>(i), TotalInfoCells(kind_, rows[i]), TotalInfoImage(rows[i]));
  TrimPageRows(list_, static_cast<int>(rows.size()));
}

// ---- tables

CPGTableInfo::CPGTableInfo(int kind, QWidget* parent) : CRangePage(kind, parent) {
  list_->SetImageList({LoadResIcon(260)});
  InsertPageColumns(list_, TableInfoColumns());
  connect(accounts_, &QComboBox::currentIndexChanged, this, [this] { ResetAndRefresh(); });
  SetLangText();
}

void CPGTableInfo::SetLangText() { SetPageHeaders(list_, TableInfoColumns(), "view_tableinfo", "list"); }

void CPGTableInfo::RefreshData() {
  if (SkipRefresh(3402, 15)) return;
  CSrvConnect* c = Connection();
  const int64_t selected = SelectedAccountId(accounts_, 0);
  if (const ReplyView r = c->GetUserListEx(static_cast<uint32_t>(kind_), NodeWord(1))) {
    const auto items = AccountItems(ReadUserListEx(r), "", 0, false);
    FillAccountCombo(accounts_, items, AccountIndex(items, selected));
  }
  const uint32_t account = static_cast<uint32_t>(SelectedAccountId(accounts_, 0));
  if (account == 0) return;
  const ReplyView reply = c->GetDbTableInfo(static_cast<uint32_t>(kind_), account, FirstDate(), LastDate());
  if (!reply) return;
  const std::vector<tagTBRPTInfo> rows = ReadTableReports(reply);
  if (EmptyListFirst(list_->GetItemCount(), static_cast<int>(rows.size()))) list_->DeleteItems(rstate::kAll);
  for (size_t i = 0; i < rows.size(); ++i) WritePageRow(list_, static_cast<int>(i), TableInfoCells(rows[i]), 0);
  TrimPageRows(list_, static_cast<int>(rows.size()));
}

// ---- the 30 days of one account

CPGTransInfo::CPGTransInfo(int kind, uint32_t domain, QWidget* parent)
    : CMyPage(parent), kind_(kind), domain_(domain) {
  SetNodeWord(0, static_cast<uint32_t>(kind));
  list_ = MakePageList(this);
  InsertPageColumns(list_, TransInfoColumns());
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    switch (ShowTotalsMenu(this)) {
      case 33018: Fetch(); break;
      case 1065: ExportListToFile(this, list_); break;
      default: break;
    }
  });
  SetLangText();
  timer_ = new QTimer(this);
  // The sheet shows only its active page: a hidden page does not ask.
  connect(timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) Fetch();
  });
  timer_->start(5000);
}

void CPGTransInfo::SetLangText() {
  SetPageHeaders(list_, TransInfoColumns(), "view_transinfo", [this](int c) { return TransInfoHeaderKey(kind_, c); });
}

void CPGTransInfo::showEvent(QShowEvent* e) {
  CMyPage::showEvent(e);
  Fetch();
}

void CPGTransInfo::Fetch() {
  CSrvConnect* c = Connection();
  const uint32_t account = NodeWord(1);
  if (!c || account == 0) return;
  const ReplyView reply = c->GetTransInfo(static_cast<uint32_t>(kind_), domain_, account);
  if (!reply) return;
  const auto rows = TransInfoRows(ReadTransDays(reply));
  for (size_t i = 0; i < rows.size(); ++i) WritePageRow(list_, static_cast<int>(i), rows[i]);
  TrimPageRows(list_, static_cast<int>(rows.size()));
}

void CPGTransInfo::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  list_->setGeometry(rect());
}

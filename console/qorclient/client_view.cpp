/*
 * The view owns eleven page widgets that InitialUpdate creates once, and it keeps at most one on
 * screen through shown_. Every ShowPage first runs the frame's connector. RefreshShown, called on
 * each show and on each one-second Tick, checks the page against the connection's rights words and
 * swaps in the denied label when they do not allow it. Connections reach the pages only through
 * SetConnection.
 */
#include "qorclient/client_view.h"

#include <QLabel>
#include <QTimer>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conpages/fileinfo_page.h"
#include "conpages/logview_page.h"
#include "conpages/online_pages.h"
#include "conpages/qorcfg_page.h"
#include "conpages/stats_pages.h"
#include "conpages/usercfg_page.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/page_count.h"

namespace qorclient {

namespace {

// The page class picks the widget, and kind is passed only to the classes that take one.
CMyPage* MakePage(const ClientPage& p, AccountSheets& sheets, QWidget* parent) {
  switch (p.page) {
    case kDbcOnline: return new CPGDBCOnline(parent);
    case kUserCfg: return new CPGUserCfg(p.kind, &sheets, parent);
    case kLogview: return new CPGLogview(p.kind, parent);
    case kTotalInfo: return new CPGTotalInfo(p.kind, parent);
    case kTableInfo: return new CPGTableInfo(p.kind, parent);
    case kFlcOnline: return new CPGFlcOnline(parent);
    case kFileInfo: return new CPGFileInfo(p.kind, parent);
    case kQorCfg: return new CPGQorCfg(parent);
  }
  return nullptr;
}

}  // namespace

CMainView::CMainView(AccountSheets& sheets, QWidget* parent) : QWidget(parent), sheets_(sheets) {
  denied_ = new QLabel(this);
  denied_->setAlignment(Qt::AlignCenter);
  denied_->hide();
  // The timer is started only in InitialUpdate, once the pages exist.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

CMainView::~CMainView() {
  // Stopped first so that no Tick reaches a page while it is being deleted.
  timer_->stop();
  for (CMyPage*& page : pages_) {
    delete page;
    page = nullptr;
  }
}

void CMainView::InitialUpdate(CSrvConnect* connection, uint32_t accountId) {
  for (int i = 0; i < kClientPages; ++i) {
    CMyPage* page = MakePage(ClientPageAt(i), sheets_, this);
    page->hide();
    page->setGeometry(PageRect());
    // Each page starts hidden at the page rectangle; none is on screen until ShowPage.
    pages_[static_cast<size_t>(i)] = page;
  }
  SetConnection(connection, accountId);
  timer_->start(1000);
}

void CMainView::SetConnection(CSrvConnect* connection, uint32_t accountId) {
  for (CMyPage* page : pages_) {
    if (!page) continue;
    page->SetConnection(connection);
    page->SetNodeWord(2, accountId);
  }
}

QRect CMainView::PageRect() const { return QRect(0, 0, std::max(0, width() - 4), height()); }

bool CMainView::ShowPage(int index) {
  // Called before the checks, so choosing the page already on screen still retries a failed
  // connect.
  if (connect_) connect_();
  if (index < 0 || index >= kClientPages || index == shown_ || !pages_[static_cast<size_t>(index)]) return false;
  if (shown_ >= 0) {
    CMyPage* old = pages_[static_cast<size_t>(shown_)];
    old->SetActive(false);
    old->hide();
  }
  shown_ = index;
  CMyPage* page = pages_[static_cast<size_t>(index)];
  page->setGeometry(PageRect());
  page->SetActive(true);
  page->show();
  page->setFocus();
  // This may replace the page just shown with the denied label.
  RefreshShown();
  return true;
}

bool CMainView::ShowsDenied() const { return shown_ >= 0 && !denied_->isHidden(); }

void CMainView::RefreshShown() {
  if (shown_ < 0) return;
  CMyPage* page = pages_[static_cast<size_t>(shown_)];
  const CSrvConnect* c = page->Connection();
  // Without a connection the words stay zero, but they are not checked.
  uint32_t words[6] = {};
  if (c)
    for (int w = 0; w < 6; ++w) words[w] = c->RightsWord(w);
  // Without a connection the page shows nothing; with one it may only ask
  // what the logon allows, since the daemon closes a connection that asks more.
  if (c && !PageAllowed(shown_, words)) {
    // For example, page 3 on a connection whose word 4 lacks bit 0x08 is made inactive and hidden.
    page->SetActive(false);
    page->hide();
    denied_->setText(ShownText(LangTable().GetErrorText(209)));
    denied_->setGeometry(PageRect());
    denied_->show();
    denied_->raise();
    return;
  }
  denied_->hide();
  // A page hidden by an earlier denial comes back once its rights allow it.
  if (page->isHidden()) {
    page->setGeometry(PageRect());
    page->show();
  }
  page->SetActive(true);
  page->RefreshData();
}

void CMainView::Tick() {
  RefreshShown();
  // Reports 0 while nothing is shown or while the denied label is.
  const int64_t count = shown_ < 0 || ShowsDenied() ? 0 : PageListCount(pages_[static_cast<size_t>(shown_)]);
  if (countSink_) countSink_(count);
}

void CMainView::RefreshTexts() {
  for (CMyPage* page : pages_)
    if (page) page->SetLangText();
  if (ShowsDenied()) denied_->setText(ShownText(LangTable().GetErrorText(209)));
}

void CMainView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // PageRect is 4 pixels narrower than the view.
  if (shown_ >= 0) pages_[static_cast<size_t>(shown_)]->setGeometry(PageRect());
  denied_->setGeometry(PageRect());
}

}  // namespace qorclient

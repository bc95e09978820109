/*
 * CMainView shows the selected tree node either as an icon list of its child nodes or as a tab
 * control holding that node type's pages. The constructor builds one page per slot and keeps them
 * hidden. ShowNodePages picks the tabs the logon and domain rights allow and restores the tab last
 * used for that node type. OnTabChange then activates and refreshes the chosen page and records it
 * in the navigation history. shownTabs_ stays index-parallel to the tabs, and a one-second timer
 * refreshes the shown page and reports its row count.
 */
#include "conpages/main_view.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conpages/fileinfo_page.h"
#include "conpages/logview_page.h"
#include "conpages/online_pages.h"
#include "conpages/page_lists.h"
#include "conpages/qorcfg_page.h"
#include "conpages/stats_pages.h"
#include "conpages/usercfg_page.h"
#include "conshell/main_frame.h"
#include "conshell/root_view.h"
#include "conshell/shell_icons.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/page_count.h"
#include "conwidgets/res_icons.h"
#include "shellcore/nav_history.h"

namespace {

// Maps a slot's page id to a new page owned by parent; kPageFtpdomain and any unlisted value give
// nullptr, and the rest of the view skips null slots.
CMyPage* MakeSlotPage(const PageSlot& slot, AccountSheets* sheets, QWidget* parent) {
  switch (slot.page) {
    case kPageQorOnline: return new CPGQorOnline(parent);
    case kPageQorCfg: return new CPGQorCfg(parent);
    case kPageUserCfg: return new CPGUserCfg(slot.kind, sheets, parent);
    case kPageLogview: return new CPGLogview(slot.kind, parent);
    case kPageFtpOnline: return new CPGFtpOnline(parent);
    case kPageTotalInfo: return new CPGTotalInfo(slot.kind, parent);
    case kPageFileInfo: return new CPGFileInfo(slot.kind, parent);
    case kPageFLSOnline: return new CPGFLSOnline(parent);
    case kPageFlcOnline: return new CPGFlcOnline(parent);
    case kPageDBSOnline: return new CPGDBSOnline(parent);
    case kPageTableInfo: return new CPGTableInfo(slot.kind, parent);
    case kPageDBCOnline: return new CPGDBCOnline(parent);
    case kPageFtpdomain: return nullptr;
  }
  return nullptr;
}

// Uses the language table's font name, or "Sans" when it is empty; RefreshTexts calls this again
// so a language change also changes the title font.
QFont TitleFont() {
  QFont f(ShownText(LangCached().font.empty() ? std::string("Sans") : LangCached().font));
  f.setPixelSize(14);
  f.setWeight(QFont::Medium);
  return f;
}

}  // namespace

// The tabs start hidden, so the child list shows until ShowNodePages finds a tab set; pages sit
// hidden under this widget until a tab takes them.
CMainView::CMainView(AccountSheets* sheets, QWidget* parent) : QWidget(parent) {
  title_ = new QLabel(this);
  title_->setFont(TitleFont());
  children_ = new QListWidget(this);
  children_->setViewMode(QListView::IconMode);
  children_->setIconSize(QSize(32, 32));
  children_->setResizeMode(QListView::Adjust);
  children_->setMovement(QListView::Static);
  tabs_ = new QTabWidget(this);
  tabs_->setIconSize(QSize(16, 16));
  tabs_->hide();
  for (int slot = 0; slot < kPageSlots; ++slot) {
    CMyPage* page = MakeSlotPage(MainViewSlot(slot), sheets, this);
    pages_[static_cast<size_t>(slot)] = page;
    if (page) page->hide();
  }
  // The row's UserRole holds the node key that AddChildRow stored.
  connect(children_, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* row) {
    if (CRootView* tree = CRootView::Instance()) tree->SelectNode(row->data(Qt::UserRole).toULongLong(), 0);
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { OnTabChange(); });
  if (CRootView* tree = CRootView::Instance())
    connect(tree, &CRootView::connectionReset, this, [this](CSrvConnect*) {
      // Clearing slot 26's remembered connection and counter makes that page's next RefreshData
      // treat the connection as new and empty its lists.
      if (auto* dbc = static_cast<CPGDBCOnline*>(pages_[26])) dbc->ForgetConnection();
    });
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  // Drives Tick once every 1000 ms.
  timer_->start(1000);
}

CMainView::~CMainView() {
  // The pages go before the tab control that may hold them; nothing is shown or recorded on the way.
  timer_->stop();
  tabs_->blockSignals(true);
  tabs_->clear();
  // Each slot is deleted and nulled; null slots are skipped by delete.
  for (CMyPage*& page : pages_) {
    delete page;
    page = nullptr;
  }
}

// Replaces a slot's page and deletes the old one; the new page stays hidden until ShowNodePages
// adds it as a tab. slot must be in range.
void CMainView::SetPage(int slot, CMyPage* page) {
  delete pages_[static_cast<size_t>(slot)];
  pages_[static_cast<size_t>(slot)] = page;
  if (page) {
    page->setParent(this);
    page->hide();
  }
}

// An injected history_ wins over the main frame's; with neither, Record does nothing.
NavHistory* CMainView::History() const {
  if (history_) return history_;
  CMainFrame* frame = CMainFrame::Instance();
  return frame ? &frame->History() : nullptr;
}

// Page 0 stands for the child list and n for tab index n-1, as OnTabChange records index + 1.
void CMainView::Record(uint32_t page) {
  if (NavHistory* h = History()) h->Record({item_, page});
}

void CMainView::ShowNodePages(NodeKey item, int type, CSrvConnect* connection, uint32_t domainId,
                              uint32_t accountId, uint32_t rights) {
  item_ = item;
  // Passing -1 re-shows the same node type for a new item while keeping the last connection and
  // type.
  if (type != -1) {
    connection_ = connection;
    type_ = type;
  }
  const TabSet* set = NodeTabSet(type_);
  if (!set) {
    tabs_->hide();
    children_->show();
    Record(0);
    return;
  }
  tabs_->show();
  children_->hide();
  {
    // With signals blocked, clearing and adding tabs fires no OnTabChange per tab; the single call
    // comes after the block ends.
    const QSignalBlocker block(tabs_);
    // Clearing only removes the pages, so each one is first deactivated and hidden.
    for (int i = 0; i < tabs_->count(); ++i) {
      auto* page = static_cast<CMyPage*>(tabs_->widget(i));
      page->SetActive(false);
      page->hide();
    }
    tabs_->clear();
    shownTabs_.clear();
    // The tree passes only a domain's word; the others come from the logon reply the connection holds.
    uint32_t logonWords[6] = {};
    if (connection_)
      for (int i = 0; i < 6; ++i) logonWords[i] = connection_->RightsWord(QVD_RIGHTS_DAEMON + i);
    // Null slots are skipped, and only added tabs are pushed, so shownTabs_[i] always describes
    // tab i.
    for (const VisibleTab& tab : VisibleTabs(type_, TabRightsWord(type_, logonWords, rights))) {
      CMyPage* page = pages_[static_cast<size_t>(tab.slot)];
      if (!page) continue;
      page->SetConnection(connection_);
      page->SetNodeWord(1, domainId);
      page->SetNodeWord(2, accountId);
      // Example: prefix "ab" and keyNumber 3 give key "ab3", the lookup key and the fallback text.
      const QString key = QString::fromUtf8(set->prefix) + QString::number(tab.keyNumber);
      tabs_->addTab(page, LoadResIcon(tab.icon), LangText("tab_item", key.toStdString(), key));
      shownTabs_.push_back(tab);
    }
    if (!shownTabs_.empty()) tabs_->setCurrentIndex(remembered_.Select(type_, shownTabs_));
  }
  // Called directly because the blocker swallowed currentChanged.
  OnTabChange();
}

CMyPage* CMainView::ShownPage() const {
  const int i = tabs_->currentIndex();
  return tabs_->isVisible() || !tabs_->isHidden() ? (i < 0 ? nullptr : static_cast<CMyPage*>(tabs_->widget(i))) : nullptr;
}

// Indexes outside shownTabs_ are ignored, such as -1 after a clear. Example: picking the third tab
// gives index 2 and records page 3.
void CMainView::OnTabChange() {
  const int index = tabs_->currentIndex();
  if (index < 0 || index >= static_cast<int>(shownTabs_.size())) return;
  const int slot = shownTabs_[static_cast<size_t>(index)].slot;
  const int before = remembered_.Remembered(type_);
  // Only the previously remembered slot for this type is deactivated, and only when it differs.
  if (before >= 0 && before != slot && pages_[static_cast<size_t>(before)]) {
    pages_[static_cast<size_t>(before)]->SetActive(false);
  }
  remembered_.Remember(type_, slot);
  CMyPage* page = pages_[static_cast<size_t>(slot)];
  page->SetActive(true);
  page->show();
  page->RefreshData();
  Record(static_cast<uint32_t>(index + 1));
}

void CMainView::SelectPage(int index) {
  // setCurrentIndex emits currentChanged only on a real change, so an index equal to the current
  // one is ignored here.
  if (NodeTabSet(type_) == nullptr || index == tabs_->currentIndex() || index < 0 || index >= tabs_->count()) return;
  tabs_->setCurrentIndex(index);  // OnTabChange follows
}

// Gives a 0-based tab index, or 0 when the child list is shown.
int CMainView::SelectedPage() const { return tabs_->isHidden() ? 0 : std::max(0, tabs_->currentIndex()); }

void CMainView::SetTitle(const QString& text, bool framed) {
  // Example: "abc" framed becomes " [ abc ] ".
  title_->setText(framed ? QStringLiteral(" [ %1 ] ").arg(text) : text);
}

// Index 0 starts a new listing by clearing. The icons load once, on the first call, and an image
// outside them gives an empty icon.
void CMainView::AddChildRow(int index, const QString& text, int image, NodeKey item) {
  if (index == 0) children_->clear();
  static const std::vector<QIcon> large = ShellIcons(ChildListIcons());
  auto* row = new QListWidgetItem(image >= 0 && image < static_cast<int>(large.size()) ? large[static_cast<size_t>(image)] : QIcon(),
                                  text);
  row->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(item));
  children_->addItem(row);
}

// Tab texts are rebuilt from the same keys ShowNodePages used. The closing OnTabChange refreshes
// the shown page and records it again.
void CMainView::RefreshTexts() {
  title_->setFont(TitleFont());
  if (const TabSet* set = NodeTabSet(type_))
    for (int i = 0; i < tabs_->count() && i < static_cast<int>(shownTabs_.size()); ++i) {
      const QString key = QString::fromUtf8(set->prefix) + QString::number(shownTabs_[static_cast<size_t>(i)].keyNumber);
      tabs_->setTabText(i, LangText("tab_item", key.toStdString(), key));
    }
  for (CMyPage* page : pages_)
    if (page) page->SetLangText();
  OnTabChange();
}

void CMainView::ForgetConnection(CSrvConnect* connection) {
  // Drops the view's and each page's pointer to a connection that is going away.
  if (connection_ == connection) connection_ = nullptr;
  for (CMyPage* page : pages_)
    if (page && page->Connection() == connection) page->SetConnection(nullptr);
}

void CMainView::Tick() {
  // Only a page in visible tabs is refreshed; PageListCount also receives nullptr when the child
  // list is shown.
  CMyPage* page = tabs_->isHidden() ? nullptr : ShownPage();
  if (page) page->RefreshData();
  const int64_t count = PageListCount(page);
  // An installed countSink_ takes the count instead of the main frame.
  if (countSink_)
    countSink_(count);
  else if (CMainFrame* frame = CMainFrame::Instance())
    frame->SetViewCount(count);
}

void CMainView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int w = width(), h = height();
  // The title takes 18 px and a 2 px gap follows; both the list and the tabs fill the rest, with
  // max(0) keeping the height non-negative below 20 px.
  title_->setGeometry(0, 0, w, 18);
  children_->setGeometry(0, 20, w, std::max(0, h - 20));
  tabs_->setGeometry(0, 20, w, std::max(0, h - 20));
}

/*
 * Shows one service's log from the daemon, drawn newest first into a report list. RefreshData
 * fetches it in pages into form_, which keeps the entries and applies the filters. Any filter or
 * date change, the reload button and commands 33018 and 1064 call Reload, which restarts form_
 * from sequence 0. A full page schedules the next fetch through the event loop and records in
 * chainFrom_ where the chain began. When the last page arrives, Fill either inserts the few new
 * entries on top or rebuilds the list.
 */
#include "conpages/logview_page.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QTimer>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "conpages/page_lists.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/list_export.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/pickers.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

constexpr char kSection[] = "view_logview";
// Entries added on top one by one up to this many; more rebuild the list whole.
constexpr size_t kInsertOnTop = 64;

// Looks up the page's language text with a fallback and keeps at most 31 bytes; e.g. a 40-byte
// text keeps its first 31.
std::string Text(const char* key, const char* fallback) {
  const std::string* t = LangTable().Find(kSection, key);
  return (t ? *t : std::string(fallback)).substr(0, 31);
}

}  // namespace

const MenuRes& LogMenuResource() {
  static const MenuRes menu{197, {}, {{0, QStringLiteral("Popup"), {
      {1064, QStringLiteral("&Reload all messages")},
      {1066, QStringLiteral("&Clean all messages")},
      MenuSeparator(),
      {1065, QStringLiteral("&Export to file")},
      MenuSeparator(),
      {kMenuIdHelp, QStringLiteral("Help ...")},
  }}}};
  return menu;
}

CPGLogview::CPGLogview(int kind, QWidget* parent) : CMyPage(parent), kind_(kind) {
  SetNodeWord(0, static_cast<uint32_t>(kind));
  type_ = new QComboBox(this);
  source_ = new QComboBox(this);
  owner_ = new QComboBox(this);
  number_ = new QComboBox(this);
  // Data -1 is what Filter reports for this first item, the same value it uses when nothing is
  // selected.
  number_->addItem(QStringLiteral("# ------"), QVariant::fromValue<qlonglong>(-1));
  first_ = new QDateEdit(QDate::currentDate(), this);
  last_ = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {first_, last_}) {
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
  }
  reload_ = MakePageButton(this, 214, QString());
  clean_ = MakePageButton(this, 216, QStringLiteral("&Clean"));
  export_ = MakePageButton(this, 215, QStringLiteral("&Export"));
  list_ = MakePageList(this);
  list_->SetImageList({LoadResIcon(180), LoadResIcon(182), LoadResIcon(181), LoadResIcon(183)});
  InsertPageColumns(list_, LogColumns());
  SetDialogControls(this, {type_, source_, owner_, number_, first_, last_, reload_, clean_, export_, list_});
  // Any filter change restarts the log from sequence 0, since the shown rows depend on every
  // filter.
  for (QComboBox* c : {type_, source_, owner_, number_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  for (QDateEdit* d : {first_, last_}) connect(d, &QDateEdit::dateChanged, this, [this] { Reload(); });
  connect(reload_, &QToolButton::clicked, this, [this] { Reload(); });
  connect(clean_, &QToolButton::clicked, this, [this] { Clean(); });
  connect(export_, &QToolButton::clicked, this, [this] { ExportListToFile(this, list_); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this] {
    std::unique_ptr<QMenu> menu = BuildMenu();
    if (QAction* a = menu->exec(QCursor::pos())) OnCommand(MenuCommand(a));
  });
  SetLangText();
}

void CPGLogview::SetLangText() {
  static const char* typeNames[3] = {"message", "warning", "error"};
  // Types use keys type2 to type4 and sources source2 to source12, because item 0 of each
  // drop-down is the "all" item from type1 and source1.
  for (int i = 0; i < 3; ++i) types_[i] = Text(("type" + std::to_string(i + 2)).c_str(), typeNames[i]);
  for (int i = 0; i < 11; ++i) sources_[i] = Text(("source" + std::to_string(i + 2)).c_str(), "");
  ownerText_ = Text("owner", "owner");
  {
    // Blocks the change signals so that clearing and refilling does not call Reload. The old
    // indices are restored afterwards, clamped to 0 because an empty drop-down reports -1.
    const QSignalBlocker a(type_), b(source_);
    const int t = std::max(0, type_->currentIndex()), s = std::max(0, source_->currentIndex());
    type_->clear();
    type_->addItem(LangText(kSection, "type1", QStringLiteral("all type")));
    for (int i = 0; i < 3; ++i) type_->addItem(ShownText(types_[i]));
    source_->clear();
    source_->addItem(LangText(kSection, "source1", QStringLiteral("all source")));
    for (int i = 0; i < 11; ++i) source_->addItem(ShownText(sources_[i]));
    type_->setCurrentIndex(t);
    source_->setCurrentIndex(s);
  }
  SetPageHeaders(list_, LogColumns(), kSection, "list");
  clean_->setText(LangText(kSection, "clean", QStringLiteral("&Clean")));
  export_->setText(LangText(kSection, "export", QStringLiteral("&Export")));
  form_.Restart();
  ResetAndRefresh();
}

std::string CPGLogview::SelectedOwner() const {
  const int i = owner_->currentIndex();
  // Index 0 is the all-owners item, so index i maps to shownOwners_[i - 1]; e.g. index 3 gives
  // shownOwners_[2]. Any other index gives an empty owner.
  return i > 0 && static_cast<size_t>(i) <= shownOwners_.size() ? shownOwners_[static_cast<size_t>(i) - 1] : std::string();
}

LogFilter CPGLogview::Filter() const {
  LogFilter f;
  f.type = std::max(0, type_->currentIndex());
  f.source = std::max(0, source_->currentIndex());
  f.owner = SelectedOwner();
  f.number = number_->currentIndex() < 0 ? -1 : number_->currentData().toLongLong();
  f.firstDate = QDateToDate(first_->date());
  f.lastDate = QDateToDate(last_->date());
  return f;
}

void CPGLogview::RefreshData() {
  const uint32_t from = form_.NextSequence(Connection(), static_cast<uint32_t>(kind_), NodeWord(1));
  // Sequence 0 is a fresh start, so any chain in progress is dropped.
  if (from == 0) chainFrom_ = kNoChain;
  if (SkipRefresh(2011, 5)) return;
  const ReplyView reply = Connection()->ReadLog(static_cast<uint32_t>(kind_), NodeWord(1), from,
                                                QDateToDate(first_->date()), QDateToDate(last_->date()), kLogPage);
  if (!reply) return;
  const CPGLogviewForm::Applied applied = form_.Apply(from, ReadLogList(reply), Filter());
  RebuildFilters();
  // The fill starts where the chain began, not at this page; e.g. a full page from 0 followed by a
  // short page from 500 fills from 0.
  const uint32_t chain = chainFrom_ == kNoChain ? from : chainFrom_;
  if (applied.fullPage) {
    // More waits: the list is filled once the last page of the chain is in.
    chainFrom_ = chain;
    // A zero timer defers the request, so the next page is asked for after this refresh returns,
    // not from inside it.
    QTimer::singleShot(0, this, [this] {
      ResetAndRefresh();
    });
    return;
  }
  chainFrom_ = kNoChain;
  Fill(chain);
}

void CPGLogview::InsertEntry(int row, size_t entry) {
  const tagQvpLogInfo& e = form_.Entry(entry);
  const std::vector<std::string> cells = LogEntryCells(e, types_, sources_);
  list_->InsertItem(row, cells[0], LogEntryImage(e));
  for (size_t c = 1; c < cells.size(); ++c) list_->SetCellText(row, static_cast<int>(c), cells[c]);
}

void CPGLogview::Fill(uint32_t from) {
  const std::vector<size_t> rows = form_.Filtered(Filter(), from);
  // For a continuation with at most kInsertOnTop matches, each entry is inserted at row 0, so the
  // last of rows ends up on top.
  if (from != 0 && rows.size() <= kInsertOnTop) {
    for (size_t entry : rows) InsertEntry(0, entry);
    return;
  }
  // From scratch, or too many to add on top: the whole list, newest first.
  const std::vector<size_t> all = from == 0 ? rows : form_.Filtered(Filter());
  list_->setUpdatesEnabled(false);
  list_->DeleteItems(rstate::kAll);
  // Walks all backwards while appending, so the last filtered entry becomes the first row.
  for (size_t i = all.size(); i-- > 0;) InsertEntry(list_->GetItemCount(), all[i]);
  list_->setUpdatesEnabled(true);
}

void CPGLogview::RebuildFilters() {
  const QSignalBlocker a(owner_), b(number_);
  // Both selections are read before refilling: the owner by its text through the old shownOwners_,
  // the number by its id. Each is found again among the new items.
  const std::string ownerSelected = SelectedOwner();
  const int64_t numberSelected = number_->currentIndex() < 0 ? -1 : number_->currentData().toLongLong();
  const auto owners = LogOwnerItems(ownerText_, form_.Owners());
  FillAccountCombo(owner_, owners, ownerSelected.empty() ? 0 : ItemIndexByText(owners, ownerSelected));
  // Assigned after the fill, so SelectedOwner maps indices onto the drop-down's new items.
  shownOwners_ = form_.Owners();
  const auto numbers = LogNumberItems(form_.Numbers());
  FillAccountCombo(number_, numbers, AccountIndex(numbers, numberSelected));
}

void CPGLogview::Reload() {
  form_.Restart();
  chainFrom_ = kNoChain;
  ResetAndRefresh();
}

bool CPGLogview::Clean(bool showError) {
  CSrvConnect* c = Connection();
  if (!c || !c->Connected()) return false;
  const uint32_t result = c->CleanLog(static_cast<uint32_t>(kind_), NodeWord(1));
  // A nonzero result is a daemon error code, and its text is shown unless showError is false.
  if (result != 0) {
    if (showError) ShowPromptBox(ShownText(LangTable().GetErrorText(static_cast<int>(result))));
    return false;
  }
  // The entries held by form_ are stale after a clean, so the log is read again from 0.
  Reload();
  return true;
}

std::unique_ptr<QMenu> CPGLogview::BuildMenu() {
  std::unique_ptr<QMenu> menu(BuildSubMenu(LogMenuResource(), 0, nullptr));
  ApplyMenu(menu.get(), kSection);
  return menu;
}

bool CPGLogview::OnCommand(int command) {
  switch (command) {
    case 33018:
    case 1064: Reload(); return true;
    case 1066: return Clean();
    case 1065: return ExportListToFile(this, list_);
    default: return false;
  }
}

void CPGLogview::resizeEvent(QResizeEvent* e) {
  CMyPage::resizeEvent(e);
  const int w = width(), h = height();
  int x = 2;
  for (QWidget* c : std::initializer_list<QWidget*>{type_, source_, owner_, number_, first_, last_}) {
    c->setGeometry(x, 1, 96, 21);
    x += 98;
  }
  reload_->setGeometry(x, 1, 22, 21);
  list_->setGeometry(0, 24, w, std::max(0, h - 24 - 59));
  // Column 6 takes the spare width: at w = 1000 it is 546, and it never goes below 180.
  list_->setColumnWidth(6, std::max(180, w - 454));
  clean_->setGeometry(2, h - 28, 110, 24);
  export_->setGeometry(113, h - 28, 110, 24);
}

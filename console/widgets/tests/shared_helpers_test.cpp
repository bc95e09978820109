/*
 * Checks the shared console widgets against both shipped language files: message boxes, the list
 * context menu and totals menu, list export, resource icons and the date and time pickers. Modal
 * dialogs are driven by WhenModal, which is queued before the blocking call and acts once the
 * dialog's event loop runs. Cases are table-driven, and several save screenshots through SaveShot,
 * with a "_chs" suffix for the Chinese file. Language texts are held in GBK, so expected strings
 * pass through Gbk and Shown before being compared with Qt text.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <set>

#include "concore/lang_table.h"
#include "concore/text_boundary.h"
#include "conwidgets/list_export.h"
#include "conwidgets/list_menus.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/pickers.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"
#include "gui_env.h"

namespace {

// A fatal failure in this void helper only returns from the helper, so the calling test goes on
// with whatever table was loaded before.
void LoadShipped(const char* file) { ASSERT_TRUE(LangTable().Load(file, CONSHELL_LANGUAGE_DIR)) << file; }

// Conversion failure is a non-fatal expectation; the caller still gets whatever was written to
// out.
std::string Gbk(const char* utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToGbk(utf8, &out));
  return out;
}

// Turns a GBK language text back into the UTF-8 that Qt widgets show, so captions can be compared
// with QString.
QString Shown(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

// Runs once the next modal window is up.
void WhenModal(std::function<void(QWidget*)> act) {
  // A zero timeout fires only once the caller's modal exec has started an event loop.
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    // No modal window yet: the call queues itself again and polls on each turn of the event loop
    // until one appears.
    if (!w) return WhenModal(act);
    act(w);
  });
}

// Each language file is loaded in turn, and every box must take its caption and Ok text from the
// loaded file.
TEST(MessageBoxes, CaptionsTextsAndButtonsFromTheLanguage) {
  for (const char* file : {"qorrseng.lng", "qorrschs.lng"}) {
    LoadShipped(file);
    const LangCachedTexts& t = LangCached();
    struct Case {
      std::unique_ptr<QMessageBox> box;
      QMessageBox::Icon icon;
      std::string caption;
      QString text;
      bool hasCancel;
      const char* shot;
    } cases[] = {
        {MakeConfirmBox(QStringLiteral("Delete <b>three</b> rows?")), QMessageBox::Question, t.prompt,
         QStringLiteral("Delete <b>three</b> rows?"), true, "confirm_box"},
        {MakePromptBox(QStringLiteral("The port is not valid")), QMessageBox::Warning, t.error,
         QStringLiteral("The port is not valid"), false, "prompt_box"},
        {MakeOverMaxBox(64), QMessageBox::Warning, t.error, Shown(t.overMax) + QStringLiteral(" : 64 !"), false,
         "overmax_box"},
    };
    for (Case& c : cases) {
      SCOPED_TRACE(c.shot);
      EXPECT_FALSE(c.caption.empty());
      EXPECT_EQ(c.box->windowTitle(), Shown(c.caption));
      EXPECT_EQ(c.box->text(), c.text);
      EXPECT_EQ(c.box->icon(), c.icon);
      // Plain text format is why the expected text keeps "<b>three</b>" literally instead of
      // rendering it bold.
      EXPECT_EQ(c.box->textFormat(), Qt::PlainText);
      EXPECT_EQ(c.box->button(QMessageBox::Ok)->text(), Shown(t.ok));
      EXPECT_EQ(c.box->button(QMessageBox::Cancel) != nullptr, c.hasCancel);
      c.box->show();
      // For example, the confirm box under the Chinese file is saved as "confirm_box_chs".
      SaveShot(c.box.get(), (std::string(c.shot) + (std::string(file) == "qorrschs.lng" ? "_chs" : "")).c_str());
    }
  }
}

// The click is queued before the blocking call, so ShowConfirmBox must return true only for Ok and
// false for Cancel.
TEST(MessageBoxes, ConfirmTellsOkFromCancel) {
  LoadShipped("qorrseng.lng");
  for (auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
    WhenModal([button](QWidget* w) { static_cast<QMessageBox*>(w)->button(button)->click(); });
    EXPECT_EQ(ShowConfirmBox(QStringLiteral("Go on?")), button == QMessageBox::Ok);
  }
  WhenModal([](QWidget* w) {
    // The over-max text ends with the count given, here " : 7 !" for 7.
    EXPECT_TRUE(static_cast<QMessageBox*>(w)->text().endsWith(QStringLiteral(" : 7 !")));
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  ShowOverMaxBox(7);
}

// A list menu as the pages describe theirs: the first submenu is the popup.
const MenuRes& ListMenu() {
  // Static, so every call returns the same resource; its first submenu is the one built into the
  // popup.
  static const MenuRes menu{300, {}, {{0, QStringLiteral("Popup"), {
      {33018, QStringLiteral("&Refresh")}, {1039, QStringLiteral("&Add")}, {1041, QStringLiteral("&Modify")},
      {1040, QStringLiteral("&Delete")}, MenuSeparator(), {1060, QStringLiteral("Move &up")},
      {1061, QStringLiteral("Move d&own")}, {33008, QStringLiteral("&Edit")}, {33040, QStringLiteral("&Clear")},
      {1065, QStringLiteral("E&xport")}, MenuSeparator(), {kMenuIdHelp, QStringLiteral("Help")}}}}};
  return menu;
}

// Collects the command ids of the disabled actions, so a case compares a set and not an order.
std::set<int> Greyed(const QMenu* menu) {
  std::set<int> out;
  for (const QAction* a : menu->actions())
    if (!a->isEnabled()) out.insert(MenuCommand(a));
  return out;
}

TEST(ListContextMenu, ItemsGreyedByTheListsState) {
  LoadShipped("qorrseng.lng");
  QWidget page;
  auto* list = new CReportListCtrl(&page);
  list->InsertColumn(0, "name", 0, 80);
  struct Case {
    int rows;
    int selected;  // -1: none
    bool editable;
    std::set<int> greyed;
    const char* shot;
  } cases[] = {
      {0, -1, true, {1065, 33040, 1041, 1040, 1061, 1060, 33008}, "list_menu_empty"},
      {2, -1, true, {1041, 1040, 1061, 1060, 33008, 33040}, "list_menu_no_selection"},
      {2, 1, false, {33008}, "list_menu_read_only"},
      {2, 0, true, {}, nullptr},
  };
  // Rows are only ever added, so the cases must keep a non-decreasing row count.
  for (const Case& c : cases) {
    // Trace key is rows*10+selected: for example, 2 rows with none selected gives 19, and 2 rows
    // with row 1 selected gives 21.
    SCOPED_TRACE(c.rows * 10 + c.selected);
    while (list->GetItemCount() < c.rows) list->InsertItem(list->GetItemCount(), "row");
    list->SetItemsStateByMask(rstate::kAll, 4);
    if (c.selected >= 0) list->SetItemFlags(c.selected, 2);
    std::unique_ptr<QMenu> menu = BuildListContextMenu(list, ListMenu(), "no_section", c.editable);
    ASSERT_TRUE(menu);
    // The menu belongs to the list's parent page, not to the list itself.
    EXPECT_EQ(menu->parentWidget(), &page);
    // With no rows even export and clear are greyed; a read-only list greys only 33008.
    EXPECT_EQ(Greyed(menu.get()), c.greyed);
    EXPECT_EQ(FindMenuCommand(menu.get(), kMenuIdHelp)->text(), Shown(LangCached().help));
    if (c.shot) {
      menu->adjustSize();
      SaveShot(menu.get(), c.shot);
    }
  }
}

TEST(TotalsMenu, ResourceTwoTwentyOneWithTheTotalsTexts) {
  for (const char* file : {"qorrseng.lng", "qorrschs.lng"}) {
    LoadShipped(file);
    QWidget owner;
    std::unique_ptr<QMenu> menu = BuildTotalsMenu(&owner);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), Shown(LangTable().Lookup("view_totalinfo", "01")));
    EXPECT_EQ(items[1]->text(), Shown(LangTable().Lookup("view_totalinfo", "02")));
    // Non-empty checks keep an empty lookup from matching an empty item text.
    EXPECT_FALSE(LangTable().Lookup("view_totalinfo", "01").empty());
    EXPECT_FALSE(LangTable().Lookup("view_totalinfo", "02").empty());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), Shown(LangCached().help));
    // The two items carry the commands 33018 and 1065, whatever their texts.
    EXPECT_EQ(MenuCommand(items[0]), 33018);
    EXPECT_EQ(MenuCommand(items[1]), 1065);
    menu->adjustSize();
    SaveShot(menu.get(), std::string(file) == "qorrschs.lng" ? "totals_menu_chs" : "totals_menu");
  }
}

// Rows are inserted as b, a and the third name, then sorted on column 0, so both files must list a
// before b, with sizes 1, 0, 2.
TEST(ListExport, TheSaveDialogsNameChoosesTheFormRowsInShownOrder) {
  LoadShipped("qorrseng.lng");
  QTemporaryDir dir;
  QWidget page;
  auto* list = new CReportListCtrl(&page);
  list->InsertColumn(0, Gbk("名称"), 0, 80);
  list->InsertColumn(1, "size", 0, 80);
  // The names hold a comma with quotes and a tab, to test quoting in CSV and tab handling in text.
  const char* names[] = {"b,\"x\"", "a\tz", "中文"};
  for (int i = 0; i < 3; ++i) {
    list->InsertItem(i, Gbk(names[i]));
    list->SetCellText(i, 1, std::to_string(i));
  }
  list->SetHeaderSortOff(false);
  list->SortItems(0, true);
  struct Case {
    const char* name;
    QByteArray expected;
  } cases[] = {
      {"rows.CSV",
       "\"\xe5\x90\x8d\xe7\xa7\xb0\",\"size\"\r\n\"a\tz\",\"1\"\r\n\"b,\"\"x\"\"\",\"0\"\r\n\"\xe4\xb8\xad\xe6\x96\x87\",\"2\"\r\n"},
      {"rows.txt", "\xe5\x90\x8d\xe7\xa7\xb0\tsize\r\na z\t1\r\nb,\"x\"\t0\r\n\xe4\xb8\xad\xe6\x96\x87\t2\r\n"},
  };
  for (const Case& c : cases) {
    // "rows.CSV" is upper case, so choosing CSV by extension must ignore case; the text form turns
    // the tab inside a cell into a space.
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    WhenModal([path](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("csv files(*.csv)"),
                                                     QStringLiteral("text files(*.txt)"),
                                                     QStringLiteral("all files (*.*)")}));
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      dialog->selectFile(path);
      // accept is a slot, so it is invoked by name to close the dialog the way Save would.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_TRUE(ExportListToFile(&page, list));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.expected) << c.name;
  }
  // Cancelling the save dialog makes the export return false.
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(ExportListToFile(&page, list));
}

// Every listed id must load an icon and have a theme name, while 0, 1 and 999 must give a null
// icon.
TEST(ResIcons, EveryNumberHasAnIconZeroAndUnknownNone) {
  ASSERT_FALSE(ResIconIds().empty());
  for (int id : ResIconIds()) {
    EXPECT_FALSE(LoadResIcon(id).isNull()) << id;
    EXPECT_FALSE(ResIconThemeName(id).isEmpty()) << id;
  }
  for (int id : {0, 1, 999}) EXPECT_TRUE(LoadResIcon(id).isNull()) << id;
}

// Times are HHMMSS unless asSeconds: 134502 gives 13:45:02, 3661 seconds gives 1:01:01, and 256070
// clamps to 23:59:59 and reads back as 235959.
TEST(Pickers, ValuesToAndFromQtWithTheClamps) {
  struct TimeCase {
    uint32_t value;
    bool asSeconds;
    QTime time;
    uint32_t back;
  } times[] = {
      {134502, false, QTime(13, 45, 2), 134502}, {256070, false, QTime(23, 59, 59), 235959},
      {3661, true, QTime(1, 1, 1), 3661},        {0, true, QTime(0, 0, 0), 0},
  };
  for (const TimeCase& c : times) {
    EXPECT_EQ(TimeToQTime(c.value, c.asSeconds), c.time) << c.value;
    EXPECT_EQ(QTimeToTime(c.time, c.asSeconds), c.back) << c.value;
    // The date part is always 2005-01-01.
    EXPECT_EQ(TimeToQDateTime(c.value, c.asSeconds), QDateTime(QDate(2005, 1, 1), c.time));
  }
  struct DateCase {
    uint32_t value;
    QDate date;
  } dates[] = {
      {20080231, QDate(2008, 2, 29)}, {20070231, QDate(2007, 2, 28)}, {101, QDate(1900, 1, 1)},
      {20081300, QDate(2008, 12, 1)}, {99991231, QDate(9999, 12, 31)},
  };
  // Days clamp to the month's end (20080231 gives 29 February in leap 2008, 20070231 gives 28
  // February), 20081300 gives 1 December, and 101 gives 1 January 1900.
  for (const DateCase& c : dates) {
    EXPECT_EQ(DateToQDate(c.value), c.date) << c.value;
    EXPECT_EQ(QDateToDate(c.date), static_cast<uint32_t>(c.date.year() * 10000 + c.date.month() * 100 + c.date.day()));
  }
  // Invalid dates and times both convert to 0.
  EXPECT_EQ(QDateToDate(QDate()), 0u);
  EXPECT_EQ(QTimeToTime(QTime(), false), 0u);
}

}  // namespace

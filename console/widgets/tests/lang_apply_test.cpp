/*
 * Tests how language texts loaded into LangTable are applied to dialogs, menus, combo boxes, tabs
 * and report-list columns. Each test loads a small language text with a first line, then [section]
 * headers and key=value lines with CRLF endings. It applies that text and checks which widget
 * texts change and which are kept. Rows, menu positions and combo items are addressed by number,
 * and a missing key leaves the existing text alone.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "concore/lang_table.h"
#include "concore/text_boundary.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/report_list.h"
#include "gui_env.h"

namespace {

// Loads a language text written here in UTF-8 as the GBK file it stands for.
void LoadLanguage(const char* utf8) {
  // An ASSERT here returns only from this helper, so the calling test keeps running after a failed
  // conversion or load.
  std::string gbk;
  ASSERT_TRUE(Utf8ToGbk(utf8, &gbk));
  ASSERT_TRUE(LangTable().LoadText(gbk));
}

// Shared by the first two tests. table_string holds cached ok, cancel and help texts, and
// dlg_plain keys its rows plainly and has a title. dlg_prefixed uses the dlgitem prefix with an
// empty title and skips dlgitem402, and dlg_untitled has no title key.
constexpr const char* kDialogTexts =
    "Test\r\n"
    "[table_string]\r\nok=Accept\r\ncancel=Drop\r\nhelp=Guide ...\r\n"
    "[dlg_plain]\r\ntitle=Plain title\r\nitem1=Name:\r\nitem2=edit text\r\nitem3=&Enabled\r\n"
    "item401=first\r\nitem402=second\r\nitem6=Close\r\nitem7=Group\r\n"
    "[dlg_prefixed]\r\ntitle=\r\ndlgitem1=Prefixed\r\ndlgitem401=one\r\ndlgitem403=three\r\nitem1=unprefixed\r\n"
    "[dlg_untitled]\r\nitem1=Only\r\n";

// The members are created in declaration order and are children of window, so they are destroyed
// with it.
struct Dialog {
  QDialog window;
  QLabel* label = new QLabel(QStringLiteral("label"), &window);
  QLineEdit* edit = new QLineEdit(QStringLiteral("typed"), &window);
  QCheckBox* check = new QCheckBox(QStringLiteral("check"), &window);
  QComboBox* combo = new QComboBox(&window);
  QPushButton* ok = new QPushButton(QStringLiteral("ok"), &window);
  QPushButton* cancel = new QPushButton(QStringLiteral("cancel"), &window);
  QGroupBox* group = new QGroupBox(QStringLiteral("group"), &window);
  Dialog() {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{label, edit, check, combo, group, ok, cancel}) layout->addWidget(w);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    window.setWindowTitle(QStringLiteral("resource title"));
  }
  // Row 5 has no widget: rows are numbered whether or not they get a text.
  LangControls Controls() {
    // Rows 1 to 8 in order are label, edit, check, combo, none, cancel, group and ok. Cancel and
    // ok are paired with a cached-text id, which is used when their own itemN key is absent.
    return {label, edit, check, combo, nullptr, {cancel, kLangIdCancel}, group, {ok, kLangIdOk}};
  }
};

TEST(ApplyDialog, ControlsByTheirNumberEditsKeptComboItemsUpToTheFirstMissingKey) {
  LoadLanguage(kDialogTexts);
  Dialog d;
  d.combo->setCurrentIndex(2);
  // dlg_plain has an item2 key, yet the edit keeps "typed". item401 and item402 rename combo items
  // 0 and 1, the missing item403 leaves "c", and current index 2 survives. The nonzero icon id 214
  // gives the window an icon.
  ApplyDialog(&d.window, d.Controls(), "dlg_plain", 214);
  EXPECT_EQ(d.label->text(), QStringLiteral("Name:"));
  EXPECT_EQ(d.edit->text(), QStringLiteral("typed"));
  EXPECT_EQ(d.check->text(), QStringLiteral("&Enabled"));
  EXPECT_EQ(d.combo->itemText(0), QStringLiteral("first"));
  EXPECT_EQ(d.combo->itemText(1), QStringLiteral("second"));
  EXPECT_EQ(d.combo->itemText(2), QStringLiteral("c"));
  EXPECT_EQ(d.combo->currentIndex(), 2);
  EXPECT_EQ(d.cancel->text(), QStringLiteral("Close"));  // its own key wins over the cached text
  EXPECT_EQ(d.group->title(), QStringLiteral("Group"));
  EXPECT_EQ(d.ok->text(), QStringLiteral("Accept"));      // no item8: the cached "ok"
  EXPECT_EQ(d.window.windowTitle(), QStringLiteral("Plain title"));
  EXPECT_FALSE(d.window.windowIcon().isNull());
  SaveShot(&d.window, "apply_dialog");
}

TEST(ApplyDialog, PrefixTitleAndFallbacks) {
  LoadLanguage(kDialogTexts);
  // In dlg_prefixed only dlgitem keys count, so its item1 is ignored. No section has a row-6 key,
  // so cancel falls back to the cached "Drop" in every case.
  struct Case {
    const char* section;
    const char* prefix;
    const char* label;
    const char* combo0;
    const char* title;  // the caption afterwards
    const char* cancel;
  } cases[] = {
      {"dlg_prefixed", "dlgitem", "Prefixed", "one", "", "Drop"},                 // present empty title clears
      {"dlg_untitled", "", "Only", "a", "resource title", "Drop"},               // missing title keeps
      {"no_such_section", "", "label", "a", "resource title", "Drop"},           // nothing found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Dialog d;
    d.combo->setCurrentIndex(-1);
    ApplyDialog(&d.window, d.Controls(), c.section, 0, c.prefix);
    EXPECT_EQ(d.label->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(d.combo->itemText(0), QString::fromUtf8(c.combo0));
    EXPECT_EQ(d.combo->itemText(2), QStringLiteral("c"));  // after the first missing key nothing changes
    EXPECT_EQ(d.combo->currentIndex(), 0);  // none selected before: the first
    EXPECT_EQ(d.window.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(d.cancel->text(), QString::fromUtf8(c.cancel));
    EXPECT_TRUE(d.window.windowIcon().isNull());  // icon id 0
  }
}

TEST(ApplyDialog, TheFourthChildComboWithKeysForTwoOfItsThreeItems) {
  LoadLanguage("Test\r\n[dlg_combo]\r\nitem401=Daily\r\nitem402=Weekly\r\n");
  QDialog window;
  new QLabel(QStringLiteral("1"), &window);
  new QLabel(QStringLiteral("2"), &window);
  new QLineEdit(&window);
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
  combo->setCurrentIndex(1);
  // The combo is the fourth child created, so it is row 4 and takes item401 and item402. Item "z"
  // has no key and stays, and selection 1 is kept.
  ApplyDialog(&window, "dlg_combo");  // no declared table: the children in creation order
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Daily"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Weekly"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("z"));
  EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(ApplyDialog, ADeclaredTableIsUsedOnEveryLanguageChange) {
  Dialog d;
  // Declares row 1 as empty and the label as row 2. Later ApplyDialog calls without a table use
  // this declared one.
  SetDialogControls(&d.window, {nullptr, d.label});
  for (const char* lang : {"L\r\n[s]\r\nitem2=first language\r\n", "L\r\n[s]\r\nitem2=second language\r\n"}) {
    LoadLanguage(lang);
    ApplyDialog(&d.window, "s");
    // The expected text is whatever follows the first '=', with trimmed() dropping the trailing
    // CRLF.
    EXPECT_EQ(d.label->text(), QString::fromUtf8(strstr(lang, "=") + 1).trimmed());
  }
  EXPECT_EQ(d.check->text(), QStringLiteral("check"));
  SetDialogControls(&d.window, {d.check, nullptr});  // declared again: replaces the table
  LoadLanguage("L\r\n[s]\r\nitem1=declared again\r\nitem2=not used\r\n");
  ApplyDialog(&d.window, "s");
  EXPECT_EQ(d.check->text(), QStringLiteral("declared again"));
  // The new table no longer lists the label, so the unused item2 leaves the label with its earlier
  // text.
  EXPECT_EQ(d.label->text(), QStringLiteral("second language"));
}

TEST(ApplyDialog, LabelsWithoutABuddyShowTheMnemonicMarkDropped) {
  LoadLanguage("L\r\n[s]\r\nitem1=&Name && type:\r\nitem2=&User:\r\n");
  QDialog window;
  auto* plain = new QLabel(&window);
  auto* withBuddy = new QLabel(&window);
  withBuddy->setBuddy(new QLineEdit(&window));
  ApplyDialog(&window, {plain, withBuddy}, "s");
  // Without a buddy, a single & is dropped and && collapses to one &. The label with a buddy keeps
  // the text exactly as given.
  EXPECT_EQ(plain->text(), QStringLiteral("Name & type:"));
  EXPECT_EQ(withBuddy->text(), QStringLiteral("&User:"));
}

// Built once and shared. It holds a System popup with a separator between two commands, and a Help
// popup whose third item is a More submenu.
const MenuRes& SampleMenu() {
  static const MenuRes menu{0, {}, {
      {0, QStringLiteral("&System"), {{32771, QStringLiteral("Add")}, MenuSeparator(), {32774, QStringLiteral("Exit")}}},
      {0, QStringLiteral("&Help"), {{kMenuIdHelp, QStringLiteral("Help")}, {57664, QStringLiteral("About")},
                                    {0, QStringLiteral("More"), {{33034, QStringLiteral("Company")}}}}},
  }};
  return menu;
}

TEST(ApplyMenu, KeysByPositionSeparatorsCountedSubmenusPrefixedHelpFromTheCache) {
  // Keys use two digits per level. 01 is the first top item and 0103 is its third item, because
  // the separator counts as 0102. 0203 names the submenu and 020301 its first entry.
  LoadLanguage(
      "L\r\n[table_string]\r\nhelp=Guide ...\r\n"
      "[menu_main]\r\n01=Sys&tem\r\n0101=Add &Server\r\n0103=E&xit\r\n02=\r\n0201=not used\r\n"
      "0202=&About\r\n0203=Links\r\n020301=&Company\r\n");
  QWidget owner;
  QMenuBar* bar = BuildMenuBar(SampleMenu(), &owner);
  ApplyMenu(bar, "menu_main");
  const QList<QAction*> top = bar->actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->text(), QStringLiteral("Sys&tem"));
  EXPECT_EQ(top[1]->text(), QStringLiteral("&Help"));  // an empty text keeps the item's own
  QMenu* system = top[0]->menu();
  EXPECT_EQ(system->actions()[0]->text(), QStringLiteral("Add &Server"));
  EXPECT_EQ(system->actions()[2]->text(), QStringLiteral("E&xit"));
  QMenu* help = top[1]->menu();
  // A menu bar's 32772 may be a command of the program's own: it takes its key.
  EXPECT_EQ(FindMenuCommand(help, kMenuIdHelp)->text(), QStringLiteral("not used"));
  EXPECT_EQ(FindMenuCommand(help, 57664)->text(), QStringLiteral("&About"));
  // In a context menu 32772 is the help item.
  ApplyMenu(help, "menu_main", "02");
  EXPECT_EQ(FindMenuCommand(help, kMenuIdHelp)->text(), QStringLiteral("Guide ..."));
  EXPECT_EQ(help->actions()[2]->text(), QStringLiteral("Links"));
  EXPECT_EQ(FindMenuCommand(help, 33034)->text(), QStringLiteral("&Company"));
  EXPECT_EQ(MenuCommand(system->actions()[1]), 0);
  EXPECT_EQ(MenuCommand(top[0]), 0);
}

TEST(FillCombo, RefilledFromNumberedKeysSelectionKeptOrDefault) {
  LoadLanguage("L\r\n[s]\r\nkind1=TCP\r\nkind2=Pipe\r\nkind3=SOAP\r\n");
  struct Case {
    int items, selected, count, defaultSelection, expected;
  } cases[] = {{4, 1, 3, 0, 1}, {4, 3, 3, 2, 2}, {0, -1, 3, 1, 1}, {2, 0, 2, 1, 0}};
  for (const Case& c : cases) {
    QComboBox combo;
    for (int i = 0; i < c.items; ++i) combo.addItem(QString::number(i));
    combo.setCurrentIndex(c.selected);
    FillCombo(&combo, c.count, "s", "kind", c.defaultSelection);
    ASSERT_EQ(combo.count(), c.count);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("TCP"));
    // Only kind1 to kind<count> are read, so a two-item fill ends at "Pipe".
    EXPECT_EQ(combo.itemText(c.count - 1), c.count == 3 ? QStringLiteral("SOAP") : QStringLiteral("Pipe"));
    EXPECT_EQ(combo.currentIndex(), c.expected) << c.items << " " << c.selected;
  }
}

TEST(TabsAndColumns, NumberedFromOneMissingKeysKeepTheirText) {
  LoadLanguage("L\r\n[tab_item]\r\nsystem1=Status\r\nsystem3=Log\r\n[view_x]\r\ncol1=Name\r\ncol2=Size\r\nsum=Total\r\n");
  QTabWidget tabs;
  for (const char* t : {"a", "b", "c"}) tabs.addTab(new QWidget, QString::fromUtf8(t));
  ApplyTabTexts(&tabs, "tab_item", "system");
  EXPECT_EQ(tabs.tabText(0), QStringLiteral("Status"));
  EXPECT_EQ(tabs.tabText(1), QStringLiteral("b"));
  EXPECT_EQ(tabs.tabText(2), QStringLiteral("Log"));
  CReportListCtrl list;
  for (int i = 0; i < 3; ++i) list.InsertColumn(i, "c" + std::to_string(i), 0, 60);
  ApplyColumnTexts(&list, "view_x", "col");
  // ApplyColumnTexts finds no col3, so column 2 keeps "c2" until this call sets it from the
  // unnumbered key "sum".
  ApplyColumnText(&list, 2, "view_x", "sum");
  auto title = [&](int c) { return list.model()->headerData(c, Qt::Horizontal).toString(); };
  EXPECT_EQ(title(0), QStringLiteral("Name"));
  EXPECT_EQ(title(1), QStringLiteral("Size"));
  EXPECT_EQ(title(2), QStringLiteral("Total"));
  // The list's own column record is updated too, not only the model header.
  EXPECT_EQ(list.Rows().Column(0).title, "Name");
}

}  // namespace

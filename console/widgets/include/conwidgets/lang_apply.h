// The language table's texts put on Qt windows: dialogs and pages, menus,
// combo boxes, tabs and list columns. Texts come from the process-wide table
// (LangTable(), GBK) and reach the widgets as UTF-8. A key that is missing
// leaves the widget's own text; the table's cached texts stand in for the OK
// and Cancel buttons and the help item.
// Threads: the user-interface thread only.
#pragma once
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class CReportListCtrl;
class QComboBox;
class QMenu;
class QMenuBar;
class QTabBar;
class QTabWidget;
class QWidget;

// Control ids that get the cached button texts when their item key is missing.
constexpr int kLangIdOk = 1;
constexpr int kLangIdCancel = 2;

// One row of a window's control table. Rows are numbered from 1 in the order
// they are given, also rows without a widget (null) or whose widget gets no text.
struct LangControl {
  LangControl(QWidget* w, int controlId = 0) : widget(w), id(controlId) {}
  QWidget* widget;
  int id;  // kLangIdOk, kLangIdCancel or 0
};
using LangControls = std::vector<LangControl>;

// The text of a key as UTF-8; the fallback when the key is missing.
QString LangText(std::string_view section, std::string_view key, const QString& fallback = {});
// A GBK text from the table or a record as UTF-8.
QString ShownText(const std::string& gbk);

// Declares a window's control table once; ApplyDialog without a table uses it.
// A window without one numbers its direct child widgets in creation order.
void SetDialogControls(QWidget* window, const LangControls& controls);

// Texts of a dialog or page and its controls:
//  - edits (line, text and spin edits) keep their text;
//  - combo box number n: its items j get "item%d%02d" (n, j), or "%s%d%02d"
//    with a prefix, up to the first missing key; the selection stays (the first
//    item when none was selected);
//  - any other control number n: "item%d" (n), or "%s%d" with a prefix; when
//    missing, control id 1 gets the cached "ok" and id 2 the cached "cancel";
//  - "title", when present (even empty), becomes the window's caption;
//  - a nonzero icon id becomes the window's icon (LoadResIcon).
void ApplyDialog(QWidget* window, std::string_view section, int iconId = 0, std::string_view prefix = {});
void ApplyDialog(QWidget* window, const LangControls& controls, std::string_view section, int iconId = 0,
                 std::string_view prefix = {});

// Menu item at position p (from 1, separators counted) gets "%s%02d" (prefix,
// p) when not empty; a submenu takes its item's key as prefix. In a context
// menu the item with command id 32772 gets the cached "help" text; a menu
// bar's items all take their keys. Command ids: menu_res.h.
void ApplyMenu(QMenu* menu, std::string_view section, std::string_view prefix = {});
void ApplyMenu(QMenuBar* bar, std::string_view section, std::string_view prefix = {});

// Refills a combo box with "%s%d" (prefix, 1 .. count); keeps the selected
// index when it is one of the new items, else selects defaultSelection.
void FillCombo(QComboBox* combo, int count, std::string_view section, std::string_view prefix,
               int defaultSelection);

// Tab i (from 0) gets "%s%d" (prefix, i + 1) when present.
void ApplyTabTexts(QTabWidget* tabs, std::string_view section, std::string_view prefix);
void ApplyTabTexts(QTabBar* tabs, std::string_view section, std::string_view prefix);
// Column i (from 0) gets "%s%d" (prefix, i + 1) when present.
void ApplyColumnTexts(CReportListCtrl* list, std::string_view section, std::string_view prefix);
// One column's title from the key, when present.
void ApplyColumnText(CReportListCtrl* list, int column, std::string_view section, std::string_view key);

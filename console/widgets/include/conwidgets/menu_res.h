// Menus described as data (the consoles' menu resources) and built into Qt
// menus whose actions carry their command ids. A row with id 0, no text and no
// items is a separator; a row with items is a submenu.
// Threads: the user-interface thread only.
#pragma once
#include <QString>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The help item of every menu: built menus open the help document with it.
constexpr int kMenuIdHelp = 32772;

struct MenuRes {
  MenuRes() = default;
  MenuRes(int commandId, QString itemText, std::vector<MenuRes> subItems = {})
      : id(commandId), text(std::move(itemText)), items(std::move(subItems)) {}
  int id = 0;
  QString text;  // the built-in text, shown until a language text replaces it
  std::vector<MenuRes> items;
};
inline MenuRes MenuSeparator() { return {}; }

// A popup of the resource's items (the resource's own text is the popup's title).
QMenu* BuildMenu(const MenuRes& resource, QWidget* parent);
// A menu bar whose top items are the resource's submenus.
QMenuBar* BuildMenuBar(const MenuRes& resource, QWidget* parent);
// The popup of the resource's submenu at position index (from 0), or null.
QMenu* BuildSubMenu(const MenuRes& resource, int index, QWidget* parent);

void SetMenuCommand(QAction* action, int id);
// 0 for separators, submenus and actions without an id.
int MenuCommand(const QAction* action);
// The first action of the menu or its submenus with the id, or null.
QAction* FindMenuCommand(const QMenu* menu, int id);

/*
 * Turns nested MenuRes trees into QMenu and QMenuBar objects. Each leaf's command id is stored in
 * a dynamic property on its action. MenuCommand reads the id back, and FindMenuCommand searches a
 * menu tree for one. An entry with no id, no text and no children becomes a separator; an entry
 * with children becomes a submenu. Help items open the help document by themselves.
 */
#include "conwidgets/menu_res.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "conwidgets/help_document.h"

namespace {

// Name of the dynamic property that holds a leaf action's command id.
constexpr const char* kCommandProperty = "qv_command";

bool IsSeparator(const MenuRes& r) { return r.id == 0 && r.text.isEmpty() && r.items.empty(); }

void AddItems(QMenu* menu, const std::vector<MenuRes>& items) {
  for (const MenuRes& r : items) {
    if (IsSeparator(r)) {
      menu->addSeparator();
    } else if (!r.items.empty()) {
      // addMenu returns the new submenu, which is then filled recursively.
      AddItems(menu->addMenu(r.text), r.items);
    } else {
      QAction* a = menu->addAction(r.text);
      SetMenuCommand(a, r.id);
      // Whoever runs the menu, its help item opens the help document.
      if (r.id == kMenuIdHelp) QObject::connect(a, &QAction::triggered, a, [] { OpenHelpDocument(); });
    }
  }
}

}  // namespace

// The resource's own text becomes the menu title. The menu is owned by the parent given, or by the
// caller when the parent is null.
QMenu* BuildMenu(const MenuRes& resource, QWidget* parent) {
  auto* menu = new QMenu(resource.text, parent);
  AddItems(menu, resource.items);
  return menu;
}

QMenuBar* BuildMenuBar(const MenuRes& resource, QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  for (const MenuRes& r : resource.items) {
    // On a bar, a top-level entry without children becomes a plain action on the bar itself.
    if (r.items.empty()) {
      SetMenuCommand(bar->addAction(r.text), r.id);
    } else {
      AddItems(bar->addMenu(r.text), r.items);
    }
  }
  return bar;
}

QMenu* BuildSubMenu(const MenuRes& resource, int index, QWidget* parent) {
  // An out-of-range index gives nullptr, which the callers check.
  if (index < 0 || index >= static_cast<int>(resource.items.size())) return nullptr;
  return BuildMenu(resource.items[index], parent);
}

void SetMenuCommand(QAction* action, int id) { action->setProperty(kCommandProperty, id); }

int MenuCommand(const QAction* action) {
  // Null, separator and submenu actions report 0. An action without the property also gives 0,
  // since an invalid QVariant converts to 0.
  if (!action || action->isSeparator() || action->menu()) return 0;
  return action->property(kCommandProperty).toInt();
}

// Depth-first search: returns the first match in menu order, or nullptr when there is none.
QAction* FindMenuCommand(const QMenu* menu, int id) {
  for (QAction* a : menu->actions()) {
    if (MenuCommand(a) == id) return a;
    if (QMenu* sub = a->menu()) {
      if (QAction* found = FindMenuCommand(sub, id)) return found;
    }
  }
  return nullptr;
}

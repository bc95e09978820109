/*
 * Builds and runs popup menus for report lists and for the totals view. Each menu is built from
 * MenuRes data, and its texts are then replaced from a language section. List menus also disable
 * commands to match the list's state. Running a menu at the mouse cursor returns the chosen
 * command id, or 0 when nothing was chosen.
 */
#include "conwidgets/list_menus.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "concore/console_helpers.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/report_list.h"

namespace {

// Walks submenus recursively and collects every nonzero command id. Submenu and separator actions
// give 0 and are left out.
void CollectIds(const QMenu* menu, std::vector<int>* ids) {
  for (const QAction* a : menu->actions()) {
    if (const int id = MenuCommand(a)) ids->push_back(id);
    if (const QMenu* sub = a->menu()) CollectIds(sub, ids);
  }
}

// exec returns null when the menu is dismissed, and MenuCommand maps null to 0.
int RunAtCursor(QMenu* menu) { return MenuCommand(menu->exec(QCursor::pos())); }

}  // namespace

std::unique_ptr<QMenu> BuildListContextMenu(const CReportListCtrl* list, const MenuRes& resource,
                                            std::string_view section, bool editable) {
  // Only the resource's first item becomes the popup; a resource with no items gives a null menu.
  std::unique_ptr<QMenu> menu(BuildSubMenu(resource, 0, list->parentWidget()));
  if (!menu) return menu;
  // Language text is applied before the ids are collected and states are set.
  ApplyMenu(menu.get(), section);
  std::vector<int> ids;
  CollectIds(menu.get(), &ids);
  // The flags passed to ListMenuDisabledIds: whether the list has no rows, and whether any row is
  // selected.
  const bool empty = list->GetItemCount() == 0;
  const bool selected = list->FindNextItemByState(rstate::kSelected) >= 0;
  for (int id : ListMenuDisabledIds(ids, empty, editable, selected)) FindMenuCommand(menu.get(), id)->setEnabled(false);
  return menu;
}

int ShowListContextMenu(CReportListCtrl* list, const MenuRes& resource, std::string_view section, bool editable) {
  std::unique_ptr<QMenu> menu = BuildListContextMenu(list, resource, section, editable);
  // Returns 0 when no menu could be built.
  return menu ? RunAtCursor(menu.get()) : 0;
}

const MenuRes& TotalsMenuResource() {
  // Built once on first use: a single popup at index 0 holding Refresh, Export, a separator and
  // Help.
  static const MenuRes menu{221, {}, {{0, QStringLiteral("Popup"), {
      {33018, QStringLiteral("&Refresh")},
      {1065, QStringLiteral("&Export to file ...")},
      MenuSeparator(),
      {kMenuIdHelp, QStringLiteral("Help ...")},
  }}}};
  return menu;
}

std::unique_ptr<QMenu> BuildTotalsMenu(QWidget* owner) {
  // The resource always has one item, so BuildSubMenu finds index 0.
  std::unique_ptr<QMenu> menu(BuildSubMenu(TotalsMenuResource(), 0, owner));
  ApplyMenu(menu.get(), "view_totalinfo");
  return menu;
}

// The temporary menu is destroyed after exec returns.
int ShowTotalsMenu(QWidget* owner) { return RunAtCursor(BuildTotalsMenu(owner).get()); }

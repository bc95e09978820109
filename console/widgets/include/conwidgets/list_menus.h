// The shared context menus of report lists: the list menu with its items
// greyed by the list's state, and the totals menu (resource 221, section
// "view_totalinfo"). Both are shown at the cursor and return the chosen
// command id (0 when the menu was closed), which the caller carries out.
// Threads: the user-interface thread only.
#pragma once
#include <memory>
#include <string_view>

#include "conwidgets/menu_res.h"

class CReportListCtrl;
class QMenu;

// The resource's first submenu with the section's texts; 1065 and 33040 greyed
// for an empty list, 33008 for a list that is not editable, and 1041, 1040,
// 1061, 1060, 33008 and 33040 without a selected row.
std::unique_ptr<QMenu> BuildListContextMenu(const CReportListCtrl* list, const MenuRes& resource,
                                            std::string_view section, bool editable);
int ShowListContextMenu(CReportListCtrl* list, const MenuRes& resource, std::string_view section, bool editable);

// Menu resource 221: refresh (33018), export (1065), help.
const MenuRes& TotalsMenuResource();
std::unique_ptr<QMenu> BuildTotalsMenu(QWidget* owner);
int ShowTotalsMenu(QWidget* owner);

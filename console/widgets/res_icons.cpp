/*
 * Maps numeric resource icon ids to a freedesktop theme icon name plus a Qt standard-pixmap
 * fallback, all held in one constant table sorted by id. FindIcon binary-searches that table, and
 * the public functions build on it. LoadResIcon prefers the current icon theme and otherwise uses
 * the application style, while ResIconThemeName returns just the name. ResIconIds lists every id
 * in ascending table order, and SetOkCancelIcons decorates a dialog's OK and Cancel buttons. An
 * unknown id yields an empty icon or string rather than an error.
 */
#include "conwidgets/res_icons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace {

// One table row. Ids must be unique and rows must stay in ascending order, but several ids may
// share the same theme name and fallback.
struct ResIcon {
  int id;
  const char* theme;  // freedesktop icon name
  // Used only when the current theme has no icon under the theme name.
  QStyle::StandardPixmap fallback;
};

// Sorted by id.
constexpr ResIcon kIcons[] = {
    {128, "preferences-system-network", QStyle::SP_ComputerIcon},
    {130, "network-workgroup", QStyle::SP_DriveNetIcon},
    {131, "network-transmit", QStyle::SP_ArrowUp},
    {132, "network-receive", QStyle::SP_ArrowDown},
    {133, "network-transmit-receive", QStyle::SP_DriveNetIcon},
    {134, "network-wired", QStyle::SP_DriveNetIcon},
    {137, "list-add", QStyle::SP_FileDialogNewFolder},
    {140, "appointment-soon", QStyle::SP_BrowserReload},
    {146, "computer", QStyle::SP_ComputerIcon},
    {148, "network-server", QStyle::SP_DriveNetIcon},
    {153, "network-server", QStyle::SP_DriveNetIcon},
    {154, "folder-remote", QStyle::SP_DirLinkIcon},
    {155, "go-down", QStyle::SP_ArrowDown},
    {156, "system-users", QStyle::SP_DirHomeIcon},
    {157, "folder-remote", QStyle::SP_DirLinkIcon},
    {158, "document-send", QStyle::SP_ArrowUp},
    {159, "mail-send", QStyle::SP_MessageBoxInformation},
    {160, "document-open", QStyle::SP_DialogOpenButton},
    {161, "drive-harddisk", QStyle::SP_DriveHDIcon},
    {162, "folder-remote", QStyle::SP_DirLinkIcon},
    {163, "preferences-system", QStyle::SP_FileDialogDetailedView},
    {164, "system-run", QStyle::SP_MediaPlay},
    {165, "document-save", QStyle::SP_DialogSaveButton},
    {168, "drive-multidisk", QStyle::SP_DriveHDIcon},
    {170, "drive-harddisk", QStyle::SP_DriveHDIcon},
    {171, "go-next", QStyle::SP_ArrowForward},
    {172, "go-previous", QStyle::SP_ArrowBack},
    {173, "action-unavailable", QStyle::SP_DialogNoButton},
    {176, "preferences-system", QStyle::SP_FileDialogDetailedView},
    {178, "text-x-generic", QStyle::SP_FileDialogContentsView},
    {179, "folder", QStyle::SP_DirIcon},
    {180, "dialog-information", QStyle::SP_MessageBoxInformation},
    {181, "dialog-error", QStyle::SP_MessageBoxCritical},
    {182, "window-close", QStyle::SP_TitleBarCloseButton},
    {183, "help-contents", QStyle::SP_DialogHelpButton},
    {186, "go-up", QStyle::SP_FileDialogToParent},
    {187, "system-users", QStyle::SP_DirHomeIcon},
    {188, "security-high", QStyle::SP_MessageBoxWarning},
    {189, "dialog-password", QStyle::SP_FileDialogInfoView},
    {191, "process-stop", QStyle::SP_DialogCancelButton},
    {192, "dialog-ok", QStyle::SP_DialogOkButton},
    {194, "network-transmit-receive", QStyle::SP_DriveNetIcon},
    {195, "go-down", QStyle::SP_ArrowDown},
    {196, "go-up", QStyle::SP_ArrowUp},
    {200, "document-properties", QStyle::SP_FileDialogInfoView},
    {204, "folder-open", QStyle::SP_DirOpenIcon},
    {205, "folder", QStyle::SP_DirClosedIcon},
    {206, "folder-open", QStyle::SP_DirOpenIcon},
    {208, "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    {209, "document-new", QStyle::SP_FileIcon},
    {210, "edit-delete", QStyle::SP_TrashIcon},
    {212, "user-home", QStyle::SP_DirHomeIcon},
    {213, "document-save", QStyle::SP_DialogApplyButton},
    {214, "view-refresh", QStyle::SP_BrowserReload},
    {215, "document-save-as", QStyle::SP_DialogSaveButton},
    {216, "edit-clear", QStyle::SP_DialogResetButton},
    {217, "network-wired", QStyle::SP_DriveNetIcon},
    {219, "application-exit", QStyle::SP_DialogCloseButton},
    {222, "text-x-generic", QStyle::SP_FileIcon},
    {223, "network-server", QStyle::SP_DriveNetIcon},
    {226, "mail-send", QStyle::SP_MessageBoxInformation},
    {227, "appointment-new", QStyle::SP_FileDialogDetailedView},
    {228, "go-home", QStyle::SP_DirHomeIcon},
    {232, "folder", QStyle::SP_DirIcon},
    {233, "go-top", QStyle::SP_ArrowUp},
    {238, "preferences-other", QStyle::SP_FileDialogDetailedView},
    {242, "system-users", QStyle::SP_DirHomeIcon},
    {247, "edit-find", QStyle::SP_FileDialogContentsView},
    {248, "emblem-important", QStyle::SP_MessageBoxWarning},
    {249, "emblem-default", QStyle::SP_DialogApplyButton},
    {259, "x-office-document", QStyle::SP_FileIcon},
    {260, "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    {262, "network-transmit", QStyle::SP_DriveNetIcon},
    {263, "user-trash", QStyle::SP_TrashIcon},
    {264, "go-down", QStyle::SP_ArrowDown},
    {265, "network-server", QStyle::SP_DriveNetIcon},
    {266, "drive-harddisk", QStyle::SP_DriveHDIcon},
    {267, "go-up", QStyle::SP_ArrowUp},
    {268, "computer", QStyle::SP_ComputerIcon},
    {271, "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    {272, "network-offline", QStyle::SP_MediaStop},
    {273, "network-server", QStyle::SP_DriveNetIcon},
    {276, "go-up", QStyle::SP_FileDialogToParent},
    {278, "x-office-spreadsheet", QStyle::SP_FileDialogListView},
    {279, "view-list-details", QStyle::SP_FileDialogListView},
    {284, "network-workgroup", QStyle::SP_DriveNetIcon},
    {291, "help-contents", QStyle::SP_DialogHelpButton},
    {292, "go-home", QStyle::SP_DirHomeIcon},
    {293, "internet-group-chat", QStyle::SP_MessageBoxInformation},
};

// Binary search with lower_bound, so the table must stay sorted by id or lookups miss. The
// comparator takes the row first and the searched value second, as lower_bound requires. Example:
// id 129 lands on the row for 130, the id check fails and nullptr is returned. Any id above 293
// reaches end and also returns nullptr.
const ResIcon* FindIcon(int id) {
  const auto* end = std::end(kIcons);
  const auto* it = std::lower_bound(std::begin(kIcons), end, id, [](const ResIcon& r, int v) { return r.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

}  // namespace

// Returns a null QIcon for an id not in the table. A QApplication must exist, since the fallback
// comes from QApplication::style(). The theme is checked first with hasThemeIcon, and the style's
// standard pixmap is used only when the theme lacks the name.
QIcon LoadResIcon(int id) {
  const ResIcon* r = FindIcon(id);
  if (!r) return {};
  const QString name = QString::fromLatin1(r->theme);
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return QApplication::style()->standardIcon(r->fallback);
}

// Returns an empty QString for an unknown id. The name is returned even when the current theme has
// no icon by that name.
QString ResIconThemeName(int id) {
  const ResIcon* r = FindIcon(id);
  return r ? QString::fromLatin1(r->theme) : QString();
}

// Built once on the first call and then shared; a static local is initialised thread-safely under
// C++11. The order follows the table, so ids come out ascending.
const std::vector<int>& ResIconIds() {
  static const std::vector<int> ids = [] {
    std::vector<int> out;
    for (const ResIcon& r : kIcons) out.push_back(r.id);
    return out;
  }();
  return ids;
}

// Each button is touched only if the box has it, so a box without Cancel just gets the OK icon.
// The box pointer itself is dereferenced, so it must not be null. Ids 192 and 191 go through
// LoadResIcon like any other id.
void SetOkCancelIcons(QDialogButtonBox* buttons) {
  if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setIcon(LoadResIcon(192));
  if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) cancel->setIcon(LoadResIcon(191));
}

// The consoles' icons by the resource numbers the pages and dialogs use. Each
// number maps to a freedesktop icon name of the current theme, with a Qt
// standard icon where the theme has none.
// Threads: the user-interface thread only.
#pragma once
#include <QIcon>
#include <QString>
#include <vector>

class QDialogButtonBox;

// The icon of a resource number; a null icon for 0 and for numbers without one.
QIcon LoadResIcon(int id);
// The theme name a resource number maps to; empty when it has none.
QString ResIconThemeName(int id);
// Every resource number of the table, ascending.
const std::vector<int>& ResIconIds();
// OK (icon 192) and Cancel (icon 191) of a dialog's button box.
void SetOkCancelIcons(QDialogButtonBox* buttons);

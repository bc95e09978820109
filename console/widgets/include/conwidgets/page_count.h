// The count a console's status bar shows for a page: the rows of the page's
// first list, or of a later list of the page while that one has the focus;
// 0 for no page or a page without a list.
#pragma once
#include <cstdint>

class QWidget;

int64_t PageListCount(const QWidget* page);

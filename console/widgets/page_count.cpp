/*
 * Returns the row count of the page's first report list, or of a later list that has the focus; 0
 * when there is no page or no list.
 */
#include "conwidgets/page_count.h"

#include <QList>

#include "conwidgets/report_list.h"

int64_t PageListCount(const QWidget* page) {
  if (!page) return 0;
  const QList<CReportListCtrl*> lists = page->findChildren<CReportListCtrl*>();
  if (lists.isEmpty()) return 0;
  const CReportListCtrl* counted = lists.front();
  for (const CReportListCtrl* l : lists)
    if (l != lists.front() && l->hasFocus()) counted = l;
  return counted->GetItemCount();
}

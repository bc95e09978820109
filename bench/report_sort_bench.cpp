// 100,000 rows of 8 columns in the console's report list, sorted by a numeric
// column through the list's proxy with the console's number-aware order,
// beside a plain proxy over the same rows with Qt's default string order.
// Prints ours / anchor / ratio for a fill and two sorts in one run.
#include <QApplication>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <cstdio>
#include <random>
#include <string>

#include "conwidgets/report_list.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int kRows = 100000;
  const int kColumns = 8;
  CReportListCtrl list;
  list.SetHeaderSortOff(false);
  for (int c = 0; c < kColumns; ++c) list.InsertColumn(c, "col" + std::to_string(c), c == 3 ? 2 : 0, 80);
  std::mt19937 rng(42);
  QElapsedTimer fill;
  fill.start();
  for (int r = 0; r < kRows; ++r) {
    list.InsertItem(r, "name" + std::to_string(rng() % 100000));
    for (int c = 1; c < kColumns; ++c)
      list.SetCellText(r, c, c == 3 ? std::to_string(static_cast<int>(rng() % 2000000) - 1000000) : "text" + std::to_string(c));
  }
  double fillMs = fill.nsecsElapsed() / 1e6;
  QSortFilterProxyModel anchor;
  anchor.setSourceModel(static_cast<QSortFilterProxyModel*>(list.model())->sourceModel());
  for (int run = 1; run <= 2; ++run) {
    bool ascending = run == 1;
    QElapsedTimer ours;
    ours.start();
    list.SortItems(3, ascending);
    double oursMs = ours.nsecsElapsed() / 1e6;
    QElapsedTimer plain;
    plain.start();
    anchor.sort(3, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    double plainMs = plain.nsecsElapsed() / 1e6;
    std::printf("sort run %d (%d rows x %d columns, numeric column): ours %.1f ms / anchor %.1f ms / ratio %.2f\n",
                run, kRows, kColumns, oursMs, plainMs, oursMs / plainMs);
  }
  std::printf("fill of %d rows x %d columns: %.1f ms\n", kRows, kColumns, fillMs);
  return 0;
}

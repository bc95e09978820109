/*
 * Exports a report list's column titles and rows to a file the user picks. The rows come out in
 * the order the list shows them, and all text is converted from GBK to UTF-8. ListContents gathers
 * the data, WriteListFile hands it to the file writer, and ExportListToFile asks the user for the
 * path first.
 */
#include "conwidgets/list_export.h"

#include <QFileDialog>

#include "concore/console_helpers.h"
#include "concore/text_boundary.h"
#include "conwidgets/report_list.h"

QString ExportFileFilter() {
  return QStringLiteral("csv files(*.csv);;text files(*.txt);;all files (*.*)");
}

// Both outputs are cleared first, so any earlier contents are replaced, not appended to.
void ListContents(const CReportListCtrl* list, std::vector<std::string>* titles,
                  std::vector<std::vector<std::string>>* rows) {
  const ReportRows& r = list->Rows();
  titles->clear();
  rows->clear();
  for (int c = 0; c < r.ColumnCount(); ++c) titles->push_back(GbkToUtf8(r.Column(c).title));
  // Rows in the order the list shows them.
  std::vector<int> shown(r.RowCount(), -1);
  // Inverts the view mapping: shown[view position] = source row. For example, if sorting shows
  // source row 2 first, ViewRow(2) is 0 and shown[0] becomes 2.
  for (int row = 0; row < r.RowCount(); ++row) {
    const int at = list->ViewRow(row);
    // A row with no valid view position leaves its slot at -1.
    if (at >= 0 && at < r.RowCount()) shown[at] = row;
  }
  for (int row : shown) {
    // Skips slots that no source row filled.
    if (row < 0) continue;
    std::vector<std::string> cells;
    for (const ReportCell& cell : r.Row(row).cells) cells.push_back(GbkToUtf8(cell.text));
    rows->push_back(std::move(cells));
  }
}

bool WriteListFile(const CReportListCtrl* list, const QString& path) {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  ListContents(list, &titles, &rows);
  return ExportListToFile(path.toStdString(), titles, rows);
}

bool ExportListToFile(QWidget* owner, const CReportListCtrl* list) {
  const QString path = QFileDialog::getSaveFileName(owner, {}, {}, ExportFileFilter());
  // A cancelled dialog gives an empty path, so the call returns false without writing anything.
  return !path.isEmpty() && WriteListFile(list, path);
}

// Saving a report list as CSV or tab text, asked through a save dialog
// (overwrite prompt; CSV when the name ends in ".csv" in any case).
// Threads: the user-interface thread only.
#pragma once
#include <QString>
#include <string>
#include <vector>

class CReportListCtrl;
class QWidget;

// "csv files(*.csv)", "text files(*.txt)", "all files (*.*)" as Qt name filters.
QString ExportFileFilter();
// Asks for the file and writes it; false when cancelled or not written (an
// existing file then stays as it was).
bool ExportListToFile(QWidget* owner, const CReportListCtrl* list);
// Writes the list's titles (each cut as ExportListText does) and rows as UTF-8.
bool WriteListFile(const CReportListCtrl* list, const QString& path);
// The list's titles and rows as UTF-8 texts.
void ListContents(const CReportListCtrl* list, std::vector<std::string>* titles,
                  std::vector<std::vector<std::string>>* rows);

// What the page tests read back: a list's cells as UTF-8 and an exported CSV
// file read by Python's csv module.
#pragma once
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "conwidgets/list_export.h"
#include "conwidgets/report_list.h"

// The rows of a list in the order it shows them (UTF-8).
inline std::vector<std::vector<std::string>> ShownRows(const CReportListCtrl* list) {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  ListContents(list, &titles, &rows);
  return rows;
}

// The CSV file's lines after the title line, each field joined by '\x1f', as
// Python's csv module reads them.
inline std::vector<std::vector<std::string>> CsvRowsByPython(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv,sys\n"
                          "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                          "sys.stdout.write(''.join('\\x1f'.join(r)+'\\x1e' for r in rows[1:]))\n"),
           path});
  p.waitForFinished(30000);
  std::vector<std::vector<std::string>> rows;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QChar(0x1e), Qt::SkipEmptyParts)) {
    std::vector<std::string> cells;
    for (const QString& cell : line.split(QChar(0x1f))) cells.push_back(cell.toStdString());
    rows.push_back(cells);
  }
  return rows;
}

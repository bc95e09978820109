// What the page tests read back: a list's cells as UTF-8 and an exported CSV
// file read by Python's csv module; and their screenshots in both languages.
#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "concore/lang_table.h"
#include "conwidgets/list_export.h"
#include "conwidgets/my_page.h"
#include "conwidgets/report_list.h"
#include "gui_env.h"

// The widget in English, then in Chinese, as <name>.png and <name>_chs.png;
// retext applies the loaded language to it.
inline void SaveShots(QWidget* widget, const char* name, const std::function<void()>& retext) {
  SaveShot(widget, name);
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", PAGES_BIN_DIR));
  retext();
  SaveShot(widget, (std::string(name) + "_chs").c_str());
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
  retext();
}

inline void SaveShots(CMyPage* page, const char* name) {
  SaveShots(page, name, [page] {
    page->SetLangText();
    page->ResetAndRefresh();
  });
}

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

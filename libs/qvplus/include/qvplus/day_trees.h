// The two download-count trees that the file services rebuild at start and at
// each new day from their day files (<folder><yyyymmdd>.log): today's, from
// today's file, and the last year's, from every file dated within a year up to
// today (with the per-day counts only for the last week's files).
#pragma once
#include <string>

#include "qvplus/file_info.h"

// How a rebuild treats the entries of the folder.
enum class QVPDayFileEntries {
  kTakeAll,               // every "<date>.log" name is loaded
  kFilesOnlyDropEmpty,    // only files; empty files are deleted on the way
};

// Empties both trees and loads them for the date today (yyyymmdd). The folder
// ends in '/'; a folder that does not exist leaves year empty.
void QVPLoadDayTrees(const std::string& folder, unsigned long today, QVPFileInfo* todayTree, QVPFileInfo* yearTree,
                     QVPDayFileEntries entries);

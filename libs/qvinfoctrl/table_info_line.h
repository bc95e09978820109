// The day-file line of the table statistics, written and read back.
#pragma once
#include <string>
#include <string_view>

#include "qvinfoctrl/table_info.h"

namespace qvi {

// The line of one node, CR LF included.
std::string FormatTableLine(const tagTBRPTInfo& node);
// Reads one line of a day file of date into out; false for lines that are skipped.
bool ParseTableLine(std::string_view line, unsigned long date, tagTBRPTInfo* out);
// A name that a day file can hold and read back: not empty, no ":", "|" or control characters.
bool TableNameOk(std::string_view name);

}  // namespace qvi

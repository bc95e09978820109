// A rule condition's quoted text compared with a column that keeps its bytes
// (latin1 holding GBK) in a table that also has UTF-8 columns: such a table
// is read and written over a utf8mb4 connection, where the quoted text would
// arrive as UTF-8 characters the latin1 column cannot hold (the server then
// refuses the statement as an illegal mix of collations). The text is put
// into the statement as the column's own bytes instead (_latin1 X'..'), so it
// compares in the column's set and collation on every connection. Private to
// the daemon library.
#pragma once
#include <string>
#include <vector>

namespace qvd {

// condition with each quoted text that holds a byte above 0x7F and is
// compared (=, <>, <, LIKE, IN (...), either side) with one of byteColumns
// (names, without regard to case) written as _latin1 X'..'. A text with a
// backslash, or a condition it cannot read, is left as it is.
std::string ConditionInColumnSets(const std::string& condition, const std::vector<std::string>& byteColumns);

}  // namespace qvd

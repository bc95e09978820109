// The major version in a DBMS's version text. Internal to qvdbplus.
#pragma once

namespace qvdb {

// The leading decimal number of text ("15.0.2000.5" gives 15), after blanks;
// 0 when the text starts with no digit or the number is out of range.
int MajorVersion(const char* text);

}  // namespace qvdb

// The row condition that a peer sends with a table's structure reaches local
// SQL (deletes and fingerprints of the local table), so only a plain filter
// is taken: comparisons of a column name with a number or a simple quoted
// text, joined by AND, OR, NOT and balanced parentheses. What is sent is
// written again from what was judged, never the peer's text as it came.
#pragma once
#include <cstddef>
#include <string>

// 1 when text is such a plain filter: name op literal (=, <>, !=, <, <=, >,
// >=), name [NOT] LIKE 'text', name IS [NOT] NULL, name [NOT] IN (literals),
// name [NOT] BETWEEN literal AND literal. Names are ASCII letters, digits and
// '_' (not starting with a digit); texts are single-quoted, well-formed GBK
// without quotes, backslashes or control characters (a backslash byte that
// ends a GBK character is that character's). Anything else gives 0.
int QVDBIsPlainCondition(const char* text, size_t size);

// The local form of a peer's condition for a connection to a DBMS of kind
// dbms whose texts go in form (QVDBTextForm, IQVDBControl::OutsideTextForm):
// "AND (...)" of the judged tokens, names quoted for the DBMS, keywords,
// numbers and operators as ASCII, each text in form; on MySQL a LIKE pattern
// with an ESCAPE character that it does not hold. Empty for an empty text.
// Returns 1, out empty, when a non-empty text is refused (no plain filter, or
// a form that a quoted text of MySQL would be).
int QVDBMakePeerCondition(const char* text, size_t size, int dbms, int form, std::string* out);

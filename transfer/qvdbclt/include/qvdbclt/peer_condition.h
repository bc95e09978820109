// The row condition that a peer sends with a table's structure reaches local
// SQL (deletes and fingerprints of the local table), so only a plain filter
// is taken: comparisons of a column name with a number or a simple quoted
// text, joined by AND, OR, NOT and balanced parentheses.
#pragma once
#include <cstddef>

// 1 when text is such a plain filter: name op literal (=, <>, !=, <, <=, >,
// >=), name [NOT] LIKE 'text', name IS [NOT] NULL, name [NOT] IN (literals),
// name [NOT] BETWEEN literal AND literal. Names are letters, digits and '_'
// (not starting with a digit); texts are single-quoted without quotes,
// backslashes or control characters (a backslash byte that ends a GBK
// character is that character's). Anything else gives 0.
int QVDBIsPlainCondition(const char* text, size_t size);

// The local form of a peer's condition into out: "AND (text)" when plain,
// else empty. Returns 1 when a non-empty text was refused.
int QVDBMakePeerCondition(const char* text, size_t size, char* out, size_t outSize);

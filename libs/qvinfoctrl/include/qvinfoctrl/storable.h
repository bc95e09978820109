// Whether a value or a record can be kept in an ini store (ini_ctrl.h) so that
// it reads back as it was. The record savers refuse exactly what these refuse;
// a command that changes an account asks them first and refuses the whole
// request before it changes anything, instead of leaving part of it unsaved.
//
// Length is never a reason: the store cuts a value to 255 characters without
// splitting a double-byte character. What breaks the file is an LF without
// its CR (or a CR at the end) in any value, and '|', CR or LF inside one field
// of a '|'-separated value (every later field would shift on the next load).
// Netcard, period and speed rules hold numbers only and are always storable.
// Thread-safe.
#pragma once
#include <string_view>

#include "qvrecords/access_rules.h"
#include "qvrecords/conn_info.h"
#include "qvrecords/file_rules.h"

// A plain value (a memo, a message, a column name): CR LF pairs are kept; an
// LF without its CR, or a CR at the end, is not.
bool QVICanStoreText(std::string_view text);
// A text that goes into a '|'-separated value (a name in a "name|id" list, a
// table alias): no '|', CR or LF.
bool QVICanStoreField(std::string_view text);
// A password as SetPasswd keeps it: no CR or LF.
bool QVICanStorePassword(std::string_view password);
// A section name: one to 31 characters, no line break.
bool QVICanStoreSection(std::string_view name);

// Records as their savers write them; lists are taken up to their first empty
// record, as the savers take them.
bool QVICanStoreConnInfo(const tagNetConnInfo& info);
bool QVICanStoreDBInfo(const tagDBConnInfo& info);
// An IP rule's address must read back as the same rule.
bool QVICanStoreIPAccess(const tagIPAccess* rules, unsigned long count);
bool QVICanStoreFilemask(const tagFileMask* masks, unsigned long count);
bool QVICanStoreAutoDel(const tagAutoDelInfo* rules, unsigned long count);
// Folders up to the first one without a path, each with its masks up to the first empty one.
bool QVICanStoreMapedPath(const tagMapedPath* folders, unsigned long count);

// Whether a local column can hold a remote column's values as it is, so that
// the alteration of a table changes only what must change. Internal to qvdbctrl.
#pragma once
#include <string>

#include "qvdbplus/table_stru.h"

namespace qvdb {

bool ColumnCompatible(const tagTableStru& local, const tagTableStru& remote);

// The names of the key columns in column order, quoted for the DBMS, joined by ','.
std::string KeyList(int dbms, unsigned long count, const tagTableStru* columns);

}  // namespace qvdb

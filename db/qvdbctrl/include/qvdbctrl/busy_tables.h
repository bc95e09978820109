// The process-wide registry of busy tables: while the table worker creates a
// table's stamp column or alters its structure, no transfer may use it. A
// table is known by its database description and name ("M.server.db.table"
// and the like), compared without regard to case, so the same name in two
// databases gives two marks. Thread-safe: one lock for every search and change.
#pragma once
#include "qvrecords/conn_info.h"

// 0 when the table is already marked; else marks it and returns 1 (also when
// no memory for the mark could be had: then no mark is made).
int QVDBSetBusy(tagDBConnInfo* info, const char* table);
// Removes the table's first mark; nothing when there is none.
void QVDBResetBusy(tagDBConnInfo* info, const char* table);
// 1 when the table is marked, else 0.
int QVDBCheckBusy(tagDBConnInfo* info, const char* table);

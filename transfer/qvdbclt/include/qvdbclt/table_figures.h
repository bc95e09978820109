// The last figures of every table that a table thread finished, per account,
// kept for the whole life of the process so that a console goes on seeing a
// table's figures while the peer's transfer window is closed.
// Thread-safe: one lock guards the list.
#pragma once
#include <cstdint>

#include "qvrecords/table_state.h"

// Records peerRows to bytes of info for (account id, table); the table name is
// cut to 67 characters and compared without regard to case.
void QVDBKeepTableFigures(uint32_t accountId, const char* table, const tagTableInfo& info);

// Copies the recorded figures back into peerRows to bytes of info; false when
// the pair was never recorded.
bool QVDBRestoreTableFigures(uint32_t accountId, const char* table, tagTableInfo* info);

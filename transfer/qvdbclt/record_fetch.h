// One range's record set from the peer: the 3541 reply, or, after the
// connection was lost with a peer that keeps large replies, the same bytes
// from the peer's cache in 2042 pieces.
// Threads: any thread of the worker; the command lock is taken here.
#pragma once
#include "db_worker_core.h"
#include "qvdbplus/db_records.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"

// 0 or a result: 102 without a reply, 402 for a reply that fails its checks.
unsigned long QVDBLoadRecords(DBWorkerCore& core, int slot, const tagDBReadRequest& request, IQVDBRecords* records);

// The checks a database client's requests pass before anything reaches the
// database or the file system: which table a name stands for, whether a name
// may become part of a file name, whether the client's table description and
// the lengths and offsets it sends are within bounds. Pure functions over the
// request's bytes (the fuzz target calls them directly). Private to the daemon
// library; thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvdbplus/table_stru.h"
#include "qvdbsrv/db_records.h"
#include "qvrecords/daemon_records.h"

namespace qvd {

// A requested table name as a file-name part: not empty, a safe path component
// (walked as GBK characters, so a trail byte 0x5C is no separator), no ':'.
bool SafeTableFileName(const char* name, size_t size);

// The table behind a name the client may use: a listed table that no rule
// renames, or a rule's alias (without regard to case). real gets the table's
// own name, rule its rule (null when none), shown (when given) the name as the
// table list shows it, which files named after the table use: a name differing
// only in case is the same table and must be the same file. False for every
// other name, the real name of an aliased table included.
bool ResolveTable(const tagAccountDBService& account, const char* requested, char (&real)[64],
                  const tagDBTableRule** rule, char (*shown)[64] = nullptr);

// Takes a client's table description (received: the bytes of it that arrived):
// false when it is cut short or its counts exceed the records' room. Every
// name is ended within its field. gatherColumn (null outside gather mode) is
// keyed and typed as an integer, appended when the client lacks it (false
// when there is no room left).
bool TakeClientTable(tagTableCheck& check, size_t received, const char* gatherColumn);

// A piece of a cache file of size bytes: 0 with n and last, or 302 for an
// offset past the end. length is capped at the piece size.
uint32_t CachePiece(uint32_t offset, uint32_t length, uint64_t size, uint32_t* n, uint32_t* last);

// Whether a stamp-range request's block rows x 256 fits the statement's row limit.
bool RangeRowsFit(uint32_t blockRows);

// Whether an insert body holds the head, exactly streamLength bytes and one more.
bool InsertLengthMatches(uint64_t received, uint32_t streamLength);

// A stamp statement's condition ("AND (..)", "WHERE (..)" or an account's
// gather term) as a term to append to another WHERE: " AND ...", or empty.
std::string ConditionAsAnd(const char* condition);

// Why an insert's form cannot be served over a stream of streamFields fields
// (a replace whose stamp field is none of them, or whose range runs
// backwards), or null when it can.
const char* InsertFormRefusal(const tagDBInsertHead& head, int streamFields);

}  // namespace qvd

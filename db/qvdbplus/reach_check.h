// Writes held to an account's reach (its table rule's condition, the
// operator's SQL text): the statements that tell whether rows lie outside it.
// A record set's rows are judged as the upsert writes them: its values as
// literals of a derived table named like the target table, so that the
// condition reads them as rows of the table. Internal to qvdbplus; MySQL only.
#pragma once
#include <cstddef>
#include <string>

#include "qvdbplus/db_records.h"
#include "upsert.h"

namespace qvdb {

// "SELECT COUNT(*) FROM (SELECT <value> AS `a`,... UNION ALL SELECT ...) AS
// `table` WHERE (filter) IS NOT TRUE" over the record set's rows from first
// on, as many as fit in about maxBytes of text (at least one). Each value is
// the one the upsert binds, as a literal: numbers in decimal, text and bytes
// in hex (text CAST AS CHAR, in the connection's character set), dates CAST
// from their digits. Returns the rows taken (0 when there are none, or no
// field to write).
size_t RowsOutsideStatement(const UpsertTarget& target, IQVDBRecords& records, const std::string& filter,
                            size_t first, size_t maxBytes, std::string* sql);

// "SELECT COUNT(*) FROM `table` WHERE (filter) IS NOT TRUE".
std::string TableOutsideStatement(const UpsertTarget& target, const std::string& filter);

}  // namespace qvdb

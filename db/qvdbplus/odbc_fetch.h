// Reading the rows of an executed ODBC statement into a record set. Internal to qvdbplus.
#pragma once
#include <sql.h>

#include <vector>

#include "odbc_route.h"

namespace qvdb {

// A column as described by the driver, with the plan for reading it.
struct OdbcColumn {
  OdbcColumnPlan plan;
  SQLULEN size = 0;  // the driver's column size (characters for text, bytes for binary)
};

// Bytes of a bound buffer for one value of the column.
size_t OdbcBoundWidth(const OdbcColumn& column);

enum class OdbcFetch { kDone, kFailed, kRetryUnbound };

// Appends every row of the statement to the record set, whose fields are set.
// Values come in bound arrays where their size is bounded; with bindSized false
// only fixed and numeric values are bound and text and bytes come in pieces.
// kRetryUnbound: a bound value was longer than its column size (nothing is cut;
// the record set holds a part of the rows).
OdbcFetch FetchOdbcRows(SQLHDBC dbc, SQLHSTMT st, const std::vector<OdbcColumn>& columns, IQVDBRecords* records,
                        const FetchRules& rules, bool bindSized, DbError* error);

}  // namespace qvdb

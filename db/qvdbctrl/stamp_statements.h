// The statements of the stamp operations for each DBMS (0 SQL Server, 1 MySQL,
// 2 Oracle, 3 DB2). Every stamp is a signed 64-bit number: P is the stamp
// column as a number, X the same with NULL read as 0 when stamps are null-safe.
// Names are quoted for their DBMS; numbers are written as digits. The
// condition C is the operator's filter (or the gather term) and is appended as
// it is. Internal to qvdbctrl.
#pragma once
#include <cstdint>
#include <string>

namespace qvdb {

struct StampSql {
  int dbms = 1;
  unsigned long type = 0;  // portable type code of the stamp column
  std::string owner, table, column;
  std::string T;  // the quoted table
  std::string c;  // the quoted stamp column
  std::string P, X;
};

StampSql PrepareStamp(int dbms, const std::string& owner, const std::string& table, const std::string& column,
                      unsigned long type, bool nullSafe);

// Whether a range starting at from compares the column directly.
bool DirectForm(const StampSql& s, int64_t from);
// A range bound: decimal digits, or SQL Server's binary and timestamp forms in the direct form.
std::string Bound(const StampSql& s, int64_t value, bool direct);

// Fingerprint of a range: MAX, SUM mod 1e9, SUM of squares mod 99999, COUNT.
std::string RangeSumsStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C);
// The end and count of the first N rows of a range.
std::string RangeLimitStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C, unsigned long N);
// The two sums alone over [from, to].
std::string RangeSumsOnlyStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C);
// The stamps of a range, ascending.
std::string StampListStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C);
// The first N stamps of a range, ascending.
std::string StampFirstStatement(const StampSql& s, int64_t from, int64_t to, const std::string& C, unsigned long N);

std::string DeleteRangeStatement(const StampSql& s, int64_t from, int64_t to, bool outside,
                                 const std::string& condition);
std::string StampExtentStatement(const StampSql& s);  // MAX(X), MIN(X)
std::string TruncateStatement(const StampSql& s);
std::string DeleteNullStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column);
// columns: the select list ("*" or quoted names); index: the index to force (SQL Server, MySQL), or empty.
std::string ReadRangeStatement(const StampSql& s, const std::string& columns, const std::string& index, int64_t from,
                               int64_t to, const std::string& C);
// The whole table's fingerprint: MAX, MIN, SUM, SUM of squares, COUNT. C in its WHERE form or empty.
std::string TableCheckStatement(const StampSql& s, bool nullSafe, const std::string& index, const std::string& C);

// A number for names made from the clock (Oracle and DB2 index names): the
// clock's TMTick mod 100000000 and a sequence, so that two names made within
// one second differ.
std::string ClockNameNumber();

// The index on a stamp column; number from ClockNameNumber (Oracle, DB2).
std::string StampIndexStatement(int dbms, const std::string& owner, const std::string& table,
                                const std::string& column, unsigned long type, const std::string& number);
// The listing of a table's columns that CreateMask reads.
std::string MaskColumnsStatement(int dbms, const std::string& owner, const std::string& table);
std::string AddStampColumnStatement(int dbms, const std::string& owner, const std::string& table,
                                    const std::string& column);

// The display text of a stamp: eight hex digits of the low 32 bits for binary
// and row-version stamps (11, 12, 34), else decimal.
std::string StampText(long type, int64_t value);

}  // namespace qvdb

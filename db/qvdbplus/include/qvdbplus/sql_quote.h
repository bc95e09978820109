// Names inside SQL text, quoted for their DBMS (0 SQL Server, 1 MySQL,
// 2 Oracle, 3 DB2) with each closing quote doubled, so that a name from a peer
// stays a name. Thread-safe (no state).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// [name] (SQL Server), `name` (MySQL), "name" (Oracle, DB2).
std::string QVDBQuoteName(int dbms, const std::string& name);
// owner and table joined by '.', each quoted; MySQL names the table alone.
std::string QVDBQuoteTable(int dbms, const std::string& owner, const std::string& table);
// text as a string value of the DBMS: 'text' with each quote doubled; on MySQL
// its bytes in hex, CAST(X'..' AS CHAR), a text of the connection's character
// set whatever bytes it holds (no quote or backslash to escape).
std::string QVDBQuoteLiteral(int dbms, const std::string& text);
// bytes as a MySQL latin1 text, _latin1 X'..': each byte the character it is
// on a connection that reads bytes as they stand, whatever set the connection
// speaks, and no quote or backslash in it for the server to read.
std::string QVDBLatin1Bytes(const std::string& bytes);
// How a text from outside (a peer's) is written into the statements of one
// connection, so that neither its character set nor the server's SQL mode
// changes where the text ends (IQVDBControl::OutsideTextForm).
enum QVDBTextForm {
  QVDB_TEXT_QUOTED = 0,        // 'bytes': a DBMS whose texts know no escape
  QVDB_TEXT_LATIN1_BYTES = 1,  // _latin1 X'..': MySQL, GBK bytes passing as latin1 characters
  QVDB_TEXT_GBK_BYTES = 2,     // _gbk X'..': MySQL, converted from GBK to the column's set
};
// bytes in form; the quoted form doubles a quote (a DBMS whose texts know no
// backslash escape).
std::string QVDBTextAs(int form, const std::string& bytes);
// A character for LIKE's ESCAPE that no byte of the pattern is: MySQL's own
// escape, the backslash, may be the second byte of a GBK character, and on a
// column of single bytes it would escape there even inside a hex text. 0 when
// none is free.
char QVDBFreeLikeEscape(std::string_view pattern);
// Whether text[i] and text[i + 1] are one GBK character (a first byte and a
// byte that may follow it): the second may be a backslash or, in a text that
// the statements send, is read as part of the character (see SentText).
bool QVDBGbkPairAt(std::string_view text, size_t i);

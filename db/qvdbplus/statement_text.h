// Statement text for a MySQL connection that passes a table's text in utf8mb4
// while the account's own connection speaks another character set. The
// system holds names as the bytes its own connection reads them in (GBK bytes
// that a latin1 connection reads as latin1 characters, or that a UTF-8
// connection takes as GBK): a statement reaches the server as its own
// connection would have sent it, and the names of a result come back as those
// bytes, so the server sees the names it holds on either connection.
#pragma once
#include <string>
#include <string_view>

namespace qvdb {

// How the account's own connection reads a statement's bytes.
enum class NameSet {
  kLatin1,  // each byte a character of the server's latin1 (code page 1252)
  kGbk,     // GBK characters (a description that asks for UTF-8)
};

// sql in UTF-8 with every character its own connection would read; the bytes
// of each name literal (CAST(X'..' AS CHAR), QVDBQuoteLiteral) likewise. The
// text of a quoted literal ('..' or "..": a rule condition's values) is read as
// the GBK the system holds text in, as the table's UTF-8 text is compared
// with it.
std::string StatementInUtf8(std::string_view sql, NameSet base);

// sql for a connection that reads each byte as a latin1 character, as the
// bytes of GBK text pass over it. Such a server ends a quoted text ('..' or
// "..": a rule condition's values) early where a GBK character's second byte
// is a backslash (81 5C): a text holding one is sent as its bytes,
// _latin1 X'..' (X'..' after an introducer of the operator's, _utf8 X'..'
// for N'..'), with the escapes written in plain ASCII (\' \\ \n ...) read as
// the server reads them; adjacent texts ('a' 'b') as the one value they are;
// a LIKE pattern without an ESCAPE of its own gets one whose character it
// does not hold, the operator's escapes turned to it, so that the character's
// backslash byte escapes nothing. Everything else passes as it stands.
std::string StatementInLatin1(std::string_view sql);

// A name of a result read in UTF-8, in the bytes its own connection gives
// ('?' for a character that set lacks, as that connection would give).
std::string NameFromUtf8(std::string_view name, NameSet base);

}  // namespace qvdb

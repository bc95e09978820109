// Peer conditions: whatever the text, the local form is either refused and
// empty or "AND (...)" whose only quotes, comments and statement boundaries
// are those the tokenizer saw. On MySQL the form is plain ASCII: names in back
// quotes of letters, digits and '_', texts as X'hex' after an introducer, and
// the ESCAPE character of a LIKE; elsewhere each text is quoted and holds
// well-formed GBK without a quote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qvdbclt/peer_condition.h"
#include "qvdbplus/sql_quote.h"
#include "qvrecords/conn_info.h"

namespace {

bool NameByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool HexByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The index after a quoted name that opens at i with open and closes with close, or 0.
size_t NameEnd(const std::string& s, size_t i, char close) {
  size_t k = i + 1;
  while (k < s.size() && NameByte(static_cast<unsigned char>(s[k]))) ++k;
  return k > i + 1 && k < s.size() && s[k] == close ? k + 1 : 0;
}

void Check(const std::string& out, int dbms, int form) {
  if (out.compare(0, 5, "AND (") != 0 || out.back() != ')') __builtin_trap();
  const bool mysql = dbms == QV_DBMS_MYSQL;
  const char open = mysql ? '`' : dbms == QV_DBMS_MSSQL ? '[' : '"';
  const char close = open == '[' ? ']' : open;
  std::string bare;  // what lies outside every name and text
  for (size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == static_cast<unsigned char>(open)) {
      const size_t end = NameEnd(out, i, close);
      if (!end) __builtin_trap();
      i = end;
      bare += ' ';
      continue;
    }
    if (c == '\'') {
      if (mysql) {
        // X'hex' after its introducer, or the one character of ESCAPE.
        if (i >= 1 && out[i - 1] == 'X') {
          const std::string intro = form == QVDB_TEXT_LATIN1_BYTES ? "_latin1 X" : "_gbk X";
          if (i < intro.size() || out.compare(i - intro.size(), intro.size(), intro) != 0) __builtin_trap();
          size_t k = i + 1;
          while (k < out.size() && HexByte(static_cast<unsigned char>(out[k]))) ++k;
          if (k >= out.size() || out[k] != '\'' || (k - i - 1) % 2) __builtin_trap();
          i = k + 1;
          bare += ' ';
          continue;
        }
        if (i < 8 || out.compare(i - 8, 8, " ESCAPE ") != 0 || i + 2 >= out.size() || out[i + 2] != '\'')
          __builtin_trap();
        const unsigned char e = static_cast<unsigned char>(out[i + 1]);
        if (e < 0x21 || e > 0x7E || NameByte(e) || std::strchr("'\"`\\#;-/*%_", e)) __builtin_trap();
        i += 3;
        bare += ' ';
        continue;
      }
      // A text that knows no escape: well-formed GBK up to its one closing quote.
      size_t k = i + 1;
      while (k < out.size() && out[k] != '\'') {
        const unsigned char b = static_cast<unsigned char>(out[k]);
        if (QVDBGbkPairAt(out, k)) {
          k += 2;
          continue;
        }
        if (b >= 0x80 || b < 0x20 || b == '\\' || b == 0x7F) __builtin_trap();
        ++k;
      }
      if (k >= out.size()) __builtin_trap();
      i = k + 1;
      bare += ' ';
      continue;
    }
    if (c < 0x20 || c > 0x7E) __builtin_trap();
    bare += static_cast<char>(c);
    ++i;
  }
  for (char c : bare)
    if (std::strchr("'\"`\\#;[]", c)) __builtin_trap();
  if (bare.find("--") != std::string::npos || bare.find("/*") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const struct {
    int dbms, form;
  } forms[] = {{QV_DBMS_MYSQL, QVDB_TEXT_GBK_BYTES},
               {QV_DBMS_MYSQL, QVDB_TEXT_LATIN1_BYTES},
               {QV_DBMS_MSSQL, QVDB_TEXT_QUOTED},
               {QV_DBMS_ORACLE, QVDB_TEXT_QUOTED}};
  const int plain = QVDBIsPlainCondition(text.data(), text.size());
  for (const auto& f : forms) {
    std::string out = "left over";
    const int refused = QVDBMakePeerCondition(text.data(), text.size(), f.dbms, f.form, &out);
    if (refused) {
      if (!out.empty()) __builtin_trap();
      continue;
    }
    if (out.empty()) {
      if (::strnlen(text.c_str(), text.size()) != 0) __builtin_trap();
      continue;
    }
    // Only what the tokenizer judged plain is ever written.
    if (!plain) __builtin_trap();
    Check(out, f.dbms, f.form);
  }
  return 0;
}

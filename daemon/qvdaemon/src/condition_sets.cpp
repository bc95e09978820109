#include "condition_sets.h"

#include <strings.h>

#include <cctype>
#include <cstddef>

#include "qvdbplus/sql_quote.h"

namespace qvd {

namespace {

struct Token {
  enum Kind { kName, kText, kOperator, kOther } kind;
  size_t begin, end;  // in the condition
  std::string value;  // a name without its quotes; a text's bytes
};

bool NameByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

bool Read(const std::string& s, std::vector<Token>* out) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'' || c == '"') {
      std::string bytes;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return false;
        if (s[j] == '\\') return false;  // its meaning depends on the connection's set
        if (s[j] == static_cast<char>(c)) {
          if (j + 1 < s.size() && s[j + 1] == static_cast<char>(c)) {
            bytes += s[j++];
            continue;
          }
          break;
        }
        bytes += s[j];
      }
      out->push_back({Token::kText, i, j + 1, bytes});
      i = j + 1;
    } else if (c == '`') {
      const size_t close = s.find('`', i + 1);
      if (close == std::string::npos) return false;
      out->push_back({Token::kName, i, close + 1, s.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else if (NameByte(c)) {
      size_t j = i;
      while (j < s.size() && NameByte(static_cast<unsigned char>(s[j]))) ++j;
      const std::string word = s.substr(i, j - i);
      const bool op = strcasecmp(word.c_str(), "LIKE") == 0 || strcasecmp(word.c_str(), "IN") == 0 ||
                      strcasecmp(word.c_str(), "NOT") == 0;
      out->push_back({op ? Token::kOperator : Token::kName, i, j, word});
      i = j;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      size_t j = i + 1;
      while (j < s.size() && (s[j] == '=' || s[j] == '<' || s[j] == '>')) ++j;
      out->push_back({Token::kOperator, i, j, s.substr(i, j - i)});
      i = j;
    } else {
      out->push_back({Token::kOther, i, i + 1, std::string(1, static_cast<char>(c))});
      ++i;
    }
  }
  return true;
}

bool HasWideByte(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return true;
  return false;
}

// The column a text at i is compared with: a name, an operator (or IN and
// an open list), then the text; or the text, an operator, then a name.
const Token* ComparedWith(const std::vector<Token>& t, size_t i) {
  size_t j = i;
  // Back over the list's earlier values: name IN ('a', 'b', <here>).
  while (j > 0 && (t[j - 1].kind == Token::kText || t[j - 1].value == ",")) --j;
  if (j > 0 && t[j - 1].value == "(") --j;
  size_t ops = 0;
  while (j > 0 && t[j - 1].kind == Token::kOperator) --j, ++ops;
  if (ops > 0 && j > 0 && t[j - 1].kind == Token::kName) {
    // A qualified name: the column is its last part.
    return &t[j - 1];
  }
  if (i + 2 < t.size() && t[i + 1].kind == Token::kOperator && t[i + 2].kind == Token::kName) return &t[i + 2];
  return nullptr;
}

}  // namespace

std::string ConditionInColumnSets(const std::string& condition, const std::vector<std::string>& byteColumns) {
  if (byteColumns.empty() || !HasWideByte(condition)) return condition;
  std::vector<Token> tokens;
  if (!Read(condition, &tokens)) return condition;
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& text = tokens[i];
    if (text.kind != Token::kText || !HasWideByte(text.value)) continue;
    const Token* column = ComparedWith(tokens, i);
    if (!column) continue;
    bool bytes = false;
    for (const std::string& name : byteColumns) bytes = bytes || strcasecmp(name.c_str(), column->value.c_str()) == 0;
    if (!bytes) continue;
    out += condition.substr(at, text.begin - at) + QVDBLatin1Bytes(text.value);
    at = text.end;
  }
  return out + condition.substr(at);
}

}  // namespace qvd

#include "qvdbclt/peer_condition.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qvdbplus/sql_quote.h"

namespace {

enum class Tok { Name, Number, Text, Op, Open, Close, Comma, End, Bad };

struct Token {
  Tok kind;
  std::string_view text;
};

bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

std::vector<Token> Tokens(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    size_t start = i;
    if (std::isalpha(c) || c == '_') {
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Name, s.substr(start, i - start)});
    } else if (std::isdigit(c) || (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      // "1x" is neither a number nor a name.
      if (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) return {{Tok::Bad, {}}};
      out.push_back({Tok::Number, s.substr(start, i - start)});
    } else if (c == '\'') {
      ++i;
      while (i < s.size() && s[i] != '\'') {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // A GBK character is two bytes, the second of which may be a quote's
        // escape, the backslash: the statements of this side send such a text
        // as the bytes written, on every connection form. A backslash of its
        // own escapes in MySQL: not a plain text.
        if (QVDBGbkPairAt(s, i)) {
          i += 2;
          continue;
        }
        if (b == '\\' || b < 0x20 || b == 0x7F) return {{Tok::Bad, {}}};
        ++i;
      }
      if (i >= s.size()) return {{Tok::Bad, {}}};
      ++i;
      out.push_back({Tok::Text, s.substr(start, i - start)});
    } else if (c == '(') {
      ++i;
      out.push_back({Tok::Open, s.substr(start, 1)});
    } else if (c == ')') {
      ++i;
      out.push_back({Tok::Close, s.substr(start, 1)});
    } else if (c == ',') {
      ++i;
      out.push_back({Tok::Comma, s.substr(start, 1)});
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      ++i;
      if (i < s.size() && (s[i] == '=' || (c == '<' && s[i] == '>'))) ++i;
      std::string_view op = s.substr(start, i - start);
      if (op == "!") return {{Tok::Bad, {}}};
      out.push_back({Tok::Op, op});
    } else {
      return {{Tok::Bad, {}}};
    }
  }
  out.push_back({Tok::End, {}});
  return out;
}

bool Keyword(const Token& t, const char* word) {
  if (t.kind != Tok::Name || t.text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

bool IsReserved(const Token& t) {
  for (const char* w : {"AND", "OR", "NOT", "LIKE", "IS", "NULL", "IN", "BETWEEN"})
    if (Keyword(t, w)) return true;
  return false;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  bool Whole() {
    if (t_.empty() || t_[0].kind == Tok::Bad) return false;
    return Or(0) && Peek().kind == Tok::End;
  }

 private:
  static constexpr int kMaxDepth = 32;

  const Token& Peek() const { return t_[pos_]; }
  const Token& Next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool Accept(const char* word) {
    if (!Keyword(Peek(), word)) return false;
    ++pos_;
    return true;
  }
  bool Literal() {
    Tok k = Next().kind;
    return k == Tok::Number || k == Tok::Text;
  }

  bool Or(int depth) {
    if (depth > kMaxDepth || !And(depth)) return false;
    while (Accept("OR"))
      if (!And(depth)) return false;
    return true;
  }
  bool And(int depth) {
    if (!Factor(depth)) return false;
    while (Accept("AND"))
      if (!Factor(depth)) return false;
    return true;
  }
  bool Factor(int depth) {
    if (depth > kMaxDepth) return false;
    if (Accept("NOT")) return Factor(depth + 1);
    if (Peek().kind == Tok::Open) {
      ++pos_;
      if (!Or(depth + 1)) return false;
      return Next().kind == Tok::Close;
    }
    return Predicate();
  }
  bool Predicate() {
    const Token& name = Next();
    if (name.kind != Tok::Name || IsReserved(name)) return false;
    if (Peek().kind == Tok::Op) {
      ++pos_;
      return Literal();
    }
    if (Accept("IS")) {
      Accept("NOT");
      return Accept("NULL");
    }
    Accept("NOT");
    if (Accept("LIKE")) return Next().kind == Tok::Text;
    if (Accept("BETWEEN")) return Literal() && Accept("AND") && Literal();
    if (Accept("IN")) {
      if (Next().kind != Tok::Open || !Literal()) return false;
      while (Peek().kind == Tok::Comma) {
        ++pos_;
        if (!Literal()) return false;
      }
      return Next().kind == Tok::Close;
    }
    return false;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

}  // namespace

int QVDBIsPlainCondition(const char* text, size_t size) {
  if (!text) return 0;
  std::string_view s(text, ::strnlen(text, size));
  return Parser(Tokens(s)).Whole() ? 1 : 0;
}

int QVDBMakePeerCondition(const char* text, size_t size, char* out, size_t outSize) {
  if (outSize) out[0] = 0;
  size_t n = text ? ::strnlen(text, size) : 0;
  if (n == 0) return 0;
  if (!QVDBIsPlainCondition(text, n)) return 1;
  int w = std::snprintf(out, outSize, "AND (%.*s)", static_cast<int>(n), text);
  if (w < 0 || static_cast<size_t>(w) >= outSize) {
    if (outSize) out[0] = 0;
    return 1;
  }
  return 0;
}

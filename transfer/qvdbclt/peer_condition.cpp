#include "qvdbclt/peer_condition.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qvdbplus/sql_quote.h"
#include "qvrecords/conn_info.h"

namespace {

enum class Tok { Name, Number, Text, Op, Open, Close, Comma, End, Bad };

struct Token {
  Tok kind;
  std::string_view text;
};

// ASCII only, whatever the locale: a name reaches the statement as its bytes.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

std::string Upper(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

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
    if (IsLetter(c) || c == '_') {
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Name, s.substr(start, i - start)});
    } else if (IsDigit(c) || (c == '-' && i + 1 < s.size() && IsDigit(static_cast<unsigned char>(s[i + 1])))) {
      ++i;
      while (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      // "1x" is neither a number nor a name.
      if (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) return {{Tok::Bad, {}}};
      out.push_back({Tok::Number, s.substr(start, i - start)});
    } else if (c == '\'') {
      ++i;
      while (i < s.size() && s[i] != '\'') {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // A text is well-formed GBK: a byte of 0x80 or above only as one of a
        // character's two, whose second may be a backslash byte. A lone one
        // could take the closing quote with it in a lenient conversion; a
        // backslash of its own is an escape on MySQL.
        if (QVDBGbkPairAt(s, i)) {
          i += 2;
          continue;
        }
        if (b >= 0x80 || b == '\\' || b < 0x20 || b == 0x7F) return {{Tok::Bad, {}}};
        ++i;
      }
      if (i >= s.size()) return {{Tok::Bad, {}}};
      ++i;
      out.push_back({Tok::Text, s.substr(start + 1, i - start - 2)});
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
      if (op == "!" || op == "==") return {{Tok::Bad, {}}};
      out.push_back({Tok::Op, op});
    } else {
      return {{Tok::Bad, {}}};
    }
  }
  out.push_back({Tok::End, {}});
  return out;
}

bool Keyword(const Token& t, const char* word) {
  return t.kind == Tok::Name && Upper(t.text) == word;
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

int QVDBMakePeerCondition(const char* text, size_t size, int dbms, int form, std::string* out) {
  out->clear();
  const size_t n = text ? ::strnlen(text, size) : 0;
  if (n == 0) return 0;
  // A quoted text on MySQL would be read by the connection's set and the
  // server's escapes: there only the bytes in hex go.
  const bool hex = form == QVDB_TEXT_LATIN1_BYTES || form == QVDB_TEXT_GBK_BYTES;
  if (dbms == QV_DBMS_MYSQL ? !hex : form != QVDB_TEXT_QUOTED) return 1;
  const std::vector<Token> tokens = Tokens(std::string_view(text, n));
  if (!Parser(tokens).Whole()) return 1;
  // Written again from what was judged, token by token: names quoted, every
  // text in its connection's form, so the server reads the same boundaries.
  std::string sql = "AND (";
  for (size_t k = 0; k + 1 < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (k) sql += ' ';
    switch (t.kind) {
      case Tok::Name:
        sql += IsReserved(t) ? Upper(t.text) : QVDBQuoteName(dbms, std::string(t.text));
        break;
      case Tok::Text:
        sql += QVDBTextAs(form, std::string(t.text));
        if (hex && Keyword(tokens[k - 1], "LIKE")) {
          const char escape = QVDBFreeLikeEscape(t.text);
          if (!escape) return 1;
          sql += " ESCAPE '";
          sql += escape;
          sql += '\'';
        }
        break;
      case Tok::Op:
        sql += t.text == "!=" ? std::string("<>") : std::string(t.text);
        break;
      default:
        sql += t.text;
    }
  }
  sql += ')';
  *out = std::move(sql);
  return 0;
}

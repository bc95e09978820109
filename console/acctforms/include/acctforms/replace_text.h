// The database-service account's text replacements: pairs of an old and a new
// text held in the record as one text "old|new|old|new|". The page reads the
// text as the daemon reads it, and refuses what the daemon would split or drop,
// so nothing the operator typed is lost on the way. Plain values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvdbsrv/db_records.h"

struct CPGDbsReplaceForm {
  static constexpr size_t kMaxPairs = 256;
  static constexpr size_t kMaxText = 3800;  // the daemon drops a pair that passes it
  static constexpr size_t kMaxField = 63;

  struct Pair {
    std::string oldText;  // GBK
    std::string newText;
  };
  std::vector<Pair> rows;

  // Stops at an empty old text, a missing separator or the 256th pair.
  void FromText(const char* text, size_t size);
  void FromRecord(const tagAccountDBService& record) { FromText(record.replace, sizeof record.replace); }
  std::string Text() const;
  void ToRecord(tagAccountDBService* record) const;

  enum class Refusal { None, Full, TooLong };
  // Whether rows would take the pair at row (rows.size() for a new one).
  Refusal CanPut(size_t row, const Pair& pair) const;
};

// The dialog's check of one pair: an old text of 1 to 63 bytes, a new text of
// at most 63, and no '|' byte in either (also none as a GBK trail byte), since
// the daemon splits the stored text at every '|' byte.
struct CDlgTextReplaceForm {
  enum class Refusal { None, EmptyOld, TooLong, Separator };
  static Refusal Check(const std::string& oldGbk, const std::string& newGbk);
};

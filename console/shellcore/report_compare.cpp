/*
 * Orders report cell texts and file records for sorting. ReportTextCompare reads a leading number
 * from each text. When both texts have one, it orders by sign, then by magnitude, then by the rest
 * of the text; otherwise it falls back to ReportNoCaseCompare. That function folds ASCII case but
 * compares each double-byte character as one unfolded value. ReportRecordCompare orders by kind
 * before the chosen column.
 */
#include "shellcore/report_compare.h"

#include <cctype>
#include <string>

namespace {

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The leading number part of a text: its sign and its digits (',' and '%'
// left out, double-byte digits as single ones), and where the rest begins.
struct NumberPart {
  bool number = false;
  bool negative = false;
  std::string digits;
  size_t rest = 0;
};

// Reading stops at '.', at the end of the text or at index 26, and any other byte makes the text
// not a number: "1,000%" gives digits "1000" with rest 6, "-" alone is a number without digits,
// and "12ab" is not a number.
NumberPart ReadNumber(std::string_view t) {
  NumberPart n;
  if (t.empty()) return n;
  size_t i = 0;
  if (t[0] == '-') {
    n.negative = true;
    i = 1;
  }
  while (i < t.size() && i < 26) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '.') break;
    if (c >= '0' && c <= '9') {
      n.digits.push_back(static_cast<char>(c));
      ++i;
    } else if (c == ',' || c == '%') {
      ++i;
    } else if (c == 0xA3 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) >= 0xB0 &&
               static_cast<unsigned char>(t[i + 1]) <= 0xB9) {
      n.digits.push_back(static_cast<char>('0' + static_cast<unsigned char>(t[i + 1]) - 0xB0));
      i += 2;
    } else {
      return NumberPart{};
    }
  }
  n.number = true;
  n.rest = i;
  // Dropping leading zeros lets the digit count order the magnitude, so "007" becomes "7".
  size_t z = n.digits.find_first_not_of('0');
  n.digits.erase(0, z == std::string::npos ? n.digits.size() : z);
  return n;
}

int CompareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

}  // namespace

int ReportNoCaseCompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    bool la = IsLead(ca) && i + 1 < a.size();
    bool lb = IsLead(cb) && j + 1 < b.size();
    if (la || lb) {
      // A double-byte value is lead*256+trail and is never folded, so a trail byte equal to 'a'
      // still differs from 'A'.
      unsigned va = la ? (ca << 8 | static_cast<unsigned char>(a[i + 1])) : std::tolower(ca);
      unsigned vb = lb ? (cb << 8 | static_cast<unsigned char>(b[j + 1])) : std::tolower(cb);
      if (va != vb) return va < vb ? -1 : 1;
      i += la ? 2 : 1;
      j += lb ? 2 : 1;
      continue;
    }
    int fa = std::tolower(ca);
    int fb = std::tolower(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int ReportTextCompare(std::string_view a, std::string_view b) {
  NumberPart na = ReadNumber(a);
  NumberPart nb = ReadNumber(b);
  if (!na.number || !nb.number) return ReportNoCaseCompare(a, b);
  // A minus sign with no digits after zeros are dropped, as in "-0", counts as not negative.
  bool negA = na.negative && !na.digits.empty();
  bool negB = nb.negative && !nb.digits.empty();
  if (negA != negB) return negA ? -1 : 1;
  int m = CompareMagnitude(na.digits, nb.digits);
  // For two negatives the larger magnitude comes first: "-20" against "-10" gives m=1, which is
  // returned as -1.
  if (m != 0) return negA ? -m : m;
  // Equal numbers order by what follows them: "1.25" and "1.5" compare ".25" with ".5".
  return ReportNoCaseCompare(a.substr(na.rest), b.substr(nb.rest));
}

int ReportRecordCompare(const ReportFileKey& a, std::string_view nameA, const ReportFileKey& b,
                        std::string_view nameB, int column, bool* kindDecided) {
  *kindDecided = a.kind != b.kind;
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (column) {
    case 1: return cmp(a.size, b.size);
    case 2: return cmp(a.writeTime, b.writeTime);
    case 3: return cmp(a.accessTick, b.accessTick);
    case 4: return cmp(a.count, b.count);
    default: return ReportNoCaseCompare(nameA, nameB);
  }
}

/*
 * Decides, for a local column and the remote column it mirrors, whether the local column can stay
 * as it is, and builds the key-column list. ColumnCompatible first applies three rejections, then
 * a rule for equal types. After that it looks up, by remote type, which local types are wide
 * enough to take the values. Both functions read only tagTableStru fields and flags.
 */
#include "column_compat.h"

#include "qvdbplus/sql_quote.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

bool In(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

bool ColumnCompatible(const tagTableStru& L, const tagTableStru& R) {
  // Type 0 is what the type readers give for an unknown type, so such a local column is never
  // kept.
  if (L.type == 0) return false;
  // A remote key column cannot sit on a local column that is nullable and not itself a key.
  if ((R.flags & QVDB_COL_PRIMARY) && !(L.flags & QVDB_COL_PRIMARY) && (L.flags & QVDB_COL_NULLABLE)) return false;
  if (L.flags & QVDB_COL_IDENTITY) return false;
  const int l = L.type, r = R.type;
  const bool S0 = L.scale == 0;
  const bool stamp = (R.flags & QVDB_COL_STAMP) != 0;
  const bool longer = L.length >= R.length;
  if (l == r) {
    // Codes 7..12 need room: a local length of 20 holds a remote 20 but not a remote 21.
    if (In(r, 7, 12)) return longer;
    if (In(r, 31, 33)) return L.precision >= R.precision && L.scale == R.scale;
    if (r == 1) return L.length >= R.length;  // MySQL bit(n)
    // Codes 34, 36, 39 and 40 are never kept, even when the types match.
    return !(r == 34 || r == 36 || r == 39 || r == 40);
  }
  // A local code 33 with scale 0 takes any remote integer code 1..6.
  const bool number33 = l == 33 && S0;
  switch (r) {
    case 1: return number33;
    case 2: return number33 || In(l, 3, 6);
    case 3: return number33 || In(l, 4, 6);
    case 4: return number33 || l == 6;
    case 5: return number33 || l == 4 || l == 6;
    case 6: return number33 || (stamp && (l == 11 || l == 12) && L.length == 8);
    // A char longer than MySQL's char limit is created as varchar: the same text.
    case 7: return In(l, 13, 17) || ((l == 9 || l == 8) && longer);
    case 8: return In(l, 13, 17) || (l == 10 && longer);
    case 9: return l == 13 || l == 17 || ((l == 7 || l == 8) && longer);
    case 10: return l == 13 || l == 17 || (l == 8 && longer);
    case 11:
    case 12:
      if (In(l, 18, 21)) return true;
      // binary(n) beyond MySQL's binary limit is created as varbinary(n).
      if (r == 11 && l == 12 && longer) return true;
      if (!stamp) return false;
      if ((l == 11 || l == 12) && longer) return true;
      // An 8-byte remote stamp may live in a code 6 or in a code 33 of precision 20 or more and
      // scale 0.
      return R.length == 8 && (l == 6 || (l == 33 && L.precision >= 20 && S0));
    case 13: return l == 17;
    case 14: return In(l, 15, 17);
    case 15: return l == 16 || l == 17;
    case 16: return l == 17;
    case 17: return l == 13;
    case 18: return In(l, 19, 21);
    case 19: return l == 20 || l == 21;
    case 20:
    case 38: return l == 21;
    case 22: return l == 35;
    case 23:
    case 35:
    case 36: return l == 22 || l == 35;
    case 24: return l == 22 || l == 23 || l == 35;
    case 25: return l == 7 && L.length > 7;
    case 26: return In(l, 3, 6) || (l == 33 && L.precision >= 4 && S0);
    case 27: return l == 30 || (In(l, 31, 33) && L.scale == 4 && L.precision > 19);
    case 28: return l == 27 || (In(l, 31, 33) && L.scale == 4 && L.precision > 9);
    case 29: return l == 30;
    case 31:
    case 32:
    case 33: {
      // A remote (8,0) fits a local code 4, since 8 is under 10. It also fits a scale-0 code
      // 31..33 of precision 8 or more, or of unset precision 0.
      if (R.scale == 0) {
        if (S0 && In(l, 31, 33) && (L.precision == 0 || L.precision >= R.precision)) return true;
        if (l == 3 && R.precision < 5) return true;
        if (l == 4 && R.precision < 10) return true;
        if (l == 5 && R.precision < 8) return true;
        if (l == 6 && R.precision <= 20) return true;
      }
      // A larger local scale needs as many integer digits. A remote (12,4) fits a local (16,6)
      // because 10 >= 8, but not a local (14,2), whose scale is smaller.
      if (!In(l, 31, 33) || L.scale < R.scale) return false;
      if (L.scale == R.scale) return L.precision >= R.precision;
      return L.precision - L.scale >= R.precision - R.scale;
    }
    case 34: return ((l == 11 || l == 12) && L.length == 8) || (stamp && (l == 6 || (l == 33 && L.precision >= 20 && S0)));
    case 37: return l == 8 && L.length > 39;
    case 39:
    case 40: return l == 8 && longer;
    default: return false;
  }
}

std::string KeyList(int dbms, unsigned long count, const tagTableStru* columns) {
  std::string list;
  for (unsigned long i = 0; i < count; ++i) {
    // Array order is kept, so the list follows column order. It is empty when no column has the
    // primary flag.
    if (!(columns[i].flags & QVDB_COL_PRIMARY)) continue;
    if (!list.empty()) list += ",";
    list += QVDBQuoteName(dbms, qvm::GetField(columns[i].name));
  }
  return list;
}

}  // namespace qvdb

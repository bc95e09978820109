// Where the savers' lists end: the first record that counts as empty. Internal
// to qvinfoctrl (the savers and the checks of storable.h share it).
#pragma once
#include "qvrecords/file_rules.h"

namespace qvi {

inline bool IsEmptyMask(const tagFileMask& m) { return m.flags == 0 && m.pattern[0] == '\0' && m.size1 <= 19000100; }
inline bool IsEmptyAutoDel(const tagAutoDelInfo& r) { return r.flags == 0 && r.pattern[0] == '\0'; }

}  // namespace qvi

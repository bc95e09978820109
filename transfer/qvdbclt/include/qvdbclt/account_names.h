// Account names of the transfer clients: each becomes the name of the
// account's ini file, and the account lists keep it in a '|'-separated value.
#pragma once

namespace qvtrans {

// False for a name that cannot serve as a file name: empty, ".", "..", or
// holding '/', '\\', ':', '|' (the list's field separator) or a control character.
bool IsStorableAccountName(const char* name);

// Names are compared without regard to (ASCII) case.
bool SameAccountName(const char* a, const char* b);

}  // namespace qvtrans

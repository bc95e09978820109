/*
 * Checks account names: a storable name passes the safe-name test and holds no '|', and matching
 * ignores case.
 */
#include "qvdbclt/account_names.h"

#include <strings.h>

#include <cstring>

#include "qvfile/safe_name.h"

namespace qvtrans {

bool IsStorableAccountName(const char* name) { return QVFIsSafeName(name) && !std::strchr(name, '|'); }

bool SameAccountName(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

}  // namespace qvtrans

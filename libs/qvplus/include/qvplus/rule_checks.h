// Evaluators of the rules that accounts carry (layouts in qvrecords): IP-address
// rules, password kinds, file masks and automatic-deletion rules. The IP and
// deletion checks read the clock globals WEEK and HHMMSS of qvtimer directly,
// the file-mask date conditions YYYYMMDD. Thread-safe.
#pragma once
#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"

// 0 the rule does not apply now or not to this address; 1 it applies and
// allows; 2 it applies and refuses. A part holding '*' or '?' is matched as
// a pattern against the whole address.
int QVPIPCheckAccess(const unsigned char address[4], const tagIPAccess* rule);

// Whether the first of the rules (up to count, ending at the first all-zero
// one) that applies to the address now refuses it; a null address (the local
// socket) is never refused.
bool QVPAddressRefused(const unsigned char address[4], const tagIPAccess* rules, unsigned long count);

// Password kinds of accounts.
enum : unsigned long {
  QVP_PASSWD_PLAIN = 0,  // given equals stored, with regard to case
  QVP_PASSWD_MD5 = 1,    // stored is the MD5 of the password in upper-case hex
  QVP_PASSWD_ANY = 2,    // any password
  QVP_PASSWD_EMAIL = 3,  // any password that holds '@'
};

// 0, or 203 when the password is refused (unknown kinds refuse every password).
unsigned long QVPChkpasswd(unsigned long kind, const char* given, const char* stored);

// 1 when the file passes the masks, else 0. type: 1 the file is read out of the
// store that holds the masks, 2 written into it, 0 no direction. date
// (yyyymmdd) and size (KB) are looked at only when checkAttributes is non-zero.
// A mask whose size or date condition does not hold is skipped, whatever its
// kind; the first mask whose name matches decides (0 when it excludes). No
// mask deciding: 1 for an empty list, else 0.
int QVPCheckFileMask(int checkAttributes, int type, const char* name, unsigned long date, unsigned long size,
                     const tagFileMask* masks, unsigned long count);
// Whether the list holds a mask at all (its first entry is not empty).
bool QVPHasFileMasks(const tagFileMask* masks, unsigned long count);

// 1 delete, 0 keep. flagA: 1 an item on the local side, 0 the remote side;
// flagB: 1 the pass before the mirror, 0 the pass after it. A rule counts when
// its side and pass bits, its time window and (with checkAttributes) its size
// and date conditions hold; the first such rule whose name matches decides
// (0 when it keeps). No rule deciding: 0.
int QVPCheckDelete(int checkAttributes, int flagA, int flagB, const char* name, unsigned long date,
                   unsigned long size, const tagAutoDelInfo* rules, unsigned long count);

// The two logon steps of a control session against its domain: USER (does the
// account exist and may it log on today) and the logon check (password, the
// IP and session rules of the user, its groups and the domain, then the entry
// in the online registry). The check of one domain runs under the domain's
// logon lock, and its last step registers the session under the registry's
// own lock, so concurrent logons cannot pass a session limit together.
// Thread-safe.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

class CQVFTPService;

// Message slots of the refusals.
enum : uint32_t {
  kFtpSlotReady = 0,
  kFtpSlotLoginIncorrect = 1,
  kFtpSlotIpDenied = 2,
  kFtpSlotOverMax = 3,
  kFtpSlotDisabled = 4,
  kFtpSlotExpired = 5,
  kFtpSlotLoginFirst = 7,
  kFtpSlotInvalidNumber = 8,
  kFtpSlotBadCommand = 9,
  kFtpSlotDenied = 10,
  kFtpSlotSyst = 11,
  kFtpSlotTransComplete = 12,
  kFtpSlotNotExists = 13,
};

struct FtpUserAccepted {
  uint32_t slot = kFtpSlotLoginIncorrect;  // 0 when the name was accepted
  uint8_t passwordKind = 0;
};

// USER: the account must exist, be enabled, and today (yyyymmdd) must lie
// before its expiry date.
FtpUserAccepted FtpAcceptUser(CQVFTPService& service, const char* name, int32_t today);

struct FtpLogonResult {
  uint32_t userId = 0;    // 0 refused
  uint64_t onlineId = 0;  // the session's entry in the online registry
  uint32_t slot = kFtpSlotLoginIncorrect;  // the refusal's message slot
  bool unknownName = false;  // refused because no account has the name
};

// The logon check. password null: no password is compared (USER of a
// password-free account). The account must still be enabled and unexpired
// today (yyyymmdd). On success the logon is counted in the user's day
// record, the session is registered, the logon is logged and the module
// counters are raised.
FtpLogonResult FtpLogonCheck(CQVFTPService& service, std::mutex& domainLogonLock, const char* name,
                             const char* password, const unsigned char address[4], int32_t today);

// The end of a logged-on session: the registry entry goes, the logout is
// logged and the module's session count lowered. onlineId becomes 0.
void FtpLogout(CQVFTPService& service, uint64_t& onlineId, const char* name, const unsigned char address[4]);

// "%d.%d.%d.%d" of an address as received.
std::string FtpAddressText(const unsigned char address[4]);

// Calendar arithmetic for the FTP client: UTC fields to seconds and back, and
// seconds to local fields through the platform clock. Thread-safe.
#pragma once
#include <cstdint>

struct FtpCivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

bool FtpValidCivil(const FtpCivilTime& t);
int64_t FtpUtcSeconds(const FtpCivilTime& t);
FtpCivilTime FtpUtcFields(int64_t seconds);
bool FtpLocalFields(int64_t seconds, FtpCivilTime* out);

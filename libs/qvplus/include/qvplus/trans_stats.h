// Daily transfer statistics of an account (30 days, newest first) and the rows
// with which services answer the consoles' account lists and range queries.
// The functions select today's record by the qvtimer global YYYYMMDD, shifting
// the days when the date has moved on; they work on the caller's array without
// a lock (each service calls them under its account-store lock).
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
//  0 date   4 logons   8 onlineSeconds   12 downloadBytes   20 uploadBytes
// 28 uploadCount   36 downloadCount  (44)
struct tagTransDayInfo {
  uint32_t date;  // yyyymmdd, 0 = empty record
  uint32_t logons;
  uint32_t onlineSeconds;
  uint64_t downloadBytes;
  uint64_t uploadBytes;
  uint64_t uploadCount;  // files or rows
  uint64_t downloadCount;
};

//   0 id   4 expiry   8 modified   12 lastLogon   16 todayLogons
//  20 todayUploadBytes   28 todayDownloadBytes   36 todayUploadCount
//  44 todayDownloadCount   52 account[64]   116 kindText[128]   244 user[64]
// 308 memo[128]   436 disabled   437 type  (441)
struct tagUserList {
  uint32_t id;
  uint32_t expiry;
  uint32_t modified;   // TMTick
  uint32_t lastLogon;  // TMTick
  uint32_t todayLogons;
  uint64_t todayUploadBytes;
  uint64_t todayDownloadBytes;
  uint64_t todayUploadCount;
  uint64_t todayDownloadCount;
  char account[64];
  char kindText[128];
  char user[64];
  char memo[128];
  uint8_t disabled;
  uint32_t type;
};

//  0 id   4 zero   5 account[64]  (69)
struct tagUserListEx {
  uint32_t id;
  uint8_t zero;
  char account[64];
};

//  0 name[64]   64 kind   65 day  (109)
// kind: 0 service account, 1 download and 2 upload transfer account, 3 FTP group.
struct tagTotalInfo {
  char name[64];
  uint8_t kind;
  tagTransDayInfo day;
};
#pragma pack(pop)
static_assert(sizeof(tagTransDayInfo) == 44);
static_assert(offsetof(tagTransDayInfo, downloadBytes) == 12);
static_assert(offsetof(tagTransDayInfo, downloadCount) == 36);
static_assert(sizeof(tagUserList) == 441);
static_assert(offsetof(tagUserList, account) == 52);
static_assert(offsetof(tagUserList, memo) == 308);
static_assert(offsetof(tagUserList, type) == 437);
static_assert(sizeof(tagUserListEx) == 69);
static_assert(sizeof(tagTotalInfo) == 109);

inline constexpr int QVP_TRANS_DAYS = 30;
using QVPTransDays = tagTransDayInfo[QVP_TRANS_DAYS];

void QVPRptTranslogin(tagTransDayInfo* days);
void QVPRptTransonline(tagTransDayInfo* days, unsigned long seconds);
void QVPSetTransInfo(tagTransDayInfo* days, uint64_t downloadBytes, uint64_t uploadBytes);
void QVPSetTransNum(tagTransDayInfo* days, uint64_t downloadCount, uint64_t uploadCount);
void QVPSetTransInfoDownload(tagTransDayInfo* days, uint64_t bytes, uint64_t count, unsigned long seconds);
void QVPSetTransInfoUpload(tagTransDayInfo* days, uint64_t bytes, uint64_t count, unsigned long seconds);
// Merges the source's days into the destination (an FTP group's figures are
// the sum of its users').
void QVPAddTransInfo(tagTransDayInfo* destination, const tagTransDayInfo* source);

// Fills the five figures of today in row from the account's days when its
// newest day is today; otherwise they become zero.
void QVPFillUserListToday(tagUserList* row, const tagTransDayInfo* days);

// Requests and replies of the daemon's commands that embed a service's own
// records (FTP domains, file and database accounts, table structures). The
// records that clients share without those libraries are in
// qvrecords/daemon_records.h. Packed, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvdbclt/db_account.h"
#include "qvdbplus/table_stru.h"
#include "qvdbsrv/db_records.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"
#include "qvrecords/db_command_records.h"

#pragma pack(push, 1)
// 3101 reply.
//   0 result   4 config  (10700)
struct tagFtpConfigReply {
  uint32_t result;
  tagFtpConfig config;
};
// 3102.
//   0 domainId   4 config  (10700)
struct tagFtpConfigRequest {
  uint32_t domainId;
  tagFtpConfig config;
};
// 3104.
//   0 domainId   4 userId   8 user  (52406)
struct tagFtpUserRequest {
  uint32_t domainId;
  uint32_t userId;  // 0 = new
  tagAccountFTPUser user;
};
// 3106.
//   0 domainId   4 groupId   8 group  (50589)
struct tagFtpGroupRequest {
  uint32_t domainId;
  uint32_t groupId;  // 0 = new
  tagAccountFTPGroup group;
};
// 3111 reply.
//   0 head   8 domains[64]  (6536)
struct tagFtpDomainListReply {
  tagDomainListHead head;
  tagFtpDomain domains[QVD_MAX_DOMAINS];
};
// 3112.
//   0 unused   4 domain   102 config  (10802)
struct tagFtpDomainRequest {
  uint32_t unused;
  tagFtpDomain domain;  // id 0 = new
  tagFtpConfig config;
};
// 3202, 3302, 3502, 3602: an account id (0 = new) and the account record.
template <class Account>
struct tagAccountSetRequest {
  uint32_t id;
  Account account;
};
// 3201, 3301: a result and the account record (zero when the account is missing).
template <class Account>
struct tagAccountGetReply {
  uint32_t result;
  Account account;
};
#pragma pack(pop)

static_assert(sizeof(tagFtpConfigReply) == 10700);
static_assert(sizeof(tagFtpConfigRequest) == 10700);
static_assert(sizeof(tagFtpUserRequest) == 52406);
static_assert(sizeof(tagFtpGroupRequest) == 50589);
static_assert(sizeof(tagFtpDomainListReply) == 6536);
static_assert(offsetof(tagFtpDomainRequest, domain) == 4);
static_assert(sizeof(tagFtpDomainRequest) == 10802);
static_assert(sizeof(tagAccountSetRequest<tagAccountFLService>) == 6391);
static_assert(sizeof(tagAccountSetRequest<tagAccountFLTrans>) == 3750);
static_assert(sizeof(tagAccountSetRequest<tagAccountDBService>) == 767131);
static_assert(sizeof(tagAccountSetRequest<tagAccountDBTrans>) == 133710);
static_assert(sizeof(tagAccountGetReply<tagAccountFLService>) == 6391);
static_assert(sizeof(tagAccountGetReply<tagAccountFLTrans>) == 3750);

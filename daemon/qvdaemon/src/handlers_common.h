// Helpers shared by the command handlers: reading request bodies, finding the
// object that serves a service kind, and the summary records of the status
// reply. Private to the daemon library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvdaemon/cmd_table.h"
#include "qvmemory/fields.h"

class CSystemModule;
class CQVFTPService;
class IQVOnline;
class IQVLogCtrl;
struct tagUserList;
struct tagUserListEx;

namespace qvd {

// A reader over what a handler may read of its body: the bytes that arrived,
// and never fewer than the table row's size (the frame layer zero-fills up to it).
inline qvm::BodyReader RequestBody(const char* body, uint32_t command, uint32_t received) {
  const tagCmdRow* row = QVDFindCommand(command);
  size_t size = row && row->bodySize > received ? row->bodySize : received;
  return qvm::BodyReader(body, size);
}

// Whether the request carried at least n bytes; records replaced whole are
// refused when cut short, so a truncated frame never wipes what it would replace.
inline bool Arrived(uint32_t received, size_t n) { return received >= n; }

inline bool IsFtpKind(uint32_t kind) { return kind == 1 || kind == 2; }

// The count asked for before a list is sized.
inline constexpr uint32_t kListLimit = 65536;

// Rows of the accounts of kind 3 to 6 (either form may be null, both null
// only counts); returns how many there were, 0 for other kinds.
uint32_t ServiceRows(CSystemModule& sys, uint32_t kind, tagUserList* rows, tagUserListEx* shortRows, uint32_t max);

// The online registry of a kind: the domain's for kinds 1 and 2 (domain may be
// null), the service's or client's for 3 to 6; null for every other kind.
// running receives whether the object runs.
IQVOnline* OnlineOf(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t* running);

// The log of a kind as commands 2011 and 2012 choose it: kind 0 the system log,
// kind 1 the shared FTP log (domain id 0) or the domain's own (domain null:
// none), 3 to 6 the service's or client's; null otherwise.
IQVLogCtrl* LogOf(CSystemModule& sys, uint32_t kind, uint32_t domainId, CQVFTPService* domain);

// How many accounts the object of a kind holds (users and groups together for
// FTP domains); 0 for unknown kinds.
uint32_t AccountCount(CSystemModule& sys, uint32_t kind, CQVFTPService* domain);

// The name of an account of a kind, "" when unknown (for the delete log line).
void AccountName(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t id, char (&name)[64]);

#pragma pack(push, 1)
//  0 sessions   4 logons   12 count1   20 count2   28 amount1   36 amount2  (44)
struct tagServiceSummary {
  uint32_t sessions;
  uint64_t logons;
  uint64_t count1;
  uint64_t count2;
  uint64_t amount1;
  uint64_t amount2;
};
//  0 busy   4 idle   8 failed   12 busyMoves   20 failedMoves   28 count1
// 36 count2   44 amount1   52 amount2  (60)
struct tagClientSummary {
  uint32_t busy;
  uint32_t idle;
  uint32_t failed;
  uint64_t busyMoves;
  uint64_t failedMoves;
  uint64_t count1;
  uint64_t count2;
  uint64_t amount1;
  uint64_t amount2;
};
// Head of the online-list reply (3023).
struct tagOnlineHead {
  uint32_t running;
  uint32_t count;
  uint64_t changes;
};
#pragma pack(pop)
static_assert(sizeof(tagServiceSummary) == 44);
static_assert(sizeof(tagClientSummary) == 60);
static_assert(sizeof(tagOnlineHead) == 16);

tagServiceSummary ServiceSummary(IQVOnline& online);
tagClientSummary ClientSummary(IQVOnline& online);

}  // namespace qvd

// Helpers shared by the command handlers: the object that serves a service
// kind, and the summary records of the status reply. Private to the daemon
// library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvmemory/fields.h"
#include "qvplus/trans_stats.h"
#include "qvrecords/daemon_records.h"

class CSystemModule;
class CQVFTPService;
class IQVOnline;
class IQVLogCtrl;
class QVMData;

namespace qvd {

// Whether the request carried at least n bytes; records replaced whole are
// refused when cut short, so a truncated frame never wipes what it would replace.
inline bool Arrived(uint32_t received, size_t n) { return received >= n; }

// The count asked for before a list is sized.
inline constexpr uint32_t kListLimit = 65536;

// What the handlers ask of the object behind one of the service kinds 3 to 6
// (file service, file client, database service, database client). Each call
// answers as for an empty store when the object does not exist.
class IKindService {
 public:
  virtual ~IKindService() = default;
  // Account rows (either form may be null; both null only counts); how many there were.
  virtual uint32_t List(CSystemModule& sys, tagUserList* rows, tagUserListEx* shortRows, uint32_t max) const = 0;
  // Its online registry, null when there is none; running receives whether the object runs.
  virtual IQVOnline* Online(CSystemModule& sys, uint32_t* running) const = 0;
  virtual IQVLogCtrl* Log(CSystemModule& sys) const = 0;
  // Result codes of the store; 105 when the object does not exist.
  virtual uint32_t Delete(CSystemModule& sys, uint32_t id) const = 0;
  // Kinds without passwords of their own change nothing and answer 0.
  virtual uint32_t SetPassword(CSystemModule& sys, uint32_t id, const char* password) const = 0;
  virtual void TransInfo(CSystemModule& sys, uint32_t id, QVPTransDays& days) const = 0;
  virtual long TotalInfo(CSystemModule& sys, uint32_t id, uint32_t first, uint32_t last, uint32_t limit,
                         tagTotalInfo* rows) const = 0;
  // Kinds without files leave out empty.
  virtual void FileInfo(CSystemModule& sys, uint32_t id, const char* path, QVMData* out) const = 0;
};

// The service of a kind, or null for the system, FTP and unknown kinds.
const IKindService* ServiceOf(uint32_t kind);

// How many accounts the object of a kind holds (users and groups together for
// FTP domains); 0 for unknown kinds.
uint32_t AccountCount(CSystemModule& sys, uint32_t kind, CQVFTPService* domain);

// The name of an account of a kind, "" when unknown (for the delete log line).
void AccountName(CSystemModule& sys, uint32_t kind, CQVFTPService* domain, uint32_t id, char (&name)[64]);

tagServiceSummary ServiceSummary(IQVOnline& online);
tagClientSummary ClientSummary(IQVOnline& online);

}  // namespace qvd

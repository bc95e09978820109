// Whether an account or domain record a console sends can be kept as it is.
// A command asks before it changes anything and refuses the whole request
// (209) when not: a store that left out the one value it cannot hold would
// save the rest and lose that value at the next restart. Private to the daemon
// library; thread-safe.
#pragma once
#include "qvdbsrv/db_records.h"
#include "qvdbclt/db_account.h"
#include "qvflclt/fl_account.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"

namespace qvd {

bool CanStoreFtpUser(const tagAccountFTPUser& user);
bool CanStoreFtpGroup(const tagAccountFTPGroup& group);
// The settings a domain saves: its messages and its IP rules.
bool CanStoreFtpConfig(const tagFtpConfig& config);
// The name is a field of the domain's line in the system settings.
bool CanStoreFtpDomainName(const tagFtpDomain& domain);
bool CanStoreSysAccount(const tagSysAccount& account);
bool CanStoreFlServiceAccount(const tagAccountFLService& account);
bool CanStoreFlTransAccount(const tagAccountFLTrans& account);
bool CanStoreDBServiceAccount(const tagAccountDBService& account);
bool CanStoreDbTransAccount(const tagAccountDBTrans& account);

}  // namespace qvd

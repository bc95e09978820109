// The command rows in the order the protocol lists them.
#include "qvdaemon/cmd_table.h"

#include <algorithm>
#include <array>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvinfoctrl/table_info.h"
#include "qvplus/trans_stats.h"

namespace {
using L = QVDLogon;
using P = QVDPage;
using S = CCmdSession;
using Handler = bool (CCmdSession::*)(qvm::BodyReader&);

// A row whose body size is the request layout's (plus the byte that follows
// a stream or a package).
template <class Request, uint32_t Extra = 0>
tagCmdRow Row(uint32_t command, const char* name, QVDLogon logon, tagRightsRule rights, tagRefusal refusal,
              Handler handle) {
  // Value-initialized, so any field this function does not set starts at zero.
  tagCmdRow row{};
  // Dispatch never gives a handler a body shorter than this. For example, Row<tagFileWriteHead, 1>
  // makes the CMD_FLS_WRITE row sizeof(tagFileWriteHead) + 1 bytes, which leaves room for the byte
  // that follows the head.
  row.bodySize = static_cast<uint32_t>(sizeof(Request)) + Extra;
  row.command = command;
  // Every row's frame-level handler is Dispatch, which gates the logon and rights and then calls
  // row.handle through this->*. That shared entry is why Dispatch may treat whatever row the frame
  // layer holds as a tagCmdRow.
  row.handler = static_cast<SRVHandler>(&CCmdSession::Dispatch);
  row.name = name;
  row.logon = logon;
  row.rights = rights;
  row.refusal = refusal;
  // The per-command member that Dispatch calls once the row's logon gate and, for console rows,
  // its rights rule have passed.
  row.handle = handle;
  return row;
}

// File and database clients are refused with 209 before their logon; their
// rows have no rights rule of their own.
template <class Request, uint32_t Extra = 0>
tagCmdRow ClientRow(uint32_t command, const char* name, QVDLogon logon, Handler handle = &S::OnNotSupported,
                    tagRefusal refusal = kAnswersCode) {
  // Rights are always Open() here, because Dispatch judges rights only on console rows and a
  // client row is gated by its session kind alone. By default a client row answers
  // QV_ERR_NOTSUPPORT through OnNotSupported and refuses with kAnswersCode.
  return Row<Request, Extra>(command, name, logon, Open(), refusal, handle);
}

// Refusals that echo the request: 3004 answers the id and a zero record, 3005
// the code and the id, 3023 an empty head with the caller's change counter,
// 3302 the id and the code.
constexpr tagRefusal kAccountGetRefusal{sizeof(tagAccountMessage), -1, 0, 0, 4};
// Read with the fields as size, codeAt, echoFrom, echoTo and echoWidth, as Refuse uses them: the
// code goes at offset 0, and the request's first four bytes are copied to offset 4 of the reply.
constexpr tagRefusal kAccountSetRefusal{sizeof(tagAccountSetReply), 0, 0, 4, 4};
// codeAt -1 leaves out the code. Eight bytes from offset 8 of the request land at offset 8 of an
// otherwise zero head.
constexpr tagRefusal kOnlineRefusal{sizeof(tagOnlineHead), -1, 8, 8, 8};
// An 8-byte reply: the request's first word at offset 0 and the code at offset 4.
constexpr tagRefusal kIdThenCodeRefusal{8, 4, 0, 0, 4};
// 3201 and 3301 answer a result and a zero record.
constexpr tagRefusal kFlsAccountRefusal{sizeof(tagAccountGetReply<tagAccountFLService>), 0};
constexpr tagRefusal kFlcAccountRefusal{sizeof(tagAccountGetReply<tagAccountFLTrans>), 0};

// The reply of an empty list is the size of its count word.
constexpr uint32_t kListCount = sizeof(uint32_t);
constexpr tagRefusal kEmptyList = EmptyAnswer(kListCount);
// A folder listing with nothing in it.
constexpr tagRefusal kEmptyListing = EmptyAnswer(1);
// File clients are refused in each command's own reply form: a listing as one
// zero byte and the code (never an empty folder), a read as its head with the
// code, a fingerprint with the code as its first word.
constexpr tagRefusal kListingRefusal{5, 1};
// The read head plus one byte, with the code in the first word and the other bytes zero.
constexpr tagRefusal kReadRefusal{sizeof(tagFileReadHead) + 1, 0};
// The fingerprint reply at its full size, with the code as its first word.
constexpr tagRefusal kDirCheckRefusal{sizeof(tagDirCheckReply), 0};
// Database clients are refused in each reply's full form with the code first;
// a read as its head and one more byte.
template <class Reply>
constexpr tagRefusal kCodeIn{sizeof(Reply), 0};
// Like kReadRefusal, the head of a database read plus one byte, with the code at offset 0.
constexpr tagRefusal kDbReadRefusal{sizeof(tagDBReadHead) + 1, 0};
// The cache read reply at its full size, code first; it serves the one DBClient row that sits
// among the logon rows.
constexpr tagRefusal kCacheReadRefusal{sizeof(tagCacheReadReply), 0};

// Shared rules, so the commands of one daemon page all check the same rights.
constexpr tagRightsRule kDaemonStatus = Needs(QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS);
constexpr tagRightsRule kDaemonSettings = Needs(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS);
constexpr tagRightsRule kDaemonUsers = Needs(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS);
// The base rule of the FTP domain rows; some of those rows tighten it with And and InDomain.
constexpr tagRightsRule kFtpDomains = Needs(QVD_RIGHTS_FTP, QVD_FTP_DOMAINS);
// Browsing this machine's folders serves the pages that pick account folders.
constexpr tagRightsRule kBrowse = AnyOf({{QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS},
                                         {QVD_RIGHTS_FTP, QVD_FTP_DOMAINS},
                                         {QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ACCOUNTS},
                                         {QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ACCOUNTS}});
// Used by the account-table and table-info rows, with the Accounts and Files pages.
constexpr tagRightsRule kDatabasePage(P page) {
  return KindPage(page, 0).Kinds(QVDKindWords::DBServiceElseClient);
}

// std::array deduces its length from this list. Rows with L::None (the logons and the relay frame)
// reach anonymous connections, and each of them uses kCloses. L::Any rows let a console or any
// logged-on client through, and file and database commands are ClientRows. Lookup goes by command
// number, so the order matters only if two rows shared a number.
const std::array kRows = {
    Row<tagKindAccountRequest>(2021, "CMD_TRANS_INFO", L::Console, KindPage(P::Totals), EmptyAnswer(sizeof(QVPTransDays)),
                               &S::OnTransInfo),
    Row<tagTotalInfoRequest>(2022, "CMD_TOTAL_INFO", L::Console, KindPage(P::Totals), kEmptyList, &S::OnTotalInfo),
    Row<tagSubDirsRequest>(2003, "CMD_SUBDIRS", L::Console, kBrowse, kEmptyListing, &S::OnSubDirs),
    Row<tagFileInfoRequest>(2004, "CMD_FILE_INFO", L::Console, KindPage(P::Files), kEmptyListing, &S::OnFileInfo),
    Row<tagKindRequest>(2031, "CMD_USER_LIST", L::Console, KindPage(P::Accounts), kEmptyList, &S::OnUserList),
    Row<tagKindRequest>(2032, "CMD_USER_LIST_EX", L::Console, KindPage(P::AccountNames), kEmptyList, &S::OnUserListEx),
    Row<tagOnlineListRequest>(3023, "CMD_ONLINE_LIST", L::Console, KindPage(P::Online), kOnlineRefusal,
                              &S::OnOnlineList),
    Row<tagKindAccountRequest>(3024, "CMD_ACCOUNT_DEL", L::Console, KindPage(P::Accounts), kAnswersCode,
                               &S::OnAccountDel),
    Row<tagLogReadRequest>(2011, "CMD_LOG_READ", L::Console, KindPage(P::Log), kEmptyList, &S::OnLogRead),
    Row<tagKindRequest>(2012, "CMD_LOG_CLEAN", L::Console, KindPage(P::Log), kAnswersCode, &S::OnLogClean),
    Row<tagPasswordSetRequest>(3022, "CMD_PASSWORD_SET", L::Console, KindPage(P::Accounts), kAnswersCode,
                               &S::OnPasswordSet),
    Row<tagRelayClientRequest>(QVD_CMD_RELAY_CLIENT, "CMD_RELAY_CLIENT", L::None, Open(), kCloses,
                               &S::OnRelayClient),
    Row<tagLogonBlock>(2041, "CMD_LOGON", L::None, Open(), kCloses, &S::OnLogon),
    ClientRow<tagCacheReadRequest>(2042, "CMD_CACHE_READ", L::DBClient, &S::OnCacheRead, kCacheReadRefusal),
    Row<tagLogonBlock>(3001, "CMD_ADMIN_LOGON", L::None, Open(), kCloses, &S::OnAdminLogon),
    Row<tagWordRequest>(3020, "CMD_SYS_STATUS", L::Console, kDaemonStatus, kCloses, &S::OnSysStatus),
    Row<tagWordRequest>(3002, "CMD_SETTINGS_GET", L::Console, kDaemonSettings, kCloses, &S::OnSettingsGet),
    Row<tagSettingsMessage>(3003, "CMD_SETTINGS_SET", L::Console, kDaemonSettings, kAnswersCode, &S::OnSettingsSet),
    Row<tagWordRequest>(3004, "CMD_ACCOUNT_GET", L::Console, kDaemonUsers, kAccountGetRefusal, &S::OnAccountGet),
    Row<tagAccountMessage>(3005, "CMD_ACCOUNT_SET", L::Console, kDaemonUsers, kAccountSetRefusal, &S::OnAccountSet),
    Row<tagWordRequest>(3101, "CMD_FTP_CONFIG_GET", L::Console, kFtpDomains.InDomain(0), kAnswersCode,
                             &S::OnFtpConfigGet),
    Row<tagFtpConfigRequest>(3102, "CMD_FTP_CONFIG_SET", L::Console,
                             kFtpDomains.And(QVD_RIGHTS_FTP, QVD_FTP_MODIFY).InDomain(0), kAnswersCode,
                             &S::OnFtpConfigSet),
    Row<tagDomainItemRequest>(3103, "CMD_FTP_USER_GET", L::Console, Open().InDomain(0, QVD_DOMAIN_USERS),
                              kAnswersCode, &S::OnFtpUserGet),
    Row<tagFtpUserRequest>(3104, "CMD_FTP_USER_SET", L::Console, Open().InDomain(0, QVD_DOMAIN_USERS), kAnswersCode,
                           &S::OnFtpUserSet),
    Row<tagDomainItemRequest>(3105, "CMD_FTP_GROUP_GET", L::Console, Open().InDomain(0, QVD_DOMAIN_GROUPS),
                              kAnswersCode, &S::OnFtpGroupGet),
    Row<tagFtpGroupRequest>(3106, "CMD_FTP_GROUP_SET", L::Console, Open().InDomain(0, QVD_DOMAIN_GROUPS),
                            kAnswersCode, &S::OnFtpGroupSet),
    Row<tagWordRequest>(3111, "CMD_FTP_DOMAIN_LIST", L::Console, Custom(&QVDMayListDomainsOf),
                        EmptyAnswer(sizeof(tagFtpDomainListReply)), &S::OnFtpDomainList),
    Row<tagFtpDomainRequest>(3112, "CMD_FTP_DOMAIN_SET", L::Console, Custom(&QVDMaySetDomain), kAnswersCode,
                             &S::OnFtpDomainSet),
    Row<tagDomainItemRequest>(3113, "CMD_FTP_DOMAIN_DEL", L::Console,
                              kFtpDomains.And(QVD_RIGHTS_FTP, QVD_FTP_DELETE).InDomain(0), kAnswersCode,
                              &S::OnFtpDomainDel),
    Row<tagWordRequest>(3114, "CMD_FTP_DEFAULT", L::Console, kFtpDomains, kCloses, &S::OnFtpDefault),
    Row<tagWordRequest>(3201, "CMD_FLS_USER_GET", L::Console, Needs(QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ACCOUNTS),
                        kFlsAccountRefusal, &S::OnFlsUserGet),
    Row<tagAccountSetRequest<tagAccountFLService>>(3202, "CMD_FLS_USER_SET", L::Console,
                                                   Needs(QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ACCOUNTS), kAnswersCode,
                                                   &S::OnFlsUserSet),
    Row<tagReqSafeLogin>(3221, "CMD_FLS_LOGON", L::None, Open(), kCloses, &S::OnFlsLogon),
    ClientRow<tagFilePathRequest>(3224, "CMD_FLS_LIST", L::FileClient, &S::OnFlsList, kListingRefusal),
    ClientRow<tagFileReadRequest>(3225, "CMD_FLS_READ", L::FileClient, &S::OnFlsRead, kReadRefusal),
    ClientRow<tagFileWriteHead, 1>(3226, "CMD_FLS_WRITE", L::FileClient, &S::OnFlsWrite),
    ClientRow<tagFilePathRequest>(3227, "CMD_FLS_DELETE", L::FileClient, &S::OnFlsDelete),
    ClientRow<tagFilePathRequest>(3228, "CMD_FLS_MKDIR", L::FileClient, &S::OnFlsMakeFolder),
    ClientRow<tagFileMoveRequest>(3229, "CMD_FLS_MOVE", L::FileClient, &S::OnFlsMove),
    ClientRow<tagDirCheckRequest>(3230, "CMD_FLS_DIRCHECK", L::FileClient, &S::OnFlsDirCheck, kDirCheckRefusal),
    Row<tagWordRequest>(3301, "CMD_FLC_USER_GET", L::Console, Needs(QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ACCOUNTS),
                        kFlcAccountRefusal, &S::OnFlcUserGet),
    Row<tagAccountSetRequest<tagAccountFLTrans>>(3302, "CMD_FLC_USER_SET", L::Console,
                                                 Needs(QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ACCOUNTS),
                                                 kIdThenCodeRefusal, &S::OnFlcUserSet),
    Row<tagAccountTablesRequest>(3401, "CMD_ACCOUNT_TABLES", L::Console, kDatabasePage(P::Accounts),
                                 EmptyAnswer(sizeof(tagAccountTablesHead)), &S::OnAccountTables),
    Row<tagReqTableInfo>(3402, "CMD_DB_TABLE_INFO", L::Console, kDatabasePage(P::Files), kEmptyList,
                         &S::OnDbTableInfo),
    Row<tagWordRequest>(3501, "CMD_DBS_USER_GET", L::Console, Needs(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ACCOUNTS),
                        kCodeIn<tagAccountGetReply<tagAccountDBService>>, &S::OnDbsUserGet),
    Row<tagAccountSetRequest<tagAccountDBService>>(3502, "CMD_DBS_USER_SET", L::Console,
                                                   Needs(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ACCOUNTS), kAnswersCode,
                                                   &S::OnDbsUserSet),
    Row<tagReqDBSLogon>(3521, "CMD_DBS_LOGON", L::None, Open(), kCloses, &S::OnDbsLogon),
    ClientRow<tagDBTableListRequest>(3522, "CMD_DBS_TABLE_LIST", L::DBClient, &S::OnDbsTableList,
                                     kCodeIn<tagDBTableListReply>),
    ClientRow<tagDBRecordInfoRequest>(3525, "CMD_DBS_RECORD_INFO", L::DBClient, &S::OnDbsRecordInfo,
                                      kCodeIn<tagDBRecordInfoReply>),
    ClientRow<tagDBStampInfoRequest>(3526, "CMD_DBS_STAMP_INFO", L::DBClient, &S::OnDbsStampInfo,
                                     kCodeIn<tagDBStampInfoFailure>),
    ClientRow<tagDBReadRequest>(3541, "CMD_DBS_READ", L::DBClient, &S::OnDbsRead, kDbReadRefusal),
    ClientRow<tagDBInsertHead, 1>(3542, "CMD_DBS_INSERT", L::DBClient, &S::OnDbsInsert, kCodeIn<tagDBRowsReply>),
    ClientRow<tagDBDeleteRequest>(3543, "CMD_DBS_DELETE", L::DBClient, &S::OnDbsDelete, kCodeIn<tagDBRowsReply>),
    ClientRow<tagDBStampRangeRequest>(3544, "CMD_DBS_STAMP_RANGE", L::DBClient, &S::OnDbsStampRange,
                                       kCodeIn<tagDBStampRangeReply>),
    ClientRow<tagDBCheckTableRequest>(3551, "CMD_DBS_CHECK_TABLE", L::DBClient, &S::OnDbsCheckTable,
                                       kCodeIn<tagDBCheckTableReply>),
    ClientRow<tagDBModifyTableRequest>(3552, "CMD_DBS_MODIFY_TABLE", L::DBClient, &S::OnDbsModifyTable,
                                        kCodeIn<tagDBModifyTableReply>),
    ClientRow<tagDBErrorReport>(3553, "CMD_DBS_ERROR_REPORT", L::DBClient, &S::OnDbsErrorReport),
    Row<tagTableStruRequest>(3554, "CMD_DBS_TABLE_STRU", L::Console, Needs(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ACCOUNTS),
                             kCodeIn<tagTableStruReply>, &S::OnDbsTableStru),
    Row<tagWordRequest>(3601, "CMD_DBC_USER_GET", L::Console, Needs(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ACCOUNTS),
                        kCodeIn<tagAccountGetReply<tagAccountDBTrans>>, &S::OnDbcUserGet),
    Row<tagAccountSetRequest<tagAccountDBTrans>>(3602, "CMD_DBC_USER_SET", L::Console,
                                                 Needs(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ACCOUNTS), kAnswersCode,
                                                 &S::OnDbcUserSet),
    Row<tagRunRequest>(3603, "CMD_DBC_TABLE_LIST", L::Console, Needs(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ONLINE),
                       kEmptyList, &S::OnDbcTableList),
    Row<tagRunControlRequest>(3604, "CMD_DBC_TABLE_CONTROL", L::Console,
                              Needs(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ONLINE), kAnswersCode, &S::OnDbcTableControl),
    Row<tagSrvControl>(1002, "CMD_SRV_CONTROL", L::Console, Custom(&QVDMayControl), kAnswersCode, &S::OnSrvControl),
    Row<tagWordRequest>(1001, "CMD_TRAFFIC", L::Any, Open(), kCloses, &S::OnTraffic),
    Row<tagPackageRequest>(1003, "CMD_PKG_GET", L::Any, Open(), kCloses, &S::OnPkgGet),
    Row<tagPackageHead, 1>(1004, "CMD_PKG_PUT", L::Any, Open(), kCloses, &S::OnPkgPut),
};
}  // namespace

// Hands out the whole table. n must not be null, and the pointer stays valid for the program's
// life because kRows has static storage.
const tagCmdRow* QVDCommandRows(size_t* n) {
  *n = kRows.size();
  return kRows.data();
}

// A linear search: an unknown command yields nullptr, and if two rows shared a number the earlier
// one would be returned.
const tagCmdRow* QVDFindCommand(uint32_t command) {
  auto row = std::find_if(kRows.begin(), kRows.end(), [&](const tagCmdRow& r) { return r.command == command; });
  return row == kRows.end() ? nullptr : &*row;
}

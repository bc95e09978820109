// The command table: rows in the order the protocol lists them.
#include "qvdaemon/cmd_table.h"

#include "qvdaemon/cmd_session.h"

namespace {
using L = QVDLogon;
using S = CCmdSession;

// Rows whose handler is OnNotSupported answer 103 once the access check passed.
const tagCmdRow kRows[] = {
    {2021, "CMD_TRANS_INFO", 12, L::Console, false, &S::OnTransInfo},
    {2022, "CMD_TOTAL_INFO", 20, L::Console, false, &S::OnTotalInfo},
    {2003, "CMD_SUBDIRS", 268, L::Console, false, &S::OnSubDirs},
    {2004, "CMD_FILE_INFO", 272, L::Console, false, &S::OnFileInfo},
    {2031, "CMD_USER_LIST", 8, L::Console, false, &S::OnUserList},
    {2032, "CMD_USER_LIST_EX", 8, L::Console, false, &S::OnUserListEx},
    {3023, "CMD_ONLINE_LIST", 16, L::Console, false, &S::OnOnlineList},
    {3024, "CMD_ACCOUNT_DEL", 12, L::Console, true, &S::OnAccountDel},
    {2011, "CMD_LOG_READ", 24, L::Console, false, &S::OnLogRead},
    {2012, "CMD_LOG_CLEAN", 8, L::Console, true, &S::OnLogClean},
    {3022, "CMD_PASSWORD_SET", 76, L::Console, true, &S::OnPasswordSet},
    {2041, "CMD_LOGON", 184, L::None, false, &S::OnLogon},
    {2042, "CMD_CACHE_READ", 72, L::DBClient, true, &S::OnNotSupported},
    {3001, "CMD_ADMIN_LOGON", 184, L::None, false, &S::OnAdminLogon},
    {3020, "CMD_SYS_STATUS", 4, L::Console, false, &S::OnSysStatus},
    {3002, "CMD_SETTINGS_GET", 4, L::Console, false, &S::OnSettingsGet},
    {3003, "CMD_SETTINGS_SET", 157, L::Console, true, &S::OnSettingsSet},
    {3004, "CMD_ACCOUNT_GET", 4, L::Console, false, &S::OnAccountGet},
    {3005, "CMD_ACCOUNT_SET", 1879, L::Console, true, &S::OnAccountSet},
    {3101, "CMD_FTP_CONFIG_GET", 4, L::Console, true, &S::OnFtpConfigGet},
    {3102, "CMD_FTP_CONFIG_SET", 10700, L::Console, true, &S::OnFtpConfigSet},
    {3103, "CMD_FTP_USER_GET", 8, L::Console, true, &S::OnFtpUserGet},
    {3104, "CMD_FTP_USER_SET", 52406, L::Console, true, &S::OnFtpUserSet},
    {3105, "CMD_FTP_GROUP_GET", 8, L::Console, true, &S::OnFtpGroupGet},
    {3106, "CMD_FTP_GROUP_SET", 50589, L::Console, true, &S::OnFtpGroupSet},
    {3111, "CMD_FTP_DOMAIN_LIST", 4, L::Console, false, &S::OnFtpDomainList},
    {3112, "CMD_FTP_DOMAIN_SET", 10802, L::Console, true, &S::OnFtpDomainSet},
    {3113, "CMD_FTP_DOMAIN_DEL", 8, L::Console, true, &S::OnFtpDomainDel},
    {3114, "CMD_FTP_DEFAULT", 4, L::Console, false, &S::OnFtpDefault},
    {3201, "CMD_FLS_USER_GET", 4, L::Console, false, &S::OnNotSupported},
    {3202, "CMD_FLS_USER_SET", 6391, L::Console, true, &S::OnNotSupported},
    {3221, "CMD_FLS_LOGON", 184, L::None, false, &S::OnFlsLogon},
    {3224, "CMD_FLS_LIST", 268, L::FileClient, true, &S::OnNotSupported},
    {3225, "CMD_FLS_READ", 276, L::FileClient, true, &S::OnNotSupported},
    {3226, "CMD_FLS_WRITE", 349, L::FileClient, true, &S::OnNotSupported},
    {3227, "CMD_FLS_DELETE", 268, L::FileClient, true, &S::OnNotSupported},
    {3228, "CMD_FLS_MKDIR", 268, L::FileClient, true, &S::OnNotSupported},
    {3229, "CMD_FLS_MOVE", 544, L::FileClient, true, &S::OnNotSupported},
    {3230, "CMD_FLS_DIRCHECK", 264, L::FileClient, true, &S::OnNotSupported},
    {3301, "CMD_FLC_USER_GET", 4, L::Console, false, &S::OnNotSupported},
    {3302, "CMD_FLC_USER_SET", 3750, L::Console, true, &S::OnNotSupported},
    {3401, "CMD_ACCOUNT_TABLES", 1202, L::Console, false, &S::OnNotSupported},
    {3402, "CMD_DB_TABLE_INFO", 16, L::Console, false, &S::OnNotSupported},
    {3501, "CMD_DBS_USER_GET", 4, L::Console, true, &S::OnNotSupported},
    {3502, "CMD_DBS_USER_SET", 767131, L::Console, true, &S::OnNotSupported},
    {3521, "CMD_DBS_LOGON", 184, L::None, false, &S::OnDbsLogon},
    {3522, "CMD_DBS_TABLE_LIST", 68, L::DBClient, true, &S::OnNotSupported},
    {3525, "CMD_DBS_RECORD_INFO", 172, L::DBClient, true, &S::OnNotSupported},
    {3526, "CMD_DBS_STAMP_INFO", 172, L::DBClient, true, &S::OnNotSupported},
    {3541, "CMD_DBS_READ", 232, L::DBClient, true, &S::OnNotSupported},
    {3542, "CMD_DBS_INSERT", 153, L::DBClient, true, &S::OnNotSupported},
    {3543, "CMD_DBS_DELETE", 169, L::DBClient, true, &S::OnNotSupported},
    {3544, "CMD_DBS_STAMP_RANGE", 152, L::DBClient, true, &S::OnNotSupported},
    {3551, "CMD_DBS_CHECK_TABLE", 68, L::DBClient, true, &S::OnNotSupported},
    {3552, "CMD_DBS_MODIFY_TABLE", 156656, L::DBClient, true, &S::OnNotSupported},
    {3553, "CMD_DBS_ERROR_REPORT", 1120, L::DBClient, true, &S::OnNotSupported},
    {3554, "CMD_DBS_TABLE_STRU", 450, L::Console, false, &S::OnNotSupported},
    {3601, "CMD_DBC_USER_GET", 4, L::Console, true, &S::OnNotSupported},
    {3602, "CMD_DBC_USER_SET", 133710, L::Console, true, &S::OnNotSupported},
    {3603, "CMD_DBC_TABLE_LIST", 8, L::Console, false, &S::OnNotSupported},
    {3604, "CMD_DBC_TABLE_CONTROL", 16, L::Console, true, &S::OnNotSupported},
    {1002, "CMD_SRV_CONTROL", 20, L::Console, true, &S::OnSrvControl},
    {1001, "CMD_TRAFFIC", 4, L::Any, false, &S::OnTraffic},
    {1003, "CMD_PKG_GET", 16, L::Any, false, &S::OnNotSupported},
    {1004, "CMD_PKG_PUT", 37, L::Any, true, &S::OnNotSupported},
    {0, nullptr, 0, L::None, false, nullptr},
};

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

struct FrameTable {
  tagCmdEntry entries[kRowCount];
  FrameTable() {
    for (size_t i = 0; i < kRowCount; ++i) {
      entries[i].bodySize = kRows[i].bodySize;
      entries[i].command = kRows[i].command;
      entries[i].handler = kRows[i].command ? static_cast<SRVHandler>(&CCmdSession::OnCommand) : nullptr;
    }
  }
};
}  // namespace

const tagCmdRow* QVDCommandRows() { return kRows; }

const tagCmdRow* QVDFindCommand(uint32_t command) {
  if (command == 0) return nullptr;
  for (const tagCmdRow* row = kRows; row->command; ++row)
    if (row->command == command) return row;
  return nullptr;
}

const tagCmdEntry* QVDCommandTable() {
  static const FrameTable table;
  return table.entries;
}

// SITE and its subcommands: EXEC (run a file of the tree), PSWD (change the
// account's password), INDEX (a recursive file list), CHMOD, MSG.
#pragma once
#include <cstddef>
#include <cstdint>

class CFtpSession;

void FtpSite(CFtpSession& session, const char* argument);

// PSWD's reply to the store's result: changed, a wrong old password, or any
// other failure (whose reason goes to the log, never a false success).
const char* FtpPasswordChangeReply(uint32_t result);

// INDEX never sends more than this many file lines or bytes.
inline constexpr size_t kFtpIndexMaxLines = 5000;
inline constexpr size_t kFtpIndexMaxBytes = 512 * 1024;

// SITE and its subcommands: EXEC (run a file of the tree), PSWD (change the
// account's password), INDEX (a recursive file list), CHMOD, MSG.
#pragma once
#include <cstddef>

class CFtpSession;

void FtpSite(CFtpSession& session, const char* argument);

// INDEX never sends more than this many file lines or bytes.
inline constexpr size_t kFtpIndexMaxLines = 5000;
inline constexpr size_t kFtpIndexMaxBytes = 512 * 1024;

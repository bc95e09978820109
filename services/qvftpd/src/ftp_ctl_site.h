// SITE and its subcommands: EXEC (run a file of the tree), PSWD (change the
// account's password), INDEX (a recursive file list), CHMOD, MSG.
#pragma once
#include <cstddef>
#include <string>

class CFtpSession;
class CFtpVirtualFS;

void FtpSite(CFtpSession& session, const char* argument);

// INDEX never sends more than this many file lines or bytes.
inline constexpr size_t kFtpIndexMaxLines = 5000;
inline constexpr size_t kFtpIndexMaxBytes = 512 * 1024;

// The lines of SITE INDEX for a normalised virtual pattern (without the first
// and last line): files that the masks let through in every folder that the
// account may list, descending into sub-folders where the account may enter.
std::string FtpIndexLines(const CFtpVirtualFS& fs, const std::string& virtualPattern);

// The FTP command set: the fixed table of 39 command words with their help
// texts, and the handlers of every command that the control side answers
// itself (the transfer commands live in ftp_transfer_cmds.h, path resolution
// in the session's virtual file system). Handlers reply exactly once (or,
// for multi-line replies, with one block). Not thread-safe: a session's
// thread runs its commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CFtpSession;

inline constexpr int kFtpCommandCount = 39;  // a word not in the table gives this row
// MLSD answers beside the table: FEAT's MLST line promises it to clients,
// while HELP shows the table as it stands.
inline constexpr int kFtpMlsdRow = kFtpCommandCount + 1;

struct FtpCommandRow {
  char name[5];
  char help[60];
};

extern const FtpCommandRow kFtpCommands[kFtpCommandCount];

// The row of a command word (without regard to case), kFtpMlsdRow for MLSD,
// or kFtpCommandCount.
int FtpFindCommand(std::string_view word);
// Rows that run before a logon: USER and PASS.
bool FtpCommandOpenBeforeLogon(int row);

// Reply texts that do not depend on the session (without the final CR LF).
std::string FtpHelpText(const char* argument);
std::string FtpFeatText();
// "%08d%06d" of size / 1000000 and size % 1000000.
std::string FtpSizeDigits(uint64_t size);

// XCRC "filename [start] [end]", scanned from the end.
struct FtpCrcArgument {
  std::string name;
  int64_t start = 0;
  int64_t end = 0;  // 0 = up to the end of the file
};
FtpCrcArgument FtpParseCrcArgument(std::string_view argument);
// CRC-32 of [start, end) of an open file (end 0 or beyond the size: to the
// end); false when it cannot be read.
bool FtpFileCrc(int fd, int64_t start, int64_t end, uint32_t* crc);

// MDTM "time file" (blank or, without one, ';'): false for the query form
// or a time text of fewer than 14 characters.
struct FtpMdtmArgument {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string name;
};
bool FtpParseMdtmArgument(std::string_view argument, FtpMdtmArgument* out);

// SITE CHMOD's mode is a decimal number whose only meaning is the read-only
// attribute: writable when it holds the owner-write bit (0200). False when
// the text is no decimal number (at most 10 digits).
bool FtpParseChmodWritable(std::string_view text, bool* writable);
// The permission bits SITE CHMOD leaves on a file: only the write bits follow
// the attribute (owner write added, or every write bit taken away); execute,
// set-id and sticky bits stay as they are, so no client makes a file runnable.
unsigned FtpChmodResult(unsigned current, bool writable);

// Runs one command of the session (the logon guard already passed).
void FtpDispatch(CFtpSession& session, int row, const char* argument);

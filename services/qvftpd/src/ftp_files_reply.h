// printf-style replies for the file side of a session.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ftp_session_io.h"

// A transfer cut short by a lost data connection or an abort.
inline constexpr const char* kFtpConnectionClosed = "426 connection closed; transfer aborted.";

__attribute__((format(printf, 2, 3))) inline void FtpReplyf(IFtpSessionIO& session, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  session.Reply(std::string_view(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1));
}

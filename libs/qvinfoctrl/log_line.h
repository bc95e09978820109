// The day-file line of a log entry, written by Flush and read back by LoadLocal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qvinfo {

struct LogLine {
  uint32_t time = 0;
  uint8_t type = 0;
  uint8_t event = 0;
  uint32_t value = 0;
  std::string who;   // at most 63 characters
  std::string text;  // at most 250 characters
};

inline constexpr size_t kLogWhoMax = 63;
inline constexpr size_t kLogTextMax = 250;

// "time|type|event|who|value|text\r\n" appended to out.
void FormatLogLine(const LogLine& line, std::string* out);

// One line without its line end. False (the file's reading ends) when it holds
// fewer than four '|'.
bool ParseLogLine(std::string_view text, LogLine* line);

}  // namespace qvinfo

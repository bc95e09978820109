/*
 * Writes and reads back one day-file line of a log entry: FormatLogLine prints the three numbers,
 * who, value and text joined by '|' and ending in CR LF. ParseLogLine needs the first four bars
 * and takes time, type, event and who from them. The value ends at a fifth bar or at the line's
 * end. The text after that bar is cut at the first CR and kept to 250 characters; who is kept to
 * 63.
 */
#include "log_line.h"

#include <cstdio>
#include <cstdlib>

namespace qvinfo {
namespace {

// A string_view carries no terminator, so at most 23 characters are copied into a terminated
// buffer for strtoll; a field without leading digits gives 0.
uint32_t Number(std::string_view field) {
  char buf[24];
  size_t n = field.size() < sizeof(buf) - 1 ? field.size() : sizeof(buf) - 1;
  field.copy(buf, n);
  buf[n] = '\0';
  return static_cast<uint32_t>(std::strtoll(buf, nullptr, 10));
}

}  // namespace

void FormatLogLine(const LogLine& line, std::string* out) {
  char head[64];
  int n = std::snprintf(head, sizeof(head), "%u|%u|%u|", line.time, unsigned(line.type), unsigned(line.event));
  out->append(head, static_cast<size_t>(n));
  out->append(line.who);
  n = std::snprintf(head, sizeof(head), "|%u|", line.value);
  out->append(head, static_cast<size_t>(n));
  out->append(line.text);
  out->append("\r\n");
}

bool ParseLogLine(std::string_view text, LogLine* line) {
  size_t bars[4];
  size_t from = 0;
  for (size_t& bar : bars) {
    bar = text.find('|', from);
    if (bar == std::string_view::npos) return false;
    from = bar + 1;
  }
  *line = LogLine();
  line->time = Number(text.substr(0, bars[0]));
  line->type = static_cast<uint8_t>(Number(text.substr(bars[0] + 1, bars[1] - bars[0] - 1)));
  line->event = static_cast<uint8_t>(Number(text.substr(bars[1] + 1, bars[2] - bars[1] - 1)));
  line->who = std::string(text.substr(bars[2] + 1, bars[3] - bars[2] - 1).substr(0, kLogWhoMax));
  std::string_view rest = text.substr(bars[3] + 1);
  // With no fifth bar the whole rest is the value and the text stays empty.
  size_t valueEnd = rest.find('|');
  line->value = Number(rest.substr(0, valueEnd));
  if (valueEnd != std::string_view::npos) {
    std::string_view body = rest.substr(valueEnd + 1);
    body = body.substr(0, body.find('\r'));
    line->text = std::string(body.substr(0, kLogTextMax));
  }
  return true;
}

}  // namespace qvinfo

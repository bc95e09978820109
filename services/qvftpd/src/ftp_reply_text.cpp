/*
 * FtpCleanReply cuts a reply at each CR LF pair, blanks every CR, LF and NUL in the pieces with
 * FtpEchoText, and joins them again with the pairs.
 */
#include "ftp_reply_text.h"

namespace {

bool LineBreakChar(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

std::string FtpEchoText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (LineBreakChar(c)) c = ' ';
  return out;
}

std::string FtpCleanReply(std::string_view reply) {
  std::string out;
  out.reserve(reply.size());
  size_t start = 0;
  for (;;) {
    size_t end = reply.find("\r\n", start);
    out += FtpEchoText(reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += "\r\n";
    // Steps past both bytes of the pair; a reply ending in CR LF gives an empty last piece, so
    // that final pair stays.
    start = end + 2;
  }
}

/*
 * Splits control lines into a command and an argument, and cuts the bytes held in CFtpLineBuffer
 * into CR LF lines. Append fills the free part as a receive would. NextLine then takes lines from
 * the front and moves the rest down.
 */
#include "ftp_command_line.h"

#include <cstring>

FtpCommandLine FtpSplitCommandLine(std::string_view line) {
  FtpCommandLine out;
  size_t blank = line.find(' ');
  std::string_view command = line.substr(0, blank);
  out.command.assign(command.substr(0, kFtpCommandMax));
  if (blank != std::string_view::npos) {
    std::string_view argument = line.substr(blank + 1);
    out.argument.assign(argument.substr(0, kFtpArgumentMax));
  }
  // "CWD " with a trailing blank splits to an empty argument, so hasArgument is false.
  out.hasArgument = !out.argument.empty();
  return out;
}

size_t CFtpLineBuffer::Append(std::string_view bytes) {
  size_t n = bytes.size() < FreeSize() ? bytes.size() : FreeSize();
  std::memcpy(data_ + fill_, bytes.data(), n);
  fill_ += n;
  return n;
}

bool CFtpLineBuffer::NextLine(std::string* line) {
  for (;;) {
    std::string_view held(data_, fill_);
    size_t end = held.find("\r\n");
    if (end == std::string_view::npos) return false;
    line->assign(data_, end);
    std::memmove(data_, data_ + end + 2, fill_ - end - 2);
    fill_ -= end + 2;
    // A bare CR LF is used up, and the loop looks for the next line.
    if (!line->empty()) return true;
  }
}

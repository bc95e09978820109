// The control connection's input: arbitrary bytes in arbitrary pieces through
// the line buffer, every line split and looked up in the command table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp_command_line.h"
#include "ftp_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFtpLineBuffer buffer;
  std::string line;
  size_t at = 0;
  while (at < size) {
    // The first byte of each piece chooses the piece's length, as receives split data.
    size_t piece = 1 + data[at] % 64;
    size_t n = piece < size - at ? piece : size - at;
    buffer.Append(std::string_view(reinterpret_cast<const char*>(data) + at, n));
    at += n;
    while (buffer.NextLine(&line)) {
      FtpCommandLine command = FtpSplitCommandLine(line);
      if (command.command.size() > kFtpCommandMax || command.argument.size() > kFtpArgumentMax) __builtin_trap();
      int row = FtpFindCommand(command.command);
      // A table row, the unknown-command row, or MLSD's row beside the table.
      if (row < 0 || (row > kFtpCommandCount && row != kFtpMlsdRow)) __builtin_trap();
      if (command.hasArgument) {
        FtpParseCrcArgument(command.argument);
        FtpMdtmArgument mdtm;
        FtpParseMdtmArgument(command.argument, &mdtm);
        bool writable;
        FtpParseChmodWritable(command.argument, &writable);
      }
    }
    if (buffer.Jammed()) buffer.Clear();
  }
  return 0;
}

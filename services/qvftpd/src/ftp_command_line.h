// The control connection's input: bytes gather in a fixed 4096-byte buffer and
// leave it one CR LF terminated line at a time; each line splits into the
// command word and its argument. A client that fills the buffer without a line
// end is cut off (the session ends). Not thread-safe: one session uses it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kFtpControlBuffer = 4096;
inline constexpr size_t kFtpCommandMax = 63;    // characters kept of a command word
inline constexpr size_t kFtpArgumentMax = 511;  // characters kept of an argument

struct FtpCommandLine {
  std::string command;
  std::string argument;
  bool hasArgument = false;  // an empty argument counts as none
};

// Splits one line (without its CR LF): the command is the text before the first
// blank, the argument the text after it; both are cut to their limits.
FtpCommandLine FtpSplitCommandLine(std::string_view line);

class CFtpLineBuffer {
 public:
  // The free part that a receive may fill (at most 4095 - fill bytes, so the
  // buffer always keeps one byte spare).
  char* FreeSpace() { return data_ + fill_; }
  size_t FreeSize() const { return kFtpControlBuffer - 1 - fill_; }
  void Added(size_t n) { fill_ += n; }
  // Adds bytes as a receive would (cut to the free part); the count taken.
  size_t Append(std::string_view bytes);

  // Takes the next complete line (without CR LF) out of the buffer; empty lines
  // are dropped. False when no complete line is waiting.
  bool NextLine(std::string* line);
  // True when the buffer is full and holds no line end: nothing more can come.
  bool Jammed() const { return FreeSize() == 0; }

  // What the data transfers' abort check reads into.
  char* Data() { return data_; }
  size_t* FillPointer() { return &fill_; }
  size_t Fill() const { return fill_; }
  void Clear() { fill_ = 0; }

 private:
  char data_[kFtpControlBuffer] = {};
  size_t fill_ = 0;
};

// Reading FTP replies from the bytes of a control connection, and the data
// ports of 227 and 229 replies. Lines and whole replies are bounded: a server
// that sends an endless line or an endless multi-line reply is refused, never
// buffered. Thread-safe (no shared state).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kFtpMaxLine = 2048;
inline constexpr size_t kFtpMaxReply = 64 * 1024;

struct FtpReply {
  int code = 0;
  std::string text;  // every line, each ended by "\n" (CR dropped)
};

// Collects lines into replies: feed bytes as they arrive and take each reply
// once it is whole.
class FtpReplyReader {
 public:
  enum class State { kNeedMore, kReply, kBad };
  // Takes bytes; *used tells how many were taken. Stops after the first whole
  // reply (kReply: call Take) or at a fault (kBad, for good).
  State Feed(const char* data, size_t n, size_t* used);
  FtpReply Take();
  void Reset();

 private:
  State EndLine();

  std::string line_;
  FtpReply reply_;
  bool inMulti_ = false;
  bool bad_ = false;
  bool whole_ = false;
};

// The data port of "227 ... (h1,h2,h3,h4,p1,p2)"; the address is not kept:
// data connections go to the control connection's peer.
bool FtpParsePasvPort(std::string_view text, uint16_t* port);
// The port of "229 ... (|||port|)".
bool FtpParseEpsvPort(std::string_view text, uint16_t* port);

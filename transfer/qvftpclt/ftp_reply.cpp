/*
 * Turns control-connection bytes into FTP replies, and reads the data port from 227 and 229 reply
 * text. Feed adds bytes to the current line and passes each finished line to EndLine. EndLine
 * decides from the first line whether the reply is single-line ("220 x" or a bare "220") or
 * multi-line ("211-"). A multi-line reply ends at a line with the same code followed by a blank.
 * Feed stops after the first whole reply, and the caller must Take it before more bytes are
 * accepted. A fault sets a flag that only Reset clears. The two port parsers do not use the reader
 * and read only the text they are given.
 */
#include "ftp_reply.h"

#include <cctype>

namespace {

// True for three digits followed by separator: "220 x" passes with ' ', "211-x" passes with '-',
// and "22 x" or a bare "220" fail.
bool IsCodeLine(const std::string& line, char separator) {
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
         line[3] == separator;
}

// Called only after IsCodeLine has confirmed three leading digits, so "211-x" gives 2*100+1*10+1 =
// 211.
int CodeOf(const std::string& line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

}  // namespace

FtpReplyReader::State FtpReplyReader::Feed(const char* data, size_t n, size_t* used) {
  *used = 0;
  // A fault is permanent until Reset. While a whole reply waits to be taken, nothing is consumed
  // (*used stays 0), so the following bytes stay with the caller.
  if (bad_) return State::kBad;
  if (whole_) return State::kReply;
  while (*used < n) {
    // The count includes the newline, so the caller resumes at data + *used, at the first byte of
    // the next reply.
    char c = data[(*used)++];
    if (c == '\n') {
      State s = EndLine();
      if (s != State::kNeedMore) return s;
      continue;
    }
    // Checked before the byte is appended, so a line of endless bytes is refused as soon as it
    // passes kFtpMaxLine bytes (a CR counts), without waiting for its newline.
    if (line_.size() >= kFtpMaxLine) {
      bad_ = true;
      return State::kBad;
    }
    line_.push_back(c);
  }
  return State::kNeedMore;
}

FtpReplyReader::State FtpReplyReader::EndLine() {
  // Both CRLF and a bare LF end a line.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  // The bound counts the new line and its '\n' before they are added.
  if (reply_.text.size() + line_.size() + 1 > kFtpMaxReply) {
    bad_ = true;
    return State::kBad;
  }
  if (!inMulti_) {
    if (IsCodeLine(line_, '-')) {
      inMulti_ = true;
      reply_.code = CodeOf(line_);
    } else if (IsCodeLine(line_, ' ') || (line_.size() == 3 && IsCodeLine(line_ + " ", ' '))) {
      reply_.code = CodeOf(line_);
      whole_ = true;
    } else {
      bad_ = true;
      line_.clear();
      return State::kBad;
    }
  } else if (IsCodeLine(line_, ' ') && CodeOf(line_) == reply_.code) {
    inMulti_ = false;
    whole_ = true;
  }
  reply_.text += line_;
  reply_.text += '\n';
  line_.clear();
  // Returning kNeedMore in the middle of a multi-line reply makes Feed keep reading.
  return whole_ ? State::kReply : State::kNeedMore;
}

// Clearing whole_ lets Feed accept bytes again. A fault (bad_) is left as it is.
FtpReply FtpReplyReader::Take() {
  FtpReply r = std::move(reply_);
  reply_ = FtpReply();
  whole_ = false;
  return r;
}

void FtpReplyReader::Reset() {
  line_.clear();
  reply_ = FtpReply();
  inMulti_ = bad_ = whole_ = false;
}

bool FtpParsePasvPort(std::string_view text, uint16_t* port) {
  // The six numbers follow the first digit after the code.
  size_t i = text.size() > 4 ? 4 : text.size();
  while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // Each of the six numbers must have 1 to 3 digits and be at most 255, with commas between them.
  // Anything after the sixth is ignored.
  unsigned v[6];
  for (int k = 0; k < 6; ++k) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    unsigned x = 0;
    int digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      x = x * 10 + static_cast<unsigned>(text[i] - '0');
      if (++digits > 3) return false;
      ++i;
    }
    if (x > 255) return false;
    v[k] = x;
    if (k < 5) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
    }
  }
  // Only p1 and p2 are used: "(10,9,8,7,4,1)" gives 4*256+1 = 1025.
  unsigned p = v[4] * 256 + v[5];
  if (p == 0) return false;
  *port = static_cast<uint16_t>(p);
  return true;
}

bool FtpParseEpsvPort(std::string_view text, uint16_t* port) {
  size_t open = text.find('(');
  // At least one character must follow the three delimiters.
  if (open == std::string_view::npos || open + 4 >= text.size()) return false;
  // The delimiter is whatever follows '(', so "(!!!65535!)" is read like "(|||65535|)".
  char d = text[open + 1];
  if (text[open + 2] != d || text[open + 3] != d) return false;
  size_t i = open + 4;
  unsigned long p = 0;
  int digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    p = p * 10 + static_cast<unsigned long>(text[i] - '0');
    // More than five digits is refused before p can grow large.
    if (++digits > 5) return false;
    ++i;
  }
  // The digits must be closed by the same delimiter and lie in 1..65535: "(|||6446" and
  // "(|||65536|)" both fail.
  if (digits == 0 || i >= text.size() || text[i] != d || p == 0 || p > 65535) return false;
  *port = static_cast<uint16_t>(p);
  return true;
}

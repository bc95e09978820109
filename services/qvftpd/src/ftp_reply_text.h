// Reply text that carries what a client (or a name on disk) gave: a bare CR,
// LF or NUL in it would let the client forge reply lines, so each becomes a
// blank. Thread-safe (pure functions).
#pragma once
#include <string>
#include <string_view>

// Text echoed into one reply line: CR, LF and NUL become blanks.
std::string FtpEchoText(std::string_view text);

// A whole reply as a session sends it (without the final CR LF): the CR LF
// pairs that separate the lines of a multi-line reply stay; every other CR,
// LF and NUL becomes a blank.
std::string FtpCleanReply(std::string_view reply);

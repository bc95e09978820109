// The byte forms of the update check: the query that names this daemon to the
// update server and the answer that names the current packages.
//
// Query: "/index.asp?id=<identity>&os=<OS text>". The identity block is byte 0
// = 0x01 | (identity flag & 1) << 4 | (random 0..7) << 5, then the 48 bytes of
// the eight card addresses, trailing zero bytes cut (at least 4 bytes kept);
// it travels Blowfish-enciphered under the update key (whole 8-byte blocks,
// the tail as it is), Base64, then scrambled (QVOScramble).
//
// Answer body: 16 to 10,240 characters, decoded in reverse (scramble, Base64,
// Blowfish decipherment) and zlib-inflated into at most 2,086 bytes (more is
// cut off). The record: u8 action at 0 (for the server's own use; the daemon
// acts on nothing in it), u32 check word at 2, u32 versions[4] at 6 and u32
// sizes[4] at 22, kinds in the order srv, clt, upd, hlp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The check word that every answer of the update server carries, so that a
// stray page that happens to decode is never taken for an answer. The update
// server and the daemon must agree on it; it never changes.
inline constexpr uint32_t kQVDUpdateCheckWord = 0x51A7C0DEu;

inline constexpr size_t kQVDUpdateBodyMin = 16;
inline constexpr size_t kQVDUpdateBodyMax = 10240;
inline constexpr size_t kQVDUpdateRecordMax = 2086;

struct QVDUpdateRecord {
  uint8_t action = 0;
  uint32_t checkWord = 0;
  uint32_t versions[4] = {};
  uint32_t sizes[4] = {};
};

// The query text; random supplies the three random bits.
std::string QVDUpdateQuery(const uint8_t (&cards)[8][6], uint8_t identityFlag, uint8_t random, const std::string& key,
                           const std::string& osText);

// Splits an HTTP answer at its first empty line and returns the body; false
// when there is no empty line.
bool QVDHttpBody(const std::string& answer, std::string* body);

// Decodes an answer body; false for a length outside 16..10,240, a decoding or
// inflation failure, a record too short, or a wrong check word.
bool QVDDecodeUpdateAnswer(const std::string& body, const std::string& key, QVDUpdateRecord* out);

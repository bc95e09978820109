/*
 * Builds the query a pass of the update check sends, and turns the server's answer back into an
 * update record. The query is a header byte and the 48 card bytes, enciphered with the key,
 * Base64-encoded, scrambled and put in a path. The answer goes the other way: unscramble,
 * Base64-decode, decipher and zlib-inflate into a fixed record whose check word must match.
 */
#include "qvdaemon/update_answer.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "qvinfoctrl/base64.h"
#include "qvinfoctrl/blowfish.h"
#include "qvoem/text_cipher.h"

namespace {
// Bytes the record must hold: action at 0, check word at 2..5, four versions at 6..21 and four
// sizes at 22..37, all little-endian; byte 1 is not read.
constexpr size_t kRecordSize = 38;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Inflates into at most max bytes; what lies beyond is cut off. False for data
// that is not a zlib stream.
bool InflateBounded(const std::vector<uint8_t>& in, size_t max, std::vector<uint8_t>* out) {
  out->assign(max, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(max);
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = max - z.avail_out;
  inflateEnd(&z);
  // A finished stream, or one that filled all max bytes, counts as read, so a longer stream is cut
  // rather than refused.
  const bool ok = rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_out == 0) || (rc == Z_OK && z.avail_out == 0);
  out->resize(produced);
  return ok;
}
}  // namespace

std::string QVDUpdateQuery(const uint8_t (&cards)[8][6], uint8_t identityFlag, uint8_t random, const std::string& key,
                           const std::string& osText) {
  uint8_t block[1 + sizeof cards] = {};
  // Bit 0 is always set, bit 4 is the flag's low bit and bits 5..7 are random's low three bits:
  // flag 1 and random 6 give 0xD1.
  block[0] = static_cast<uint8_t>(0x01 | (identityFlag & 1) << 4 | (random & 7) << 5);
  std::memcpy(block + 1, cards, sizeof cards);
  // Trailing zero bytes are trimmed, but never below 4.
  size_t length = sizeof block;
  while (length > 4 && block[length - 1] == 0) --length;
  QVIBlowfish(key).EncipherBlocks(block, length);
  std::string text = QVIBase64Encode(block, length);
  QVOScramble(text.data());
  return "/index.asp?id=" + text + "&os=" + osText;
}

bool QVDHttpBody(const std::string& answer, std::string* body) {
  size_t at = answer.find("\r\n\r\n");
  size_t skip = 4;
  const size_t bare = answer.find("\n\n");
  if (bare != std::string::npos && (at == std::string::npos || bare < at)) {
    at = bare;
    skip = 2;
  }
  if (at == std::string::npos) return false;
  *body = answer.substr(at + skip);
  return true;
}

bool QVDDecodeUpdateAnswer(const std::string& body, const std::string& key, QVDUpdateRecord* out) {
  if (body.size() < kQVDUpdateBodyMin || body.size() > kQVDUpdateBodyMax) return false;
  std::string text = body;
  QVOScramble(text.data());
  std::vector<uint8_t> packed(text.size());
  packed.resize(QVIBase64Decode(text, packed.data(), packed.size()));
  if (packed.empty()) return false;
  QVIBlowfish(key).DecipherBlocks(packed.data(), packed.size());
  std::vector<uint8_t> record;
  if (!InflateBounded(packed, kQVDUpdateRecordMax, &record) || record.size() < kRecordSize) return false;
  out->action = record[0];
  out->checkWord = Le32(&record[2]);
  for (int k = 0; k < 4; ++k) {
    out->versions[k] = Le32(&record[6 + 4 * k]);
    out->sizes[k] = Le32(&record[22 + 4 * k]);
  }
  // The fields of out are written before this check, so out holds data even when false is
  // returned.
  return out->checkWord == kQVDUpdateCheckWord;
}

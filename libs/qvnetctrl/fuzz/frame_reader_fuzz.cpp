// Feeds arbitrary bytes to a session as if they arrived on a connection. The first
// byte chooses whether each header's token is patched to the expected one (so the
// fuzzer reaches bodies and handlers) or left as sent (so the token rule is hit too).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qvnetctrl/srv_ctrl.h"

namespace {

class FuzzSession : public ISRVCommand {
 public:
  const tagCmdEntry* GetCommandTable() override {
    static const tagCmdEntry table[] = {
        {0, 1, static_cast<SRVHandler>(&FuzzSession::Echo)},
        {65536, 2, static_cast<SRVHandler>(&FuzzSession::ReadAll)},
        {0, 3, static_cast<SRVHandler>(&FuzzSession::Refuse)},
        {0, 0, nullptr},
    };
    return table;
  }
  int SendData(QVMData* frame) override {
    frame->Release();
    return 1;
  }
  uint32_t Expected() const { return ExpectedToken(); }
  bool AtHeader() const { return AwaitingHeader(); }

 private:
  bool Echo(char* body) { return PostData(body, ReceivedCount()) != 0; }
  // Reads every byte the row promises; ASan finds a buffer shorter than that.
  bool ReadAll(char* body) {
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < 65536; ++i) sum = sum + static_cast<uint8_t>(body[i]);
    return PostData(body, 1) != 0;
  }
  bool Refuse(char*) { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool patchTokens = data[0] & 1;
  FuzzSession session;
  session.SetFrameCap(1 << 20);
  if (!session.OnConnect()) return 0;
  size_t at = 1;
  while (at < size) {
    if (session.AtHeader() && patchTokens && size - at >= 16) {
      uint8_t header[16];
      std::memcpy(header, data + at, 16);
      uint32_t token = session.Expected();
      std::memcpy(header, &token, 4);
      if (!session.Feed(header, 16)) break;
      at += 16;
      continue;
    }
    // Feed in uneven pieces so units arrive split as they do on a socket.
    size_t piece = 1 + (data[at] % 37);
    if (piece > size - at) piece = size - at;
    if (!session.Feed(data + at, piece)) break;
    at += piece;
  }
  return 0;
}

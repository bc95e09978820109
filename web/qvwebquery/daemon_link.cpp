#include "daemon_link.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/secret_file.h"
#include "qvnetctrl/frame.h"
#include "qvnetctrl/pipe_path.h"
#include "qvrecords/daemon_records.h"

namespace relay {

namespace {

constexpr uint32_t kSendTimeoutMs = 60 * 1000;
constexpr uint32_t kRecvTimeoutMs = 1800 * 1000;
constexpr int kConnectTimeoutMs = 10 * 1000;

// The key is read for every link, so a key the daemon made after the relay
// started is found; without it the daemon refuses the link, and says why in its log.
void ReadKey(const std::string& path, uint8_t (&key)[kQVDRelayKeyBytes]) {
  static std::atomic<bool> told{false};
  std::string bytes;
  if (!path.empty() && qvplat::ReadSecretFile(path, sizeof key, &bytes)) {
    std::memcpy(key, bytes.data(), sizeof key);
    return;
  }
  if (!path.empty() && !told.exchange(true))
    std::fprintf(stderr, "webquery: cannot read %s: the daemon will take no session\n", path.c_str());
}

// Names the client as the link's first frame; true when the daemon took it.
bool NameClient(int fd, uint32_t client, const std::string& keyPath, RelayBlockPool& pool) {
  struct {
    tagNetHeader header;
    tagRelayClientRequest body;
  } frame{};
  static_assert(sizeof frame == sizeof(tagNetHeader) + sizeof(tagRelayClientRequest));
  frame.header = {0, QVD_CMD_RELAY_CLIENT, sizeof frame.body, 0};
  frame.body.address = client;
  ReadKey(keyPath, frame.body.key);
  RelayBlock reply;
  const bool exchanged = ExchangeFrame(fd, reinterpret_cast<const char*>(&frame), sizeof frame, pool, &reply);
  std::memset(&frame.body.key, 0, sizeof frame.body.key);
  if (!exchanged) return false;
  tagNetHeader header;
  std::memcpy(&header, reply.Data(), sizeof header);
  uint32_t code = 1;
  if (header.compressedLength == 0 && header.rawLength >= sizeof code)
    std::memcpy(&code, reply.Data() + sizeof header, sizeof code);
  return header.command == QVD_CMD_RELAY_CLIENT && code == 0;
}

}  // namespace

qvplat::UniqueFd OpenDaemonLink(const RelayConfig& config, uint32_t client, RelayBlockPool& pool) {
  // The local socket first: the daemon takes a client's name from it without a setting.
  if (config.TryPipe()) {
    std::string path, error;
    if (NETPipePath(config.pipeName, &path, &error)) {
      qvplat::UniqueFd fd = qvplat::LocalConnect(path);
      if (fd.Valid()) {
        qvplat::SetTimeouts(fd.Get(), kSendTimeoutMs, kRecvTimeoutMs);
        if (NameClient(fd.Get(), client, config.keyPath, pool)) return fd;
      }
    }
  }
  if (config.TryTcp()) {
    qvplat::UniqueFd fd = qvplat::TcpConnect(config.host, config.port, kConnectTimeoutMs);
    if (fd.Valid()) {
      qvplat::SetNoDelay(fd.Get());
      qvplat::SetTimeouts(fd.Get(), kSendTimeoutMs, kRecvTimeoutMs);
      if (NameClient(fd.Get(), client, config.keyPath, pool)) return fd;
    }
  }
  return qvplat::UniqueFd();
}

bool ExchangeFrame(int fd, const char* frame, size_t length, RelayBlockPool& pool, RelayBlock* reply) {
  if (!qvplat::SendAll(fd, frame, length)) return false;
  tagNetHeader header;
  if (!qvplat::RecvAll(fd, &header, sizeof(header))) return false;
  // The daemon's announced lengths are capped before a buffer is sized by them.
  if (!NETHeaderFits(header, NETMaxFrameBytes())) return false;
  uint32_t wire = NETWireLength(header);
  *reply = pool.Take(sizeof(header) + wire);
  if (reply->Empty()) return false;
  std::memcpy(reply->Data(), &header, sizeof(header));
  return qvplat::RecvAll(fd, reply->Data() + sizeof(header), wire);
}

}  // namespace relay

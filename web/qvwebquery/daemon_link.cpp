#include "daemon_link.h"

#include <cstring>
#include <string>

#include "qvnetctrl/frame.h"
#include "qvnetctrl/pipe_path.h"

namespace relay {

namespace {

constexpr uint32_t kSendTimeoutMs = 60 * 1000;
constexpr uint32_t kRecvTimeoutMs = 1800 * 1000;
constexpr int kConnectTimeoutMs = 10 * 1000;

}  // namespace

qvplat::UniqueFd OpenDaemonLink(const RelayConfig& config) {
  if (config.TryTcp()) {
    qvplat::UniqueFd fd = qvplat::TcpConnect(config.host, config.port, kConnectTimeoutMs);
    if (fd.Valid()) {
      qvplat::SetNoDelay(fd.Get());
      qvplat::SetTimeouts(fd.Get(), kSendTimeoutMs, kRecvTimeoutMs);
      return fd;
    }
  }
  if (config.TryPipe()) {
    std::string path, error;
    if (NETPipePath(config.pipeName, &path, &error)) {
      qvplat::UniqueFd fd = qvplat::LocalConnect(path);
      if (fd.Valid()) {
        qvplat::SetTimeouts(fd.Get(), kSendTimeoutMs, kRecvTimeoutMs);
        return fd;
      }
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

// A bare client of the frame protocol for the in-process tests and benchmarks:
// it writes frames byte by byte as the protocol fixes them, without the library's
// client, so the server is checked against the format rather than against itself.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "qvnetctrl/frame.h"

struct TestReply {
  bool ok = false;  // false: the server closed the connection or the reply was bad
  tagNetHeader header{};
  std::string body;
};

class TestFrameClient {
 public:
  bool ConnectTcp(uint16_t port) {
    fd_ = qvplat::TcpConnect("127.0.0.1", port, 2000);
    token_ = 0;
    return fd_.Valid();
  }
  // From a chosen loopback source address (any of 127.0.0.0/8), as a client elsewhere would.
  bool ConnectTcpFrom(const char* source, uint16_t port) {
    fd_ = qvplat::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    token_ = 0;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd_.Valid() || ::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      fd_.Reset();
      return false;
    }
    return true;
  }
  bool ConnectLocal(const std::string& path) {
    fd_ = qvplat::LocalConnect(path);
    token_ = 0;
    return fd_.Valid();
  }
  void Close() { fd_.Reset(); }
  int Fd() const { return fd_.Get(); }
  uint32_t Token() const { return token_; }
  void SetToken(uint32_t t) { token_ = t; }

  bool SendRaw(const void* data, size_t n) { return qvplat::SendAll(fd_.Get(), data, n); }

  bool Send(uint32_t command, const std::string& body, bool compress) {
    tagNetHeader h{token_, command, static_cast<uint32_t>(body.size()), 0};
    std::string wire = body;
    if (compress && !body.empty()) {
      uLongf n = compressBound(body.size());
      wire.resize(n);
      compress2(reinterpret_cast<Bytef*>(wire.data()), &n, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
      wire.resize(n);
      h.compressedLength = static_cast<uint32_t>(n);
    }
    std::string frame(reinterpret_cast<const char*>(&h), sizeof(h));
    frame += wire;
    return SendRaw(frame.data(), frame.size());
  }

  TestReply Receive() {
    TestReply r;
    if (!qvplat::RecvAll(fd_.Get(), &r.header, sizeof(r.header))) return r;
    uint32_t n = r.header.compressedLength ? r.header.compressedLength : r.header.rawLength;
    std::string wire(n, '\0');
    if (n && !qvplat::RecvAll(fd_.Get(), wire.data(), n)) return r;
    if (r.header.compressedLength) {
      r.body.resize(r.header.rawLength);
      uLongf out = r.header.rawLength;
      if (uncompress(reinterpret_cast<Bytef*>(r.body.data()), &out, reinterpret_cast<const Bytef*>(wire.data()), n) !=
              Z_OK ||
          out != r.header.rawLength)
        return r;
    } else {
      r.body = std::move(wire);
    }
    token_ = r.header.token;
    r.ok = true;
    return r;
  }

  TestReply Exchange(uint32_t command, const std::string& body, bool compress = true) {
    if (!Send(command, body, compress)) return TestReply();
    return Receive();
  }

  // One uncompressed request and its reply, in buffers the caller keeps between
  // calls: a measurement then times the transport, not fresh pages of its own.
  bool ExchangeRaw(uint32_t command, const std::string& body, std::string* reply) {
    tagNetHeader h{token_, command, static_cast<uint32_t>(body.size()), 0};
    tagNetHeader back{};
    if (!SendRaw(&h, sizeof(h)) || !SendRaw(body.data(), body.size()) ||
        !qvplat::RecvAll(fd_.Get(), &back, sizeof(back)) || back.compressedLength != 0)
      return false;
    if (reply->size() != back.rawLength) reply->resize(back.rawLength);
    if (back.rawLength && !qvplat::RecvAll(fd_.Get(), reply->data(), back.rawLength)) return false;
    token_ = back.token;
    return true;
  }

  // True when the server has closed the connection (reads end of stream) within timeoutMs.
  bool ClosedByPeer(int timeoutMs = 3000) {
    if (qvplat::WaitReadable(fd_.Get(), timeoutMs) != qvplat::Wait::kReady) return false;
    char b;
    return qvplat::RecvSome(fd_.Get(), &b, 1) <= 0;
  }

 private:
  qvplat::UniqueFd fd_;
  uint32_t token_ = 0;
};

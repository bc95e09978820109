/*
 * INETClient carries framed requests to a server over TCP (direct or through an HTTP, SOCKS4 or
 * SOCKS5 proxy), over a local socket, or over a SOAP channel, and keeps the last reply. NETConnect
 * drops any old link and opens one according to the record's flags. Send writes a tagNetHeader
 * plus a body, compressed unless a raw variant is used, and sets awaiting_ so that one NETReceive
 * may follow. NETReceive reads the reply header, checks it against NETMaxFrameBytes, reads or
 * inflates the body into reply_, points recv_ at it and takes the reply's token for the next
 * request. Each socket transfer is paced by NETRateWait and added to the process traffic totals.
 */
#include "qvnetctrl/net_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/settings.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/pipe_path.h"
#include "qvnetctrl/proxy_handshake.h"
#include "qvnetctrl/soap_client.h"
#include "qvnetctrl/traffic.h"

namespace {

constexpr uint32_t kHeaderSize = sizeof(tagNetHeader);
constexpr uint32_t kLeastTimeoutSeconds = 600;
constexpr uint32_t kMostTimeoutSeconds = 1800;
// Request buffers that grew past 1 MiB are released after sending instead of being kept for the
// next request.
constexpr uint32_t kKeepRequest = 1u << 20;

#ifdef QVNET_CONSOLE
void CountUp(int64_t) {}
void CountDown(int64_t) {}
#else
void CountUp(int64_t n) { net_up_bytes += n; }
void CountDown(int64_t n) { net_dn_bytes += n; }
#endif

}  // namespace

INETClient::INETClient(const tagNetConnInfo* info) : lastUse_(std::time(nullptr)) {
  if (info) info_ = *info;
}

INETClient::~INETClient() { NETShutdown(); }

// Writes a display string into out, which must hold 300 bytes; the default port and SOAP port 80
// are left out, so host "db" on port 9000 with default 8000 gives "db:9000".
char* INETClient::GetSrvString(const tagNetConnInfo* info, char* out, unsigned long defaultPort) {
  const size_t size = 300;
  if (info->flags & QV_CONN_PIPE) {
    std::snprintf(out, size, "PIPE://%s", qvm::GetField(info->pipeName).c_str());
  } else if (info->flags & QV_CONN_PATH) {
    std::snprintf(out, size, "FILE:%s", qvm::GetField(info->localPath).c_str());
  } else if (info->flags & QV_CONN_SOAP) {
    if (info->soapPort == 80) {
      std::snprintf(out, size, "SOAP://%s", qvm::GetField(info->soapHost).c_str());
    } else {
      std::snprintf(out, size, "SOAP://%s:%u", qvm::GetField(info->soapHost).c_str(), info->soapPort);
    }
  } else if (info->port == defaultPort) {
    std::snprintf(out, size, "%s", qvm::GetField(info->host).c_str());
  } else {
    std::snprintf(out, size, "%s:%u", qvm::GetField(info->host).c_str(), info->port);
  }
  return out;
}

// Socket time-outs come from the record in seconds, held between 600 and 1800:
// a peer is given ten minutes before it counts as gone. Tests lower the floor.
uint32_t INETClient::TimeoutMs(uint32_t seconds) const {
  // With the default floor, seconds 0 gives 600000 ms and 3600 gives 1800000 ms; the floor setting
  // itself is held to 1..1800.
  const uint32_t least = static_cast<uint32_t>(std::clamp<int64_t>(
      qvplat::SettingInt("network", "least_timeout_s", kLeastTimeoutSeconds), 1, kMostTimeoutSeconds));
  return std::clamp<uint32_t>(seconds, least, kMostTimeoutSeconds) * 1000;
}

int INETClient::NETConnect(const char* dir, char* errText) {
  // The old socket or SOAP channel, the token, the kept reply and recv_ are all reset, so a
  // reconnect starts a fresh session.
  NETShutdown();
  token_ = 0;
  reply_.Release();
  recv_ = nullptr;
  // When several flags are set, TCP wins over a pipe and a pipe wins over SOAP; no known flag
  // gives 0.
  if (info_.flags & QV_CONN_TCP) return ConnectTcp() ? 1 : 0;
  if (info_.flags & QV_CONN_PIPE) return ConnectLocal() ? 1 : 0;
  if (info_.flags & QV_CONN_SOAP) {
    auto soap = std::make_unique<INETSoap>();
    if (!soap->Open(dir, info_, errText)) return 0;
    soap_ = std::move(soap);
    return 1;
  }
  return 0;
}

bool INETClient::ConnectTcp() {
  // With no proxy flag the socket goes straight to the host; otherwise it goes to the proxy, which
  // is then asked to reach the host and port.
  bool direct = !(info_.flags & (QV_PROXY_HTTP | QV_PROXY_SOCKS5 | QV_PROXY_SOCKS4));
  std::string host = qvm::GetField(info_.host);
  uint16_t port = static_cast<uint16_t>(info_.port);
  std::string via = direct ? host : qvm::GetField(info_.proxyHost);
  uint16_t viaPort = direct ? port : static_cast<uint16_t>(info_.proxyPort);
  // Ports are cut to 16 bits first, so a stored 65536 reads as 0 and is refused.
  if (via.empty() || viaPort == 0 || host.empty() || port == 0) return false;
  // connectTimeout is in seconds, 15 when zero, held to 1..600: 0 gives 15000 ms.
  int connectMs = static_cast<int>(std::clamp<uint32_t>(info_.connectTimeout ? info_.connectTimeout : 15, 1, 600) * 1000);
  qvplat::UniqueFd fd = qvplat::TcpConnect(via, viaPort, connectMs);
  if (!fd.Valid()) return false;
  qvplat::SetNoDelay(fd.Get());
  qvplat::SetTimeouts(fd.Get(), TimeoutMs(info_.sendTimeout), TimeoutMs(info_.recvTimeout));
  bool ok = true;
  if (info_.flags & QV_PROXY_HTTP) {
    ok = NETProxyHttpConnect(fd.Get(), host, port);
  } else if (info_.flags & (QV_PROXY_SOCKS5 | QV_PROXY_SOCKS4)) {
    uint32_t address = 0;
    ok = qvplat::ResolveIPv4(host, &address);
    if (ok && (info_.flags & QV_PROXY_SOCKS5)) {
      ok = NETProxySocks5(fd.Get(), address, port, qvm::GetField(info_.proxyUser), qvm::GetField(info_.proxyPassword));
    } else if (ok) {
      ok = NETProxySocks4(fd.Get(), address, port);
    }
  }
  if (!ok) return false;
  // fd_ is set under fdLock_, so NETAbort on another thread sees either no socket or the finished
  // one.
  std::lock_guard<std::mutex> hold(fdLock_);
  fd_ = std::move(fd);
  return true;
}

bool INETClient::ConnectLocal() {
  std::string path, why;
  if (!NETPipePath(qvm::GetField(info_.pipeName), &path, &why)) return false;
  qvplat::UniqueFd fd = qvplat::LocalConnect(path);
  if (!fd.Valid()) return false;
  qvplat::SetTimeouts(fd.Get(), TimeoutMs(info_.sendTimeout), TimeoutMs(info_.recvTimeout));
  std::lock_guard<std::mutex> hold(fdLock_);
  fd_ = std::move(fd);
  return true;
}

int INETClient::NETShutdown() {
  // Returns 1 only when a socket was open; a SOAP-only client gives 0 although its channel is
  // closed too.
  bool wasOpen = fd_.Valid();
  awaiting_ = false;
  {
    std::lock_guard<std::mutex> hold(fdLock_);
    fd_.Reset();
  }
  soap_.reset();
  return wasOpen ? 1 : 0;
}

// Runs qvplat::ShutdownBoth under fdLock_ but leaves fd_ in place; only NETShutdown resets it.
void INETClient::NETAbort() {
  std::lock_guard<std::mutex> hold(fdLock_);
  if (fd_.Valid()) qvplat::ShutdownBoth(fd_.Get());
}

unsigned long INETClient::NETCommand(unsigned long command, const void* data, unsigned long length,
                                     unsigned long minRecv) {
  return Exchange(command, data, length, minRecv, true);
}

unsigned long INETClient::NETCommandRaw(unsigned long command, const void* data, unsigned long length,
                                        unsigned long minRecv) {
  return Exchange(command, data, length, minRecv, false);
}

// A reply floor beyond the frame limit is refused before anything is sent; the reply is read only
// if the send succeeded.
unsigned long INETClient::Exchange(unsigned long command, const void* data, unsigned long length,
                                   unsigned long minRecv, bool compress) {
  if (minRecv > NETMaxFrameBytes()) return 0;
  return Send(command, data, length, compress) ? NETReceive(minRecv) : 0;
}

bool INETClient::NETSendRaw(unsigned long command, const void* data, unsigned long length) {
  return Send(command, data, length, false);
}

bool INETClient::NETSend(unsigned long command, const void* data, unsigned long length) {
  return Send(command, data, length, true);
}

bool INETClient::Send(unsigned long command, const void* data, unsigned long length, bool compress) {
  awaiting_ = false;
  // awaiting_ was cleared above, so a refused or failed send leaves nothing for NETReceive to
  // read.
  if ((!fd_.Valid() && !soap_) || length > NETMaxFrameBytes()) return false;
  if (!compress && !soap_) {
    // A raw body leaves from where it stands, in the same call as its header:
    // file pieces are neither copied nor put in a cleared buffer first.
    tagNetHeader header{token_, static_cast<uint32_t>(command), static_cast<uint32_t>(length), 0};
    const uint64_t start = qvplat::MonotonicMs();
    if (!qvplat::SendAll2(fd_.Get(), &header, kHeaderSize, data, length)) return false;
    // Pacing covers the body only; the header is added to the totals but not to the rate.
    NETRateWait(start, length, sendRateLimit);
    CountUp(kHeaderSize + length);
    awaiting_ = true;
    return true;
  }
  // Compressed when zlib manages within twice the length; raw otherwise. Header and
  // body leave in one write: a second small write would wait on the peer's delayed
  // acknowledgement at every proxy in between.
  if (!request_.GetBuf(kHeaderSize + std::max<unsigned long>(length * 2, 1))) return false;
  // The buffer holds the header, then room for twice the body, and at least one byte so an empty
  // body still gets a buffer; 100 bytes get room for 200.
  char* body = request_.Buffer() + kHeaderSize;
  // sent is 0 when compression is off, when the body is empty, or when NETCompress gives 0; the
  // raw body is then copied, and the header's compressed length of 0 marks it as raw.
  unsigned long sent = length && compress ? NETCompress(body, length * 2, data, length) : 0;
  if (!sent && length) std::memcpy(body, data, length);
  tagNetHeader header{token_, static_cast<uint32_t>(command), static_cast<uint32_t>(length),
                      static_cast<uint32_t>(sent)};
  std::memcpy(request_.Buffer(), &header, kHeaderSize);
  // With SOAP nothing is written here: the framed request stays in request_ until NETReceive hands
  // it to the SOAP exchange.
  if (!soap_) {
    const uint32_t bodyLength = NETWireLength(header);
    const uint64_t start = qvplat::MonotonicMs();
    if (!qvplat::SendAll(fd_.Get(), request_.Buffer(), kHeaderSize + bodyLength)) return false;
    NETRateWait(start, bodyLength, sendRateLimit);
    CountUp(kHeaderSize + bodyLength);
    // A block of a large request (a record-set stream) is not held between requests.
    if (request_.Capacity() > kKeepRequest) request_.Release();
  }
  awaiting_ = true;
  return true;
}

unsigned long INETClient::NETReceive(unsigned long minRecv) {
  // Each send allows one receive: awaiting_ is cleared before reading, so a second call returns 0.
  if (!awaiting_ || minRecv > NETMaxFrameBytes()) return 0;
  awaiting_ = false;
  unsigned long result = 0;
  if (soap_) {
    tagNetHeader header;
    std::memcpy(&header, request_.Buffer(), kHeaderSize);
    result = ExchangeOnSoap(header, request_.Buffer() + kHeaderSize, minRecv);
  } else {
    result = ReceiveOnSocket(minRecv);
  }
  lastUse_ = std::time(nullptr);
  return result;
}

unsigned long INETClient::ReceiveOnSocket(unsigned long minRecv) {
  tagNetHeader reply;
  if (!qvplat::RecvAll(fd_.Get(), &reply, kHeaderSize)) return 0;
  // Nothing is allocated for a length beyond what any frame may carry.
  if (!NETHeaderFits(reply, NETMaxFrameBytes())) return 0;
  uint32_t wireLength = NETWireLength(reply);
  // room is what NETBodyRoom gives for the raw length and minRecv; the body is zero-padded up to
  // it.
  const uint64_t room = NETBodyRoom(reply.rawLength, static_cast<uint32_t>(minRecv));
  if (!reply.compressedLength && reply_.Capacity() > room) {
    // The last reply's block holds this one too: small replies in a row (a
    // tree of small files) then take no fresh block each.
    char* into = reply_.Resize(room);
    recv_ = nullptr;  // the last reply's bytes are overwritten from here on
    const uint64_t start = qvplat::MonotonicMs();
    if (!into || !qvplat::RecvAll(fd_.Get(), into, wireLength)) return 0;
    // Bytes between the end of the reply and room are zeroed, so they never show the previous
    // reply.
    std::memset(into + wireLength, 0, room - wireLength);
    NETRateWait(start, wireLength, recvRateLimit);
    CountDown(kHeaderSize + wireLength);
    recv_ = into;
    // The reply's token is sent back in the header of the next request.
    token_ = reply.token;
    return reply.rawLength;
  }
  // A raw body is the reply as it stands: it is read straight into a block of the
  // reply's room, which is kept rather than copied.
  QVMData received;
  // A compressed body is read at its wire size and then inflated into a fresh block by TakeReply.
  if (!received.GetBuf(reply.compressedLength ? wireLength : NETBodyRoom(reply.rawLength, static_cast<uint32_t>(minRecv))))
    return 0;
  const uint64_t start = qvplat::MonotonicMs();
  if (!qvplat::RecvAll(fd_.Get(), received.Buffer(), wireLength)) return 0;
  NETRateWait(start, wireLength, recvRateLimit);
  CountDown(kHeaderSize + wireLength);
  if (!reply.compressedLength) {
    reply_.Attach(&received);
    recv_ = reply_.Buffer();
    token_ = reply.token;
    return reply.rawLength;
  }
  return TakeReply(reply, received.Buffer(), minRecv);
}

unsigned long INETClient::ExchangeOnSoap(const tagNetHeader& header, const char* body, unsigned long minRecv) {
  tagNetHeader reply = header;
  uint32_t bodyLength = NETWireLength(header);
  unsigned long got = soap_->Exchange(body, bodyLength, &reply);
  if (got == 0) return 0;
  CountUp(kHeaderSize + bodyLength);
  CountDown(kHeaderSize + got);
  // The header copy handed to Exchange comes back as the reply header; the body length received
  // must equal the wire length it states, or the reply is dropped.
  if (got != NETWireLength(reply)) return 0;
  return TakeReply(reply, soap_->Reply().data(), minRecv);
}

// A body that fails to inflate or to get a block leaves the previous reply_, recv_ and token_ in
// place and returns 0.
unsigned long INETClient::TakeReply(const tagNetHeader& reply, const char* wire, unsigned long minRecv) {
  // The SOAP path reaches this point without the header check of ReceiveOnSocket.
  if (!NETHeaderFits(reply, NETMaxFrameBytes())) return 0;
  QVMData body;
  if (!body.GetBuf(NETBodyRoom(reply.rawLength, static_cast<uint32_t>(minRecv)))) return 0;
  if (reply.compressedLength) {
    if (!NETInflate(body.Buffer(), reply.rawLength, wire, reply.compressedLength)) return 0;
  } else {
    std::memcpy(body.Buffer(), wire, reply.rawLength);
  }
  reply_.Attach(&body);
  recv_ = reply_.Buffer();
  token_ = reply.token;
  return reply.rawLength;
}

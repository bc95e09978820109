#include "ftp_data_conn.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "ftp_beneath.h"
#include "ftp_files_reply.h"
#include "ftp_session_io.h"
#include "ftp_virtual_fs.h"
#include "platform/file_send.h"
#include "platform/files.h"
#include "platform/socket_endpoints.h"
#include "qvfile/paths.h"
#include "qvfile/quota.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/data.h"
#include "qvmemory/stored_fallback.h"
#include "qvplus/online.h"
#include "qvtimer/clock.h"
#include "../../qvftpsrv/ftp_domain_store.h"

namespace {

// Large blocks keep a transfer at the speed of the disk and the link; the
// speed limiter alone decides about pauses.
constexpr size_t kBlock = 64 * 1024;
// An upload takes whatever the socket holds, up to this much, in one receive
// and one write: each round costs a look at the control connection, a
// receive, a write and its file update, so a fast client costs fewer rounds.
// Larger buffers gain no more and fall out of the cache between the two copies.
constexpr size_t kUploadBlock = 256 * 1024;
constexpr uint32_t kDataTimeoutMs = 30000;
// How long the wait for a passive connection goes without looking at the stop.
constexpr uint64_t kStopLookMs = 100;

// The deflate and inflate streams end on every exit. Compressed mode pays
// only where it gains (qvm::StoredFallback); the peer inflates any level alike.
struct Deflater : qvm::StoredFallback {
  z_stream z{};
  bool ok = false;
  Deflater() { ok = deflateInit(&z, level) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&z);
  }
};

struct Inflater {
  z_stream z{};
  bool ok = false;
  bool ended = false;
  Inflater() { ok = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&z);
  }
};

}  // namespace

CFtpDataConn::CFtpDataConn(IFtpSessionIO& session, FtpClock clock) : session_(session), clock_(std::move(clock)) {}

CFtpDataConn::~CFtpDataConn() = default;

void CFtpDataConn::Reset() {
  listen_.Reset();
  data_.Reset();
  restart_ = 0;
  state_ = kNone;
}

void CFtpDataConn::Pasv() {
  Reset();
  // The passive port listens on the address the client reached us at (the
  // domain's bind address, or the one address of it that this client uses),
  // which is also the address the reply announces.
  uint32_t local = 0;
  if (!qvplat::SocketLocalIPv4(session_.ControlSocket(), &local) ||
      !qvplat::SocketPeerIPv4(session_.ControlSocket(), &peerAddress_)) {
    session_.Reply("421 Failed to create socket.");
    return;
  }
  const auto* a = reinterpret_cast<const uint8_t*>(&local);  // network byte order
  uint32_t hostOrder = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
  qvplat::ListenResult listening = qvplat::TcpListenOn(hostOrder, 0, 5);
  uint16_t port = listening.fd.Valid() ? qvplat::LocalPort(listening.fd.Get()) : 0;
  if (port == 0) {
    session_.Reply("421 Failed to create socket.");
    return;
  }
  listen_ = std::move(listening.fd);
  state_ = kListening;
  // An ABOR sent as urgent data must still arrive whole.
  qvplat::SetUrgentInline(session_.ControlSocket());
  FtpReplyf(session_, "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", a[0], a[1], a[2], a[3], port / 256,
            port % 256);
}

// Only the client of this session may connect: anyone else who finds the port
// is closed at once and the wait goes on for the right peer.
bool CFtpDataConn::TakeConnection(int timeoutMs) {
  qvplat::PeerInfo peer;
  qvplat::UniqueFd fd = qvplat::Accept(listen_.Get(), timeoutMs, &peer);
  if (!fd.Valid()) return false;
  if (peer.ipv4 != peerAddress_) return false;
  qvplat::SetNoDelay(fd.Get());
  qvplat::SetTimeouts(fd.Get(), kDataTimeoutMs);
  listen_.Reset();
  data_ = std::move(fd);
  state_ = kConnected;
  return true;
}

void CFtpDataConn::Poll() {
  if (state_ == kListening) TakeConnection(0);
}

bool CFtpDataConn::Wait(uint32_t waitMs) {
  if (state_ == kConnected) return true;
  if (state_ != kListening) return false;
  uint64_t deadline = clock_.nowMs() + waitMs;
  for (;;) {
    // Nothing wakes the accept at the session's stop: it is looked at between short waits.
    if (session_.StopRequested()) return false;
    uint64_t now = clock_.nowMs();
    if (now >= deadline) return false;
    if (TakeConnection(static_cast<int>(std::min<uint64_t>(deadline - now, kStopLookMs)))) return true;
  }
}

FtpClock CFtpDataConn::StoppableClock() {
  FtpClock clock = clock_;
  clock.sleepMs = [this, sleep = clock_.sleepMs](uint64_t ms) {
    while (ms > 0 && !session_.StopRequested()) {
      const uint64_t piece = std::min(ms, kStopLookMs);
      sleep(piece);
      ms -= piece;
    }
  };
  return clock;
}

bool CFtpDataConn::AbortRequested() {
  int fd = session_.ControlSocket();
  if (qvplat::WaitReadable(fd, 0) != qvplat::Wait::kReady) return false;
  FtpControlInput in = session_.ControlInput();
  if (!in.data || !in.fill || in.capacity < 2) return false;
  size_t room = in.capacity - 1 - *in.fill;
  if (room == 0) return false;
  long n = qvplat::RecvSome(fd, in.data + *in.fill, room);
  if (n <= 0) {
    abortedByClient_ = false;
    return true;
  }
  *in.fill += static_cast<size_t>(n);
  in.data[*in.fill] = '\0';
  if (*in.fill >= 6 && std::string_view(in.data, *in.fill).find("ABOR\r\n") != std::string_view::npos) {
    *in.fill = 0;
    in.data[0] = '\0';
    abortedByClient_ = true;
    return true;
  }
  return false;
}

CFtpDataConn::Room CFtpDataConn::AwaitSendRoom() {
  uint64_t unwatched = 0;  // ms waited without the control connection
  for (;;) {
    // A full control buffer cannot take more input: watching it would spin.
    FtpControlInput in = session_.ControlInput();
    bool full = in.fill && in.capacity > 1 && *in.fill >= in.capacity - 1;
    int control = full ? -1 : session_.ControlSocket();
    // Unwatched, the control connection cannot wake the wait at the session's stop.
    const uint64_t wait = full ? kStopLookMs : kDataTimeoutMs;
    switch (qvplat::WaitSendOrInput(data_.Get(), control, static_cast<int>(wait))) {
      case qvplat::SendWait::kSendReady:
        return Room::kOk;
      case qvplat::SendWait::kInput:
        if (AbortRequested()) return Room::kAborted;
        break;
      case qvplat::SendWait::kTimeout:
        if (full && !session_.StopRequested() && (unwatched += wait) < kDataTimeoutMs) break;
        return Room::kFailed;
      case qvplat::SendWait::kError:
        return Room::kFailed;
    }
  }
}

bool CFtpDataConn::MinuteSpeedCheck(bool upload, CFtpSpeedLimiter* limiter) {
  int32_t minute = HHMMSS.load() / 100;
  if (minute == lastMinute_) return true;
  lastMinute_ = minute;
  unsigned long down = 0, up = 0;
  if (!session_.VirtualFS().SpeedCheck(&down, &up)) {
    abortedByClient_ = false;
    return false;
  }
  limiter->SetLimit(upload ? up : down);
  return true;
}

void CFtpDataConn::CountStart(bool upload, const std::string& realPath) {
  const uint32_t user = session_.UserId();
  session_.Service().Online().AddTransCount(session_.OnlineId(), upload ? 1 : 0, upload ? 0 : 1);
  session_.Service().Store().ReportTransfer(user, 0, 0, upload ? 0 : 1, upload ? 1 : 0);
  if (!upload) session_.Service().Store().CountDownload(user, realPath.c_str());
}

bool CFtpDataConn::SendData(const char* data, size_t n) {
  return n == 0 || qvplat::SendAll(data_.Get(), data, n);
}

FtpTransferEnd CFtpDataConn::Download(const FtpBeneath& source, const std::string& realPath) {
  qvplat::UniqueFd file(source.OpenRegularForRead(nullptr));
  if (!file.Valid()) {
    session_.Reply("550 open file error.");
    return FtpTransferEnd::kFailed;
  }
  CountStart(false, realPath);
  const bool compressed = session_.Compressed();
  Deflater deflater;
  if (compressed && !deflater.ok) {
    session_.Reply("550 compress error.");
    return FtpTransferEnd::kFailed;
  }
  CFtpSpeedLimiter limiter(StoppableClock());
  lastMinute_ = -1;
  const uint64_t online = session_.OnlineId();
  const uint32_t user = session_.UserId();
  int64_t position = restart_ > 0 ? restart_ : 0;
  const int64_t size = qvplat::FileSizeOf(file.Get());
  if (size < 0) {
    session_.Reply("550 read file error.");
    return FtpTransferEnd::kFailed;
  }
  if (position < size && qvplat::SeekFile(file.Get(), position, 0) != position) {
    session_.Reply("550 read file error.");
    return FtpTransferEnd::kFailed;
  }
  std::vector<char> block(compressed ? kBlock : 0);
  std::vector<char> packed(compressed ? deflateBound(&deflater.z, kBlock) + 64 : 0);
  uint64_t lastIn = 0, lastOut = 0;
  while (!compressed && position < size) {
    if (AbortRequested()) return FtpTransferEnd::kAborted;
    if (!MinuteSpeedCheck(false, &limiter)) return FtpTransferEnd::kAborted;
    // Plain downloads go from the file to the socket without a copy here.
    size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, size - position));
    Room room = AwaitSendRoom();
    if (room == Room::kAborted) return FtpTransferEnd::kAborted;
    long sent = room == Room::kOk ? qvplat::SendFileRange(data_.Get(), file.Get(), &position, want) : -1;
    if (sent < 0) {
      session_.Reply(kFtpConnectionClosed);
      return FtpTransferEnd::kFailed;
    }
    if (sent == 0) {  // the file became shorter while it was sent
      session_.Reply("550 read file error.");
      return FtpTransferEnd::kFailed;
    }
    limiter.Account(static_cast<uint64_t>(sent));
    session_.Service().Online().AddTransInfo(online, 0, static_cast<uint64_t>(sent));
    session_.Service().Store().ReportTransfer(user, static_cast<uint64_t>(sent), 0, 0, 0);
    FTPAddTraffic(0, sent, 0, 0);
  }
  while (compressed && position < size) {
    if (AbortRequested()) return FtpTransferEnd::kAborted;
    if (!MinuteSpeedCheck(false, &limiter)) return FtpTransferEnd::kAborted;
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, size - position));
    const long got = qvplat::ReadFile(file.Get(), block.data(), want);
    if (got <= 0) {
      session_.Reply("550 read file error.");
      return FtpTransferEnd::kFailed;
    }
    position += static_cast<int64_t>(got);
    uint64_t sent = 0;
    int level = deflater.NextLevel(lastIn, lastOut);
    if (level != deflater.level) {
      // Switching flushes what the old level holds; nothing is pending after
      // a partial flush, so this is at most a few bytes.
      deflater.z.avail_in = 0;
      deflater.z.next_out = reinterpret_cast<Bytef*>(packed.data());
      deflater.z.avail_out = static_cast<uInt>(packed.size());
      if (deflateParams(&deflater.z, level, Z_DEFAULT_STRATEGY) == Z_OK) deflater.level = level;
      size_t produced = packed.size() - deflater.z.avail_out;
      Room room = produced ? AwaitSendRoom() : Room::kOk;
      if (room == Room::kAborted) return FtpTransferEnd::kAborted;
      if (room == Room::kFailed || !SendData(packed.data(), produced)) {
        session_.Reply(kFtpConnectionClosed);
        return FtpTransferEnd::kFailed;
      }
      sent += produced;
    }
    deflater.z.next_in = reinterpret_cast<Bytef*>(block.data());
    deflater.z.avail_in = static_cast<uInt>(got);
    int flush = position >= size ? Z_FINISH : Z_PARTIAL_FLUSH;
    do {
      deflater.z.next_out = reinterpret_cast<Bytef*>(packed.data());
      deflater.z.avail_out = static_cast<uInt>(packed.size());
      int r = deflate(&deflater.z, flush);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
        session_.Reply("550 compress error.");
        return FtpTransferEnd::kFailed;
      }
      size_t produced = packed.size() - deflater.z.avail_out;
      Room room = produced ? AwaitSendRoom() : Room::kOk;
      if (room == Room::kAborted) return FtpTransferEnd::kAborted;
      if (room == Room::kFailed || !SendData(packed.data(), produced)) {
        session_.Reply(kFtpConnectionClosed);
        return FtpTransferEnd::kFailed;
      }
      sent += produced;
    } while (deflater.z.avail_out == 0);
    lastIn = static_cast<uint64_t>(got);
    lastOut = sent;
    limiter.Account(sent);
    session_.Service().Online().AddTransInfo(online, 0, static_cast<uint64_t>(got));
    session_.Service().Store().ReportTransfer(user, static_cast<uint64_t>(got), 0, 0, 0);
    FTPAddTraffic(0, static_cast<int64_t>(sent), 0, 0);
  }
  return FtpTransferEnd::kDone;
}

FtpTransferEnd CFtpDataConn::Upload(const FtpBeneath& target, const std::string& realPath, bool append,
                                    const std::string& baseFolder, uint64_t quotaBytes) {
  uint64_t used = quotaBytes ? static_cast<uint64_t>(std::max<int64_t>(0, QVFQuotaSize(baseFolder.c_str()))) : 0;
  if (quotaBytes && used >= quotaBytes) {
    session_.Reply("550 over max quota.");
    return FtpTransferEnd::kFailed;
  }
  // Opened without truncating: a restart offset beyond the file must be
  // refused with the partial file intact, and only then is the file cut.
  // What arrives over FTP is data, never a program: new files get no execute
  // bits, and a file written over loses them.
  qvplat::UniqueFd file(target.OpenFile(O_RDWR | O_CREAT, 0666));
  if (!file.Valid()) {
    session_.Reply("550 open file error.");
    return FtpTransferEnd::kFailed;
  }
  const int64_t size = qvplat::FileSizeOf(file.Get());
  if (size < 0 || !qvplat::ClearExecuteBits(file.Get())) {
    session_.Reply("550 open file error.");
    return FtpTransferEnd::kFailed;
  }
  if (restart_ > 0 && size < restart_) {
    session_.Reply("550 seek over file size.");
    return FtpTransferEnd::kFailed;
  }
  // Only a file longer than its new end is cut (a new or empty file is left
  // alone, which ext4 would otherwise take for a replace-by-truncate); a cut
  // to 0 goes through a descriptor of its own so that the new content is not
  // forced out to disk at close.
  const int64_t keep = restart_ > 0 ? restart_ : append ? size : 0;
  if (keep < size) {
    if (keep == 0)
      file.Reset(qvplat::EmptyForRewrite(file.Release()));
    else if (!qvplat::TruncateFile(file.Get(), keep))
      file.Reset();
  }
  if (!file.Valid() || qvplat::SeekFile(file.Get(), 0, 2) < 0) {
    session_.Reply("550 write file error.");
    return FtpTransferEnd::kFailed;
  }
  CountStart(true, realPath);
  const bool compressed = session_.Compressed();
  Inflater inflater;
  if (compressed && !inflater.ok) {
    session_.Reply("550 uncompress error.");
    return FtpTransferEnd::kFailed;
  }
  CFtpSpeedLimiter limiter(StoppableClock());
  lastMinute_ = -1;
  const uint64_t online = session_.OnlineId();
  const uint32_t user = session_.UserId();
  uint64_t written = 0;

  // The quota holds what the folder held when the upload began plus what this
  // upload has written so far, or what the monitor counts now when that is
  // more: every byte written there since its last scan, by this upload, by
  // other sessions and by earlier uploads that rewrote files in place.
  auto fitsQuota = [&](size_t n) {
    const uint64_t monitored = static_cast<uint64_t>(std::max<int64_t>(0, QVFQuotaSize(baseFolder.c_str())));
    if (used == 0) used = monitored;
    const uint64_t held = std::max(monitored, used + written);
    return held < quotaBytes && n < quotaBytes - held;
  };
  auto writePiece = [&](const char* data, size_t n, bool quotaChecked = false) -> bool {
    if (n == 0) return true;
    if (quotaBytes && !quotaChecked && !fitsQuota(n)) {
      session_.Reply("550 over max quota.");
      return false;
    }
    if (!qvplat::WriteFile(file.Get(), data, n)) {
      session_.Reply("550 write file error.");
      return false;
    }
    if (quotaBytes) QVFQuotaAdd(baseFolder.c_str(), n);
    written += n;
    session_.Service().Online().AddTransInfo(online, n, 0);
    session_.Service().Store().ReportTransfer(user, 0, n, 0, 0);
    return true;
  };

  // A piece that fits the quota whole passes every check its 64 KiB parts
  // would pass one after the other; one that does not is written part by
  // part, so that the quota stops the upload where it always did.
  auto writeReceived = [&](const char* data, size_t n) -> bool {
    if (n <= kBlock || !quotaBytes) return writePiece(data, n);
    if (fitsQuota(n)) return writePiece(data, n, true);
    for (size_t done = 0; done < n; done += kBlock)
      if (!writePiece(data + done, std::min(kBlock, n - done))) return false;
    return true;
  };

  // Starts at 64 KiB, so that a small file costs no large buffer; grows when
  // a receive fills it.
  std::vector<char> input(kBlock);
  std::vector<char> output(compressed ? 4 * kBlock : 0);
  const int fds[2] = {data_.Get(), session_.ControlSocket()};
  // True right after a wait that found the control connection quiet: the
  // abort check would only ask again what the wait just answered.
  bool controlQuiet = false;
  uint64_t unwatched = 0;  // ms waited for data without the control connection
  for (;;) {
    if (!controlQuiet && AbortRequested()) return FtpTransferEnd::kAborted;
    controlQuiet = false;
    if (!MinuteSpeedCheck(true, &limiter)) return FtpTransferEnd::kAborted;
    // Data already waiting is taken at once; only an idle connection is
    // waited for, together with the control connection. Under a speed limit
    // the pieces stay small, so that the pauses between them stay short.
    const size_t want = limiter.Limit() ? kBlock : input.size();
    long n = qvplat::RecvAvailable(data_.Get(), input.data(), want);
    if (n == qvplat::kRecvWouldBlock) {
      bool ready[2] = {false, false};
      // With the control buffer full there is nothing the abort check could
      // read; watching the control socket then would only spin.
      FtpControlInput in = session_.ControlInput();
      int watched = in.fill && *in.fill + 1 < in.capacity ? 2 : 1;
      // Unwatched, the control connection cannot wake the wait at the session's stop.
      const uint64_t wait = watched == 1 ? kStopLookMs : kDataTimeoutMs;
      qvplat::Wait w = qvplat::WaitReadableAny(fds, ready, watched, static_cast<int>(wait));
      if (w == qvplat::Wait::kTimeout && watched == 1 && !session_.StopRequested() &&
          (unwatched += wait) < kDataTimeoutMs)
        continue;
      if (w != qvplat::Wait::kReady) {
        session_.Reply(kFtpConnectionClosed);
        return FtpTransferEnd::kFailed;
      }
      controlQuiet = !ready[1];
      continue;  // the abort check looks at the control connection first
    }
    if (n < 0) {
      session_.Reply(kFtpConnectionClosed);
      return FtpTransferEnd::kFailed;
    }
    if (n == 0) break;
    unwatched = 0;
    limiter.Account(static_cast<uint64_t>(n));
    FTPAddTraffic(n, 0, 0, 0);
    if (!compressed) {
      if (!writeReceived(input.data(), static_cast<size_t>(n))) return FtpTransferEnd::kFailed;
      if (static_cast<size_t>(n) == input.size() && input.size() < kUploadBlock) input.resize(kUploadBlock);
      continue;
    }
    if (inflater.ended) continue;  // whatever follows the end of the stream is dropped
    inflater.z.next_in = reinterpret_cast<Bytef*>(input.data());
    inflater.z.avail_in = static_cast<uInt>(n);
    // inflate stops when the input is used up or the output is full; a full
    // output may leave more waiting inside the stream, so go round again.
    for (;;) {
      inflater.z.next_out = reinterpret_cast<Bytef*>(output.data());
      inflater.z.avail_out = static_cast<uInt>(output.size());
      int r = inflate(&inflater.z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
        session_.Reply("550 uncompress error.");
        return FtpTransferEnd::kFailed;
      }
      if (!writePiece(output.data(), output.size() - inflater.z.avail_out)) return FtpTransferEnd::kFailed;
      if (r == Z_STREAM_END) {
        inflater.ended = true;
        break;
      }
      if (r == Z_BUF_ERROR || inflater.z.avail_out != 0) break;
    }
  }
  // A compressed stream that never reached its end lost data on the way.
  if (compressed && !inflater.ended) {
    session_.Reply("550 uncompress error.");
    return FtpTransferEnd::kFailed;
  }
  return FtpTransferEnd::kDone;
}

FtpTransferEnd CFtpDataConn::SendListing(const QVMData& listing) {
  const char* data = listing.Buffer();
  size_t length = listing.Length();
  if (!session_.Compressed()) {
    if (length && !SendData(data, length)) {
      session_.Reply(kFtpConnectionClosed);
      return FtpTransferEnd::kFailed;
    }
    return FtpTransferEnd::kDone;
  }
  if (length == 0) return FtpTransferEnd::kDone;
  Deflater deflater;
  if (!deflater.ok) {
    session_.Reply("550 compress error.");
    return FtpTransferEnd::kFailed;
  }
  std::vector<char> packed(deflateBound(&deflater.z, length) + 64);
  deflater.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  deflater.z.avail_in = static_cast<uInt>(length);
  deflater.z.next_out = reinterpret_cast<Bytef*>(packed.data());
  deflater.z.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&deflater.z, Z_FINISH) != Z_STREAM_END) {
    session_.Reply("550 compress error.");
    return FtpTransferEnd::kFailed;
  }
  if (!SendData(packed.data(), packed.size() - deflater.z.avail_out)) {
    session_.Reply(kFtpConnectionClosed);
    return FtpTransferEnd::kFailed;
  }
  return FtpTransferEnd::kDone;
}
